#pragma once

#include "broker_client_tools/XmlBrokerClient.h"
#include "broker_https_xml_client/IHttpsXmlClient.h"
#include "broker_vorix_client/LocalIdentity.h"
#include "broker_vorix_client/VorixAuthentication.h"
#include "broker_client_utils/xml_lookup.h"

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

// Reply deadlines of the connection-manager requests, in seconds.
struct VorixReplyDeadlines {
    int request_seconds = 30;
    int allocation_seconds = 160;
    // How long the client's end waits for a bye posted without waiting.
    std::chrono::milliseconds final_request_limit{1000};
};

// The client side of the connection-manager protocol: XML documents posted to
// "/vorix-broker/xml". It has no thread of its own; every completion runs
// inside update().
class VorixBrokerClient : public XmlBrokerClient {
public:
    VorixBrokerClient();
    explicit VorixBrokerClient(std::shared_ptr<IHttpsXmlClient> transport,
                               LocalIdentity identity = default_local_identity(),
                               VorixReplyDeadlines deadlines = VorixReplyDeadlines());
    ~VorixBrokerClient() override;

    void update() override;
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;
    uint32_t broker_type() const override;
    bool connect_to_broker(const std::string& url, const std::string& product_name,
                           const std::string& product_version, const std::string& platform,
                           const std::string& locale, Security::Modes mode, const std::string& broker_version,
                           bool oauth_enabled, BrokerConnectedHandler handler) override;
    void disconnect_from_broker() override;
    void send_hello(SendHelloResponseHandler handler) override;
    void get_authentication_configuration(AuthenticationHandler handler) override;
    void send_password_authentication(const std::string& user, const std::string& password,
                                      const std::string& domain, AuthenticationHandler handler) override;
    void send_oauth_authentication(const std::string& code, AuthenticationHandler handler) override;
    void send_securid_authentication(const std::string& user, const std::string& passcode,
                                     AuthenticationHandler handler) override;
    void send_securid_token_code(const std::string& token_code, AuthenticationHandler handler) override;
    void send_securid_pinchange(const std::string& pin1, const std::string& pin2,
                                AuthenticationHandler handler) override;
    void send_securid_wait(AuthenticationHandler handler) override;
    void send_accept_disclaimer(bool accept, AuthenticationHandler handler) override;
    void send_new_password(const std::string& domain, const std::string& user, const std::string& old_password,
                           const std::string& new_password, const std::string& new_password_again,
                           AuthenticationHandler handler) override;
    void send_certificate_confirmation(bool accept, const std::string& first, const std::string& second,
                                       AuthenticationHandler handler) override;
    void send_get_desktop_list_request(DesktopsListHandler handler) override;
    void send_connect_to_desktop(const std::string& desktop_id, DesktopConnectHandler handler) override;
    void send_reset_desktop(const std::string& desktop_id, ResetDesktopHandler handler) override;
    void send_do_logout(LogoutHandler handler) override;
    void set_rsa_signing_handler(const RsaSigningHandler& handler) override;
    void set_client_certificate(x509_st* certificate) override;
    std::string name() const override;

    // The protocol version the next request carries.
    const std::string& protocol_version() const { return m_broker_version; }

    void get_envelope_prefix(std::ostringstream& out) const;
    void get_envelope_suffix(std::ostringstream& out) const;
    // The response node of an accepted reply; otherwise reports through on_error and returns null.
    const xml_lookup::Node* get_response_node(const IHttpsXmlClient::PostResult& result,
                                             const ErrorResponseHandler& on_error);
    Severity get_severity_by_locale() const;

private:
    // Sent once: should the connection end before a reply, the broker may
    // have acted on it, and the completion gets the failure.
    void post(const std::string& document, const IHttpsXmlClient::HttpPostHandler& completion, int deadline);
    // A request that carries no secret and changes nothing at the broker:
    // the transport may send it again on a new connection.
    void post_repeatable(const std::string& document, const IHttpsXmlClient::HttpPostHandler& completion,
                         int deadline);
    void handle_connect_to_broker(const IHttpsXmlClient::ConnectResult& result,
                                  const BrokerConnectedHandler& handler);
    void handle_hello_resp(const IHttpsXmlClient::PostResult& result, const SendHelloResponseHandler& handler);
    void handle_get_authentication_method_resp(const IHttpsXmlClient::PostResult& result,
                                               const AuthenticationHandler& handler);
    void handle_auth_resp(const IHttpsXmlClient::PostResult& result, const vorix_auth::AuthReplyTable* table,
                          const AuthenticationHandler& handler);
    void handle_get_resource_list_resp(const IHttpsXmlClient::PostResult& result,
                                       const DesktopsListHandler& handler);
    void handle_allocate_resource_resp(const IHttpsXmlClient::PostResult& result,
                                       const DesktopConnectHandler& handler);
    void report_auth(const vorix_auth::AuthOutcome& outcome, const AuthenticationHandler& handler);

    std::shared_ptr<IHttpsXmlClient> m_transport;
    LocalIdentity m_identity;
    VorixReplyDeadlines m_deadlines;
};

// New client with its own transport, owned by the caller.
ConnectionBrokerClient* CreateVorixBrokerClient();
void DeleteVorixBrokerClient(ConnectionBrokerClient* client);
