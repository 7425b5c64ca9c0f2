#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Tools/testview_client/PreSessionListener.h"
#include "pre_session/view/PreSessionView.h"

class View;
class BrokerUrlInteraction_Test;
class ConnectionManagerInteraction_Test;
class DisclaimerInteraction_Test;
class CertFailInteraction_Test;
class DomainLoginInteraction_Test;
class ErrorInteraction_Test;
class VmListInteraction_Test;

// The sign-in view of the test view: every interaction is a page for the
// harness instead of a window. The controller uses it on the main thread; the
// test server calls handlePreSessionRequest on its own thread. Each
// interaction kind is made once, on first request, and kept for the life of
// the view.
class PreSessionView_Test : public PreSessionView, public PreSessionListener
{
public:
    // view: the test view that owns this one and its status interaction.
    explicit PreSessionView_Test(View& view);
    ~PreSessionView_Test() override;

    void update() override;
    // Waits for the harness: ends as soon as a request of it was handled
    // after the last update(), so an answer is taken up at once.
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;
    void show(Interaction* interaction) override;
    void dismiss(Interaction* interaction) override;
    StatusInteraction* get_status_interaction() override;
    ErrorInteraction* get_error_interaction(const std::string& text, ErrorInteraction::ErrorType type) override;
    Interaction* get_launchInteraction() override;
    ConnectionManagerInteraction* get_connection_manager_interaction(
        std::weak_ptr<SettingsManager> settings) override;
    BrokerUrlInteraction* get_broker_url_interaction(PreSessionController* controller) override;
    RsaPasscodeInteraction* get_rsa_passcode_interaction() override;
    SmartcardCertSelectInteraction* get_smartcard_cert_select_interaction(std::shared_ptr<SCard> card) override;
    SmartcardPinInteraction* get_smartcard_pin_interaction(std::weak_ptr<SettingsManager> settings) override;
    WaitForNextTokenInteraction* get_wait_for_next_token_interaction(
        std::weak_ptr<SettingsManager> settings) override;
    DomainLoginInteraction* get_domain_login_interaction(std::weak_ptr<SettingsManager> settings) override;
    CertFailInteraction* get_cert_fail_interaction(bool can_continue, const std::string& reason,
                                                   const Security::X509CertInfo& cert,
                                                   const std::string& host) override;
    VmListInteraction* get_vm_list_interaction() override;
    DisclaimerInteraction* get_disclaimer_interaction(const std::string& text) override;
    EnterPinInteraction* get_enter_pin_interaction(std::weak_ptr<SettingsManager> settings) override;
    EnterTokenInteraction* get_enter_token_interaction() override;
    PasswordChangeInteraction* get_password_change_interaction() override;

    // The kept error interaction, made with "<uninitialized>" when none is.
    ErrorInteraction_Test* get_error_interaction();

    std::shared_ptr<TestViewCmd::Response> handlePreSessionRequest(
        std::shared_ptr<TestViewCmd::Request> request) override;

private:
    BrokerUrlInteraction_Test* broker_url(PreSessionController* controller);
    DomainLoginInteraction_Test* domain_login(std::weak_ptr<SettingsManager> settings);
    VmListInteraction_Test* vm_list();
    ErrorInteraction_Test* error(const std::string& text, bool replace_text);
    // Logs that this view offers no such page; the controller gets null.
    std::nullptr_t not_supported(const char* operation);

    std::shared_ptr<TestViewCmd::Response> set_broker_url(const TestViewCmd::Request& request);
    std::shared_ptr<TestViewCmd::Response> set_domain_login(const TestViewCmd::Request& request);
    std::shared_ptr<TestViewCmd::Response> set_desktop(const TestViewCmd::Request& request);
    std::shared_ptr<TestViewCmd::Response> navigate(const TestViewCmd::Request& request);
    std::shared_ptr<TestViewCmd::Response> in_session_query(const TestViewCmd::Request& request);
    std::shared_ptr<TestViewCmd::Response> handle_request(const TestViewCmd::Request& request);

    View& m_view;
    std::mutex m_lock;
    std::shared_ptr<ErrorInteraction_Test> m_error;
    std::shared_ptr<ConnectionManagerInteraction_Test> m_connection_manager;
    std::shared_ptr<BrokerUrlInteraction_Test> m_broker_url;
    std::shared_ptr<DomainLoginInteraction_Test> m_domain_login;
    std::shared_ptr<CertFailInteraction_Test> m_cert_fail;
    std::shared_ptr<VmListInteraction_Test> m_vm_list;
    std::shared_ptr<DisclaimerInteraction_Test> m_disclaimer;

    std::mutex m_harness_lock;
    std::condition_variable m_harness_acted;
    uint64_t m_requests_handled = 0;  // by the server's thread
    uint64_t m_requests_seen = 0;     // by the last update()
};
