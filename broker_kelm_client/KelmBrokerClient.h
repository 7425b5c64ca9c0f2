#pragma once

#include "broker_client_tools/XmlBrokerClient.h"
#include "broker_https_xml_client/IHttpsXmlClient.h"
#include "broker_client_utils/xml_lookup.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelm_requests {
struct Param;
}

// What the Kelm client takes from its surroundings; tests replace them. An
// empty function means: keep the disconnected transport, send no time zone.
struct KelmClientOptions {
    // Idle time after which the connected client repeats set-locale.
    std::chrono::milliseconds keepalive_period{5000};
    // The unconnected transport that takes the place of a disconnected one.
    std::function<std::shared_ptr<IHttpsXmlClient>()> make_transport;
    // The local time zone's identifier, sent with a desktop connection request.
    std::function<std::string()> time_zone_id;
    // How long the client's end waits for a logout posted without waiting.
    std::chrono::milliseconds final_request_limit{1000};
};

// The real transport and the system's time zone.
KelmClientOptions default_kelm_client_options();

// The client side of the Kelm protocol: XML documents posted to "/broker/xml".
// Once connected, its transport runs behind a keep-alive decorator whose
// worker thread repeats set-locale whenever the connection has been idle for
// a period; everything else, completions included, runs on the thread that
// calls update().
class KelmBrokerClient : public XmlBrokerClient {
public:
    // 'KELM'; the factory makes Kelm clients only while it holds that code.
    static uint32_t StaticType;

    KelmBrokerClient();
    explicit KelmBrokerClient(std::shared_ptr<IHttpsXmlClient> transport);
    KelmBrokerClient(std::shared_ptr<IHttpsXmlClient> transport, KelmClientOptions options);
    ~KelmBrokerClient() override;

    void update() override;
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;
    uint32_t broker_type() const override;
    bool connect_to_broker(const std::string& url, const std::string& product_name,
                           const std::string& product_version, const std::string& platform,
                           const std::string& locale, Security::Modes mode, const std::string& broker_version,
                           bool oauth_enabled, BrokerConnectedHandler handler) override;
    void disconnect_from_broker() override;
    // Also the keep-alive, called with an empty handler on the worker thread.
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

    // The screen answered by the last authentication request.
    void set_calling_auth_method(const std::string& method) { m_calling_auth_method = method; }
    const std::string& get_calling_auth_method() const { return m_calling_auth_method; }

    // The response element of an accepted reply; otherwise reports through
    // on_error and returns null.
    const xml_lookup::Node* get_response_node(const IHttpsXmlClient::PostResult& result,
                                            const ErrorResponseHandler& on_error);
    // True when `node` is a top-level result, which it has reported.
    bool check_for_error_result(const xml_lookup::Node* node, const ErrorResponseHandler& on_error);

private:
    // Lets the keep-alive reach this client only while it is alive: the
    // destructor closes it, waiting for a keep-alive already under way.
    struct KeepAliveGate {
        std::mutex mutex;
        KelmBrokerClient* client = nullptr;
    };

    std::shared_ptr<IHttpsXmlClient> current_transport();
    // Sent once: should the connection end before a reply, the broker may
    // have acted on it, and the completion gets the failure.
    void post(const std::string& document, IHttpsXmlClient::HttpPostHandler completion);
    // A request that carries no secret and changes nothing at the broker:
    // the transport may send it again on a new connection.
    void post_repeatable(const std::string& document, IHttpsXmlClient::HttpPostHandler completion);
    void submit_authentication(const std::string& screen, const std::string& document,
                               const AuthenticationHandler& handler);
    // Submits `screen` with its parameters in the document of `version`.
    void submit_screen(const std::string& version, const std::string& screen,
                       const std::vector<kelm_requests::Param>& params, const AuthenticationHandler& handler);
    void send_get_tunnel_connection_request(DesktopsListHandler handler);
    void send_get_desktop_list_request_internal(DesktopsListHandler handler);

    void handle_connect_to_broker(const IHttpsXmlClient::ConnectResult& result, const BrokerConnectedHandler& handler);
    void handle_send_hello(const IHttpsXmlClient::PostResult& result, const SendHelloResponseHandler& handler,
                           const std::string& locale);
    void handle_get_configuration(const IHttpsXmlClient::PostResult& result, const AuthenticationHandler& handler);
    void handle_submit_authentication(const IHttpsXmlClient::PostResult& result,
                                      const AuthenticationHandler& handler);
    void handle_tunnel_connection(const IHttpsXmlClient::PostResult& result, const DesktopsListHandler& handler);
    void handle_get_desktop_list(const IHttpsXmlClient::PostResult& result, const DesktopsListHandler& handler);
    void handle_connect_to_desktop(const IHttpsXmlClient::PostResult& result, const DesktopConnectHandler& handler);
    void handle_reset_desktop(const IHttpsXmlClient::PostResult& result, const ResetDesktopHandler& handler);
    void handle_do_logout(const IHttpsXmlClient::PostResult& result, const LogoutHandler& handler);

    void start_keepalive();

    // The response element of an accepted reply; otherwise `handler` gets the
    // error together with empty results of the types `Empty`, and this
    // returns null.
    template <typename... Empty, typename Handler>
    const xml_lookup::Node* response_or_report(const IHttpsXmlClient::PostResult& result, const Handler& handler);

    KelmClientOptions m_options;
    // The transport and the locale set-locale sends are read by the
    // keep-alive on the worker thread too, so they change only under this lock.
    std::mutex m_transport_mutex;
    std::shared_ptr<IHttpsXmlClient> m_transport;
    std::string m_hello_locale;
    std::shared_ptr<IHttpsXmlClient> m_keepalive_holder;
    std::shared_ptr<KeepAliveGate> m_keepalive_gate;
    std::string m_calling_auth_method;
    // What the transport presents in its handshakes; handed on to the fresh
    // transport a disconnection leaves, so that connecting again presents it too.
    RsaSigningHandler m_signing_handler;
    std::shared_ptr<x509_st> m_client_certificate;
};

// New client with its own transport, owned by the caller.
ConnectionBrokerClient* CreateKelmBrokerClient();
// Deletes a client made by CreateKelmBrokerClient; null is ignored.
void DeleteKelmBrokerClient(ConnectionBrokerClient* client);
