#include "broker_https_xml_client/HttpsXmlClient.h"

class HttpsXmlClient::Impl {};

HttpsXmlClient::HttpsXmlClient() : HttpsXmlClient(Options()) {}
HttpsXmlClient::HttpsXmlClient(Options const&) : m_impl(new Impl) {}
HttpsXmlClient::~HttpsXmlClient() = default;
void HttpsXmlClient::connect(std::string const&, Security::Modes, ConnectionHandler, ConnectTimeout const&, std::string const&) {}
std::string HttpsXmlClient::get_connection_ip_address() { return {}; }
std::string HttpsXmlClient::get_hostname() { return {}; }
void HttpsXmlClient::set_client_log_id(std::string const&) {}
void HttpsXmlClient::cancel() {}
void HttpsXmlClient::update(bool) {}
void HttpsXmlClient::disconnect() {}
void HttpsXmlClient::delete_cookies() {}
void HttpsXmlClient::http_post(std::string const& xml, HttpPostHandler const& handler, int timeout_seconds)
{
    http_post_with_xml_path("/broker/xml", xml, handler, timeout_seconds);
}
void HttpsXmlClient::http_post_with_xml_path(std::string const&, std::string const&, HttpPostHandler const&, int) {}
void HttpsXmlClient::set_rsa_signing_handler(RsaSigningHandler const&) {}
void HttpsXmlClient::set_client_certificate(x509_st*) {}
void HttpsXmlClient::abort_connection() {}
