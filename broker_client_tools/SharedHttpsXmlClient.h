#pragma once

#include "broker_https_xml_client/IHttpsXmlClient.h"

#include <memory>

// A second owner's handle on a transport held elsewhere: forwards every call
// unchanged. Lets a caller that asks for a keep-alive decorator around one
// that already exists share the existing worker instead of stacking another.
class SharedHttpsXmlClient : public IHttpsXmlClient {
public:
    explicit SharedHttpsXmlClient(std::shared_ptr<IHttpsXmlClient> target);

    const std::shared_ptr<IHttpsXmlClient>& target() const { return target_; }

    void connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                 ConnectTimeout const& timeout, std::string const& default_port) override;
    std::string get_connection_ip_address() override;
    std::string get_hostname() override;
    void set_client_log_id(std::string const& id) override;
    void cancel() override;
    void update(bool block) override;
    void disconnect() override;
    void delete_cookies() override;
    void http_post(std::string const& xml, HttpPostHandler const& handler,
                   int timeout_seconds) override;
    void http_post_with_xml_path(std::string const& path, std::string const& xml,
                                 HttpPostHandler const& handler, int timeout_seconds) override;
    void set_rsa_signing_handler(RsaSigningHandler const& handler) override;
    void set_client_certificate(x509_st* certificate) override;
    void abort_connection() override;

private:
    std::shared_ptr<IHttpsXmlClient> target_;
};
