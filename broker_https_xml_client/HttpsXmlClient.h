#pragma once

#include <memory>
#include <string>
#include <vector>

#include "broker_https_xml_client/IHttpsXmlClient.h"

class TlsClientContext;
class TlsSessionCache;

// The HTTPS+XML transport on Boost.Asio and OpenSSL.
class HttpsXmlClient : public IHttpsXmlClient {
public:
    struct Options {
        // Length of one "second" of a post's time limit; tests shorten it.
        std::chrono::milliseconds post_second{1000};
        // Folder of the accepted-certificate store; empty uses the default place.
        std::string cert_store_folder;
        // Sessions to resume and to leave for later connections; null: every
        // connection makes a full handshake.
        std::shared_ptr<TlsSessionCache> session_cache;
        // The TLS settings to share with other transports; null: a context
        // of its own.
        std::shared_ptr<TlsClientContext> tls_context;
    };

    HttpsXmlClient();
    explicit HttpsXmlClient(Options const& options);
    ~HttpsXmlClient() override;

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
    void http_post(std::string const& xml, HttpPostHandler const& handler, int timeout_seconds) override;
    void http_post_with_xml_path(std::string const& path, std::string const& xml,
                                 HttpPostHandler const& handler, int timeout_seconds) override;
    void http_post_repeatable(std::string const& path, std::string const& xml, HttpPostHandler const& handler,
                              int timeout_seconds) override;
    void set_rsa_signing_handler(RsaSigningHandler const& handler) override;
    void set_client_certificate(x509_st* certificate) override;
    void set_server_certificate_taken(std::string const& sha256_fingerprint) override;
    void abort_connection() override;

    // Whether the server of the last connection asked for a client
    // certificate, and the authorities it named (DER of each name, in its
    // order; none: any certificate). Kept when the handshake then failed.
    bool certificate_requested() const;
    std::vector<std::string> requested_authorities() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// Same as CreateHttpsXmlClient() with non-default options.
IHttpsXmlClient* CreateHttpsXmlClient(HttpsXmlClient::Options const& options);
