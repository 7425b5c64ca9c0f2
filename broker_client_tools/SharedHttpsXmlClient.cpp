/*
 * Passes each call straight on to the one transport in target_, with no state, queue or lock
 * added, so what one holder sets, posts or closes acts on the transport that the other holders use
 * too.
 */
#include "broker_client_tools/SharedHttpsXmlClient.h"

// Takes a share in the ownership, so the transport lives at least as long as this handle. It must
// not be null: the calls below dereference it unchecked.
SharedHttpsXmlClient::SharedHttpsXmlClient(std::shared_ptr<IHttpsXmlClient> target)
    : target_(std::move(target))
{
}

void SharedHttpsXmlClient::connect(std::string const& url, Security::Modes mode,
                                   ConnectionHandler handler, ConnectTimeout const& timeout,
                                   std::string const& default_port)
{
    target_->connect(url, mode, std::move(handler), timeout, default_port);
}

std::string SharedHttpsXmlClient::get_connection_ip_address()
{
    return target_->get_connection_ip_address();
}

std::string SharedHttpsXmlClient::get_hostname()
{
    return target_->get_hostname();
}

void SharedHttpsXmlClient::set_client_log_id(std::string const& id)
{
    target_->set_client_log_id(id);
}

void SharedHttpsXmlClient::cancel()
{
    target_->cancel();
}

// May run completions of requests posted through another handle, since the target is not told
// which handle a call came through.
void SharedHttpsXmlClient::update(bool block)
{
    target_->update(block);
}

// Ends the connection for the other holders as well; no count of users is kept here.
void SharedHttpsXmlClient::disconnect()
{
    target_->disconnect();
}

void SharedHttpsXmlClient::delete_cookies()
{
    target_->delete_cookies();
}

void SharedHttpsXmlClient::http_post(std::string const& xml, HttpPostHandler const& handler,
                                     int timeout_seconds)
{
    target_->http_post(xml, handler, timeout_seconds);
}

void SharedHttpsXmlClient::http_post_with_xml_path(std::string const& path,
                                                   std::string const& xml,
                                                   HttpPostHandler const& handler,
                                                   int timeout_seconds)
{
    target_->http_post_with_xml_path(path, xml, handler, timeout_seconds);
}

void SharedHttpsXmlClient::set_rsa_signing_handler(RsaSigningHandler const& handler)
{
    target_->set_rsa_signing_handler(handler);
}

// Hands on the bare pointer without taking a reference to the certificate.
void SharedHttpsXmlClient::set_client_certificate(x509_st* certificate)
{
    target_->set_client_certificate(certificate);
}

void SharedHttpsXmlClient::abort_connection()
{
    target_->abort_connection();
}
