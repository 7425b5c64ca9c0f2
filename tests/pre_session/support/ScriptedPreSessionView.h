#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pre_session/view/PreSessionView.h"
#include "tests/pre_session/support/ScriptedInteractions.h"

// The sign-in phase stalled: an interaction was waited on and no script step
// answered it within the poll budget.
struct ScriptStalled : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A sign-in view driven by a script. Each step names the kind of page it
// answers ("status:<text>" for the status page showing that text), fills the
// page and finishes it with a result. Steps run inside
// update(), on the polling pass after the page was shown, so nothing ever
// sleeps or waits for time to pass. Whatever the user would see is recorded.
class ScriptedPreSessionView : public PreSessionView
{
public:
    struct Step
    {
        std::string kind;
        std::function<void(Interaction&)> fill;
        Interaction::EResultType result;
        int polls_before = 0;
    };

    ScriptedPreSessionView();
    ~ScriptedPreSessionView() override;

    // Queues a step for a page of type Page.
    template <class Page>
    ScriptedPreSessionView& answer(const std::string& kind, std::function<void(Page&)> fill,
                                   Interaction::EResultType result, int polls_before = 0)
    {
        m_steps.push_back({kind,
                           [fill](Interaction& page) {
                               if (fill)
                                   fill(dynamic_cast<Page&>(page));
                           },
                           result, polls_before});
        return *this;
    }
    // Queues a step that only finishes a page.
    ScriptedPreSessionView& answer(const std::string& kind, Interaction::EResultType result, int polls_before = 0);

    // The getter for that kind returns null from now on.
    void withhold(const std::string& kind) { m_withheld.insert(kind); }

    size_t steps_left() const { return m_steps.size(); }
    // Consecutive polling passes without an answer before ScriptStalled.
    void set_poll_budget(int passes) { m_poll_budget = passes; }

    // Shared polling record: "view" is appended on every update().
    void set_poll_log(std::vector<std::string>* log) { m_poll_log = log; }

    // What the user saw, in order: "show <kind>", "dismiss <kind>",
    // "answer <kind> <result>".
    std::vector<std::string> transcript;
    // Each error page asked for: its type and text.
    struct ShownError
    {
        ErrorInteraction::ErrorType type;
        std::string text;
    };
    std::vector<ShownError> errors;
    // Every status text set, in order.
    const std::vector<std::string>& status_texts() const { return m_status->texts; }
    bool closing_application = false;
    int updates = 0;

    ScriptedStatus& status() { return *m_status; }
    ScriptedBrokerUrl* address_page() const { return m_broker_url.get(); }
    ScriptedConnectionManager* saved_connections_page() const { return m_connection_manager.get(); }
    ScriptedCertFail* certificate_page() const { return m_cert_fail.get(); }
    ScriptedDomainLogin* login_page() const { return m_domain_login.get(); }
    ScriptedPasswordChange* password_change_page() const { return m_password_change.get(); }
    ScriptedVmList* desktops_page() const { return m_vm_list.get(); }
    ScriptedDisclaimer* disclaimer_page() const { return m_disclaimer.get(); }
    ScriptedRsaPasscode* passcode_page() const { return m_rsa_passcode.get(); }
    ScriptedEnterPin* new_pin_page() const { return m_enter_pin.get(); }
    ScriptedEnterToken* token_page() const { return m_enter_token.get(); }
    ScriptedWaitForNextToken* wait_for_token_page() const { return m_wait_token.get(); }
    ScriptedLaunch& launch_page() { return *m_launch; }

    // PreSessionView
    void update() override;
    void show(Interaction* interaction) override;
    void dismiss(Interaction* interaction) override;
    StatusInteraction* get_status_interaction() override;
    ErrorInteraction* get_error_interaction(const std::string& text, ErrorInteraction::ErrorType type) override;
    Interaction* get_launchInteraction() override;
    ConnectionManagerInteraction* get_connection_manager_interaction(std::weak_ptr<SettingsManager> settings) override;
    BrokerUrlInteraction* get_broker_url_interaction(PreSessionController* controller) override;
    RsaPasscodeInteraction* get_rsa_passcode_interaction() override;
    SmartcardCertSelectInteraction* get_smartcard_cert_select_interaction(std::shared_ptr<SCard> card) override;
    SmartcardPinInteraction* get_smartcard_pin_interaction(std::weak_ptr<SettingsManager> settings) override;
    WaitForNextTokenInteraction* get_wait_for_next_token_interaction(std::weak_ptr<SettingsManager> settings) override;
    DomainLoginInteraction* get_domain_login_interaction(std::weak_ptr<SettingsManager> settings) override;
    CertFailInteraction* get_cert_fail_interaction(bool can_continue, const std::string& reason,
                                                   const Security::X509CertInfo& cert, const std::string& host) override;
    VmListInteraction* get_vm_list_interaction() override;
    DisclaimerInteraction* get_disclaimer_interaction(const std::string& text) override;
    EnterPinInteraction* get_enter_pin_interaction(std::weak_ptr<SettingsManager> settings) override;
    EnterTokenInteraction* get_enter_token_interaction() override;
    PasswordChangeInteraction* get_password_change_interaction() override;
    bool isViewClosingApplication() const override { return closing_application; }

private:
    template <class Page, class... Args>
    Page* offer(std::unique_ptr<Page>& slot, const std::string& kind, Args&&... args);
    ScriptedPage* waited_page() const;
    bool answers(const Step& step, const ScriptedPage& page) const;
    std::string describe_stall() const;

    std::deque<Step> m_steps;
    std::set<std::string> m_withheld;
    std::vector<Interaction*> m_shown;
    int m_idle_passes = 0;
    int m_poll_budget = 2000;
    int m_step_delay = 0;
    std::vector<std::string>* m_poll_log = nullptr;

    std::unique_ptr<ScriptedStatus> m_status;
    std::unique_ptr<ScriptedLaunch> m_launch;
    std::vector<std::unique_ptr<ScriptedError>> m_errors;
    std::unique_ptr<ScriptedConnectionManager> m_connection_manager;
    std::unique_ptr<ScriptedBrokerUrl> m_broker_url;
    std::unique_ptr<ScriptedRsaPasscode> m_rsa_passcode;
    std::unique_ptr<ScriptedCertSelect> m_cert_select;
    std::unique_ptr<ScriptedSmartcardPin> m_smartcard_pin;
    std::unique_ptr<ScriptedWaitForNextToken> m_wait_token;
    std::unique_ptr<ScriptedDomainLogin> m_domain_login;
    std::unique_ptr<ScriptedCertFail> m_cert_fail;
    std::unique_ptr<ScriptedVmList> m_vm_list;
    std::unique_ptr<ScriptedDisclaimer> m_disclaimer;
    std::unique_ptr<ScriptedEnterPin> m_enter_pin;
    std::unique_ptr<ScriptedEnterToken> m_enter_token;
    std::unique_ptr<ScriptedPasswordChange> m_password_change;
};

// Names of the results, as the transcript writes them.
const char* result_name(Interaction::EResultType result);
