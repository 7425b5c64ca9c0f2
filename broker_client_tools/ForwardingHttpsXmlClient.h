/*
 * Lets transports be stacked: a wrapper is itself an IHttpsXmlClient and holds the next one, so a
 * call travels inwards until a layer handles it without forwarding. An override that still wants
 * the usual effect calls the base version or goes through inner().
 */
#pragma once

#include "broker_https_xml_client/IHttpsXmlClient.h"

#include <memory>

// A transport that hands every call to another one. Decorators derive from
// it and override only the calls they change.
class ForwardingHttpsXmlClient : public IHttpsXmlClient {
public:
    explicit ForwardingHttpsXmlClient(std::shared_ptr<IHttpsXmlClient> inner);

    void connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                 ConnectTimeout const& timeout, std::string const& default_port) override;
    std::string get_connection_ip_address() override;
    std::string get_hostname() override;
    void set_client_log_id(std::string const& id) override;
    void cancel() override;
    void update(bool block) override;
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;
    void disconnect() override;
    void delete_cookies() override;
    // The three posting calls do not go through one another, so a decorator that changes how
    // requests are posted must override all of them.
    void http_post(std::string const& xml, HttpPostHandler const& handler,
                   int timeout_seconds) override;
    void http_post_with_xml_path(std::string const& path, std::string const& xml,
                                 HttpPostHandler const& handler, int timeout_seconds) override;
    void http_post_repeatable(std::string const& path, std::string const& xml, HttpPostHandler const& handler,
                              int timeout_seconds) override;
    void set_rsa_signing_handler(RsaSigningHandler const& handler) override;
    void set_client_certificate(x509_st* certificate) override;
    void set_server_certificate_taken(std::string const& sha256_fingerprint) override;
    void abort_connection() override;

protected:
    // Gives derived classes the wrapped client to call, but as a const reference, so they cannot
    // replace it.
    const std::shared_ptr<IHttpsXmlClient>& inner() const { return m_inner; }

private:
    // Set only at construction. Being shared, it lets whoever made the transport keep a handle to
    // it as well.
    std::shared_ptr<IHttpsXmlClient> m_inner;
};
