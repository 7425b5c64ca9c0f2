#pragma once

#include "broker_https_xml_client/IHttpsXmlClient.h"

#include <optional>
#include <string>
#include <vector>

// A single-threaded transport that records what the client asks of it and
// completes the outstanding post with the reply a test gives, inside
// update() as the real one does.
class KelmMockTransport : public IHttpsXmlClient {
public:
    struct Post {
        std::string path;
        std::string xml;
        int timeout_seconds = 0;
    };
    struct Connect {
        std::string url;
        Security::Modes mode = Security::MODE_UNSET;
        ConnectTimeout timeout;
        std::string default_port;
    };

    // Parses `xml` the way the transport does and queues it as the reply.
    void reply(const std::string& xml);
    void reply_result(PostResult result);
    void connect_result(ConnectResult result);

    std::vector<Post> posts;
    std::vector<Connect> connects;
    int disconnects = 0;
    int updates = 0;

    void connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                 ConnectTimeout const& timeout, std::string const& default_port) override;
    std::string get_connection_ip_address() override { return "127.0.0.1"; }
    std::string get_hostname() override { return "client-host"; }
    void set_client_log_id(std::string const&) override {}
    void cancel() override {}
    void update(bool block) override;
    void disconnect() override { ++disconnects; }
    void delete_cookies() override {}
    void http_post(std::string const& xml, HttpPostHandler const& handler, int timeout_seconds) override;
    void http_post_with_xml_path(std::string const& path, std::string const& xml, HttpPostHandler const& handler,
                                 int timeout_seconds) override;
    void set_rsa_signing_handler(RsaSigningHandler const&) override {}
    void set_client_certificate(x509_st*) override {}
    void abort_connection() override {}

private:
    ConnectionHandler connect_handler_;
    std::optional<ConnectResult> connect_result_;
    HttpPostHandler post_handler_;
    std::optional<PostResult> post_result_;
};

// A reply as the transport hands it over: the body parsed in place.
IHttpsXmlClient::PostResult parsed_reply(const std::string& xml);
