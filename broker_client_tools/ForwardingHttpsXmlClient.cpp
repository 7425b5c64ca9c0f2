/*
 * Passes each transport call, with its arguments unchanged, to the wrapped client and returns that
 * client's answer. The only state is the shared pointer to it, so nothing about a connection or a
 * request is remembered here. The pointer is used without a check and must not be null.
 */
#include "broker_client_tools/ForwardingHttpsXmlClient.h"

// Takes a share in the ownership, so the wrapped client lives at least as long as this object.
ForwardingHttpsXmlClient::ForwardingHttpsXmlClient(std::shared_ptr<IHttpsXmlClient> inner)
    : m_inner(std::move(inner))
{
}

void ForwardingHttpsXmlClient::connect(std::string const& url, Security::Modes mode,
                                       ConnectionHandler handler, ConnectTimeout const& timeout,
                                       std::string const& default_port)
{
    // The handler came by value and is moved on, leaving nothing usable here. A decorator that
    // wants to see the result has to wrap the handler before it calls this version.
    m_inner->connect(url, mode, std::move(handler), timeout, default_port);
}

std::string ForwardingHttpsXmlClient::get_connection_ip_address()
{
    return m_inner->get_connection_ip_address();
}

std::string ForwardingHttpsXmlClient::get_hostname()
{
    return m_inner->get_hostname();
}

void ForwardingHttpsXmlClient::set_client_log_id(std::string const& id)
{
    m_inner->set_client_log_id(id);
}

void ForwardingHttpsXmlClient::cancel()
{
    m_inner->cancel();
}

void ForwardingHttpsXmlClient::update(bool block)
{
    m_inner->update(block);
}

bool ForwardingHttpsXmlClient::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    // The deadline is a point in time and not a duration, so passing through several wrappers does
    // not lengthen the wait.
    return m_inner->wait_for_work(deadline);
}

void ForwardingHttpsXmlClient::disconnect()
{
    m_inner->disconnect();
}

void ForwardingHttpsXmlClient::delete_cookies()
{
    m_inner->delete_cookies();
}

void ForwardingHttpsXmlClient::http_post(std::string const& xml, HttpPostHandler const& handler,
                                         int timeout_seconds)
{
    m_inner->http_post(xml, handler, timeout_seconds);
}

void ForwardingHttpsXmlClient::http_post_with_xml_path(std::string const& path,
                                                       std::string const& xml,
                                                       HttpPostHandler const& handler,
                                                       int timeout_seconds)
{
    m_inner->http_post_with_xml_path(path, xml, handler, timeout_seconds);
}

void ForwardingHttpsXmlClient::http_post_repeatable(std::string const& path, std::string const& xml,
                                                    HttpPostHandler const& handler, int timeout_seconds)
{
    // Goes to the call of the same name, not to http_post_with_xml_path, so the wrapped client's
    // own handling of repeatable posts applies.
    m_inner->http_post_repeatable(path, xml, handler, timeout_seconds);
}

void ForwardingHttpsXmlClient::set_rsa_signing_handler(RsaSigningHandler const& handler)
{
    // No copy of the handler stays here, so setting a new one needs no update in this layer.
    m_inner->set_rsa_signing_handler(handler);
}

void ForwardingHttpsXmlClient::set_client_certificate(x509_st* certificate)
{
    // Only the raw pointer is handed on; this layer neither takes a reference to the certificate
    // nor frees it.
    m_inner->set_client_certificate(certificate);
}

void ForwardingHttpsXmlClient::set_server_certificate_taken(std::string const& sha256_fingerprint)
{
    m_inner->set_server_certificate_taken(sha256_fingerprint);
}

void ForwardingHttpsXmlClient::abort_connection()
{
    // Kept apart from cancel and disconnect, so the wrapped client can tell the three requests
    // from one another.
    m_inner->abort_connection();
}
