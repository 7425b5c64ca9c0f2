/*
 * Declares a broker client that satisfies the whole connection interface without talking to a
 * server, so code written against ConnectionBrokerClient can run unchanged. Callers tell it apart
 * through broker_type and name. It adds no data members of its own, and its handlers are either
 * called during the operation or not at all.
 */
#pragma once

#include "broker_client_tools/ConnectionBrokerClient.h"

// Stands in for a broker when the user addressed a host directly: there is no
// broker conversation, so most operations do nothing, and the authentication
// steps a broker would drive are refused at once.
class HardhostBrokerClient : public ConnectionBrokerClient {
public:
    HardhostBrokerClient() = default;
    // Defined out of line in the source file, although defaulted, so the destructor's code has a
    // single home there.
    ~HardhostBrokerClient() override;

    void update() override;
    uint32_t broker_type() const override;
    // Returns false without calling the handler, whatever the arguments are.
    bool connect_to_broker(const std::string& url, const std::string& product_name,
                           const std::string& product_version, const std::string& platform,
                           const std::string& locale, Security::Modes mode,
                           const std::string& broker_version, bool oauth_enabled,
                           BrokerConnectedHandler handler) override;
    void disconnect_from_broker() override;
    void send_hello(SendHelloResponseHandler handler) override;
    void get_authentication_configuration(AuthenticationHandler handler) override;
    // Does nothing with the credentials and does not call the handler; the same holds for the
    // OAuth variant.
    void send_password_authentication(const std::string& user, const std::string& password,
                                      const std::string& domain,
                                      AuthenticationHandler handler) override;
    void send_oauth_authentication(const std::string& code, AuthenticationHandler handler) override;
    // From here to send_certificate_confirmation, each operation calls a non-empty handler before
    // returning, with an error result and AUTH_RESULT_NONE.
    void send_securid_authentication(const std::string& user, const std::string& passcode,
                                     AuthenticationHandler handler) override;
    void send_securid_token_code(const std::string& token_code,
                                 AuthenticationHandler handler) override;
    void send_securid_pinchange(const std::string& pin1, const std::string& pin2,
                                AuthenticationHandler handler) override;
    void send_securid_wait(AuthenticationHandler handler) override;
    void send_accept_disclaimer(bool accept, AuthenticationHandler handler) override;
    void send_new_password(const std::string& domain, const std::string& user,
                           const std::string& old_password, const std::string& new_password,
                           const std::string& new_password_again,
                           AuthenticationHandler handler) override;
    void send_certificate_confirmation(bool accept, const std::string& first,
                                       const std::string& second,
                                       AuthenticationHandler handler) override;
    // This request and the desktop and logout operations after it finish without calling their
    // handlers, so a caller must not wait for a list or a confirmation.
    void send_get_desktop_list_request(DesktopsListHandler handler) override;
    void send_connect_to_desktop(const std::string& desktop_id,
                                 DesktopConnectHandler handler) override;
    void send_reset_desktop(const std::string& desktop_id, ResetDesktopHandler handler) override;
    void send_do_logout(LogoutHandler handler) override;
    void set_rsa_signing_handler(const RsaSigningHandler& handler) override;
    // Ignores the certificate and takes no reference to it.
    void set_client_certificate(x509_st* certificate) override;
    std::string name() const override;
};
