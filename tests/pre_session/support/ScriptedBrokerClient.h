#pragma once

#include <any>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "broker_client_tools/ConnectionBrokerClient.h"

// When a scripted answer reaches the caller's completion.
struct Timing
{
    enum Mode
    {
        INLINE,       // inside the request call itself
        AFTER_POLLS,  // inside the n-th update() after the request
        NEVER         // kept; deliver_withheld() hands it over later
    };
    Mode mode = AFTER_POLLS;
    int polls = 1;

    static Timing Inline() { return {INLINE, 0}; }
    static Timing After(int polls) { return {AFTER_POLLS, polls}; }
    static Timing Never() { return {NEVER, 0}; }
};

// A broker client whose answers come from a script. Every request is recorded
// as one line of text (what a broker would have received); each answer is
// taken from the queue of that operation in order. A request with no answer
// queued is never answered.
class ScriptedBrokerClient : public ConnectionBrokerClient
{
public:
    explicit ScriptedBrokerClient(uint32_t type = BROKER_TYPE_CODE_KELM);
    ~ScriptedBrokerClient() override;

    ScriptedBrokerClient& on_connect(BrokerResult result, CertResult cert, Timing timing = Timing::After(1),
                                     bool started = true);
    ScriptedBrokerClient& on_hello(BrokerResult result, AuthResult auth, Timing timing = Timing::After(1));
    // Any authentication request: configuration, password, OAuth, SecurID
    // steps, disclaimer, new password, certificate confirmation.
    ScriptedBrokerClient& on_auth(const std::string& operation, BrokerResult result, AuthResult auth,
                                  Timing timing = Timing::After(1));
    ScriptedBrokerClient& on_desktop_list(BrokerResult result, DesktopListResult list, Timing timing = Timing::After(1));
    ScriptedBrokerClient& on_connect_desktop(BrokerResult result, DesktopConnectionResult connection,
                                             Timing timing = Timing::After(1));
    ScriptedBrokerClient& on_reset(BrokerResult result, Timing timing = Timing::After(1));
    ScriptedBrokerClient& on_logout(BrokerResult result, Timing timing = Timing::After(1));

    // Hands every never-answered completion its default answer now, inside
    // this call, as a broker reply arriving late would.
    void deliver_withheld();
    size_t withheld() const { return m_withheld.size(); }

    // Requests in order, e.g. "send_hello".
    std::vector<std::string> requests;
    void set_poll_log(std::vector<std::string>* log, const std::string& name)
    {
        m_poll_log = log;
        m_poll_name = name;
    }
    int updates = 0;
    int disconnects = 0;

    // ConnectionBrokerClient
    void update() override;
    uint32_t broker_type() const override { return m_type; }
    bool connect_to_broker(const std::string& url, const std::string& product_name, const std::string& product_version,
                           const std::string& platform, const std::string& locale, Security::Modes mode,
                           const std::string& broker_version, bool oauth_enabled,
                           BrokerConnectedHandler handler) override;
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
    void set_rsa_signing_handler(const RsaSigningHandler& handler) override
    {
        requests.push_back("set_rsa_signing_handler");
        signing_handler = handler;
    }
    void set_client_certificate(x509_st* certificate) override
    {
        requests.push_back(certificate ? "set_client_certificate" : "set_client_certificate none");
    }
    RsaSigningHandler signing_handler;
    std::string name() const override { return "scripted"; }

    // As a connection-manager broker that names OAuth as its method.
    void select_oauth(bool selected) { m_oauth_chosen = selected; }

    // Desktops for get_desktop_list().
    void set_known_desktops(const std::vector<DesktopInfo>& desktops);

private:
    using Delivery = std::function<void(const std::any& handler)>;
    struct Answer
    {
        Timing timing;
        Delivery deliver;
    };
    struct Pending
    {
        int remaining;
        std::function<void()> fire;
    };
    void queue(const std::string& operation, Timing timing, Delivery deliver);
    // Takes the next answer of the operation and arranges its delivery.
    void dispatch(const std::string& operation, std::any handler);

    uint32_t m_type;
    std::map<std::string, std::deque<Answer>> m_answers;
    std::vector<Pending> m_pending;
    std::vector<std::function<void()>> m_withheld;
    std::vector<std::any> m_unanswered;
    std::deque<bool> m_connect_started;
    std::vector<std::string>* m_poll_log = nullptr;
    std::string m_poll_name;
};
