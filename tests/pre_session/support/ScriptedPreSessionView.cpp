/*
 * Runs a sign-in script against pages that the program shows and then polls. The getters hand out
 * pages, show() puts them on a list, and each update() looks for the newest unfinished page there
 * and compares it with the first step in the queue. A match fills and finishes the page; passes
 * without a match are counted until the budget is used up and ScriptStalled is thrown. Steps are
 * strictly ordered, so a later step never answers while an earlier one is still waiting for its
 * page.
 */
#include "tests/pre_session/support/ScriptedPreSessionView.h"

#include <algorithm>

// These two pages exist from the start because status() and launch_page() return references to
// them without a check. The other pages are made when first asked for.
ScriptedPreSessionView::ScriptedPreSessionView()
    : m_status(std::make_unique<ScriptedStatus>()), m_launch(std::make_unique<ScriptedLaunch>())
{
}

ScriptedPreSessionView::~ScriptedPreSessionView() = default;

const char* result_name(Interaction::EResultType result)
{
    switch (result)
    {
    case Interaction::RESULT_CANCEL:
        return "cancel";
    case Interaction::RESULT_NEXT:
        return "next";
    case Interaction::RESULT_SAVE:
        return "save";
    case Interaction::RESULT_BACK:
        return "back";
    case Interaction::RESULT_NEW_CONNECTION:
        return "new";
    case Interaction::RESULT_QUIT:
        return "quit";
    // Covers RESULT_NONE and any result not listed above.
    default:
        return "none";
    }
}

ScriptedPreSessionView& ScriptedPreSessionView::answer(const std::string& kind, Interaction::EResultType result,
                                                       int polls_before)
{
    // The null fill tells update() to leave the fields of the page as they are.
    m_steps.push_back({kind, nullptr, result, polls_before});
    return *this;
}

// Searches from the page shown last, so an unfinished status page underneath is reached only once
// the pages above it are finished. If the newest unfinished interaction is not a ScriptedPage, the
// result is null and the search goes no further.
ScriptedPage* ScriptedPreSessionView::waited_page() const
{
    for (auto it = m_shown.rbegin(); it != m_shown.rend(); ++it)
        if (!(*it)->isFinished())
            return dynamic_cast<ScriptedPage*>(*it);
    return nullptr;
}

// For a login page and a next step for "desktops" this gives: sign-in stalled waiting on 'login';
// next step answers 'desktops'.
std::string ScriptedPreSessionView::describe_stall() const
{
    ScriptedPage* page = waited_page();
    std::string text = "sign-in stalled waiting on '" + std::string(page ? page->kind() : "nothing") + "'";
    text += m_steps.empty() ? "; script exhausted" : "; next step answers '" + m_steps.front().kind + "'";
    return text;
}

bool ScriptedPreSessionView::answers(const Step& step, const ScriptedPage& page) const
{
    if (step.kind == page.kind())
        return true;
    // "status:<text>" answers the status page only while it shows that text.
    return page.kind() == "status" && !m_status->texts.empty() && step.kind == "status:" + m_status->texts.back();
}

void ScriptedPreSessionView::update()
{
    ++updates;
    if (m_poll_log)
        m_poll_log->push_back("view");
    ScriptedPage* page = waited_page();
    if (page && !m_steps.empty() && answers(m_steps.front(), *page))
    {
        // With polls_before at 2, two matching passes only count up and the third answers. These
        // passes reset the idle count, so an intended delay does not use up the budget.
        if (m_step_delay < m_steps.front().polls_before)
        {
            ++m_step_delay;
            m_idle_passes = 0;
            return;
        }
        // The step is copied because pop_front() destroys the original, and it is removed before
        // fill runs so that fill may queue further steps.
        Step step = m_steps.front();
        m_steps.pop_front();
        m_step_delay = 0;
        m_idle_passes = 0;
        if (step.fill)
            step.fill(*dynamic_cast<Interaction*>(page));
        // Recorded before the page is finished, and after fill, so the transcript shows the answer
        // ahead of anything the program does in response.
        transcript.push_back("answer " + page->kind() + " " + result_name(step.result));
        page->answer(step.result);
        return;
    }
    // With a budget of 2000 the 2001st idle pass in a row throws. Showing a page or answering one
    // starts the count again.
    if (++m_idle_passes > m_poll_budget)
        throw ScriptStalled(describe_stall());
}

void ScriptedPreSessionView::show(Interaction* interaction)
{
    if (!interaction)
        return;
    // A page shown again moves to the end instead of being listed twice, which makes it the newest
    // for waited_page().
    m_shown.erase(std::remove(m_shown.begin(), m_shown.end(), interaction), m_shown.end());
    m_shown.push_back(interaction);
    m_idle_passes = 0;
    interaction->show_interaction();
    if (auto* page = dynamic_cast<ScriptedPage*>(interaction))
        transcript.push_back("show " + page->kind());
}

void ScriptedPreSessionView::dismiss(Interaction* interaction)
{
    if (!interaction)
        return;
    // The page is only hidden here and stays in m_shown; it is the finished flag that takes it out
    // of waited_page().
    interaction->hide_interaction();
    // Dismissing the status page is left out of the transcript, although showing it is recorded.
    if (auto* page = dynamic_cast<ScriptedPage*>(interaction))
        if (page->kind() != "status")
            transcript.push_back("dismiss " + page->kind());
}

// Creates the page on the first request and returns the same one afterwards, so args matter only
// the first time and fields keep their earlier values. The kind given here has to equal the page's
// own kind, or withhold() and the script steps would use different names.
template <class Page, class... Args>
Page* ScriptedPreSessionView::offer(std::unique_ptr<Page>& slot, const std::string& kind, Args&&... args)
{
    if (m_withheld.count(kind))
        return nullptr;
    if (!slot)
        slot = std::make_unique<Page>(std::forward<Args>(args)...);
    return slot.get();
}

StatusInteraction* ScriptedPreSessionView::get_status_interaction()
{
    // Withholding affects only this getter; status() and status_texts() still reach the page.
    return m_withheld.count("status") ? nullptr : m_status.get();
}

ErrorInteraction* ScriptedPreSessionView::get_error_interaction(const std::string& text,
                                                                ErrorInteraction::ErrorType type)
{
    // Recorded before the withheld check, so tests see the error even when no page is handed out.
    errors.push_back({type, text});
    if (m_withheld.count("error"))
        return nullptr;
    m_errors.push_back(std::make_unique<ScriptedError>(text, type));
    // The index is captured because a reference into errors would dangle when the vector grows. It
    // can differ from the position in m_errors: after one withheld error, the next has index 1
    // here but is the first page there. Entries must therefore not be removed from errors while a
    // page can still change its text.
    const size_t index = errors.size() - 1;
    m_errors.back()->on_text = [this, index](const std::string& changed) { errors[index].text = changed; };
    return m_errors.back().get();
}

Interaction* ScriptedPreSessionView::get_launchInteraction()
{
    // Does not consult m_withheld, so withholding "launch" has no effect.
    return m_launch.get();
}

ConnectionManagerInteraction* ScriptedPreSessionView::get_connection_manager_interaction(
    std::weak_ptr<SettingsManager>)
{
    return offer(m_connection_manager, "saved connections");
}

BrokerUrlInteraction* ScriptedPreSessionView::get_broker_url_interaction(PreSessionController* controller)
{
    return offer(m_broker_url, "address", controller);
}

RsaPasscodeInteraction* ScriptedPreSessionView::get_rsa_passcode_interaction()
{
    return offer(m_rsa_passcode, "passcode");
}

// The card is not used; the choices arrive later through set_certificates().
SmartcardCertSelectInteraction* ScriptedPreSessionView::get_smartcard_cert_select_interaction(std::shared_ptr<SCard>)
{
    return offer(m_cert_select, "certificate selection");
}

SmartcardPinInteraction* ScriptedPreSessionView::get_smartcard_pin_interaction(std::weak_ptr<SettingsManager>)
{
    return offer(m_smartcard_pin, "smart-card pin");
}

WaitForNextTokenInteraction* ScriptedPreSessionView::get_wait_for_next_token_interaction(
    std::weak_ptr<SettingsManager> settings)
{
    return offer(m_wait_token, "wait for token", settings);
}

DomainLoginInteraction* ScriptedPreSessionView::get_domain_login_interaction(std::weak_ptr<SettingsManager> settings)
{
    return offer(m_domain_login, "login", settings);
}

CertFailInteraction* ScriptedPreSessionView::get_cert_fail_interaction(bool can_continue, const std::string& reason,
                                                                       const Security::X509CertInfo& cert,
                                                                       const std::string& host)
{
    // The page is reused, so its details are written on every call and not passed to the
    // constructor, which would run only once. A withheld page is null and is skipped.
    ScriptedCertFail* page = offer(m_cert_fail, "certificate");
    if (page)
    {
        page->can_continue = can_continue;
        page->reason = reason;
        page->cert = cert;
        page->host = host;
    }
    return page;
}

VmListInteraction* ScriptedPreSessionView::get_vm_list_interaction()
{
    return offer(m_vm_list, "desktops");
}

DisclaimerInteraction* ScriptedPreSessionView::get_disclaimer_interaction(const std::string& text)
{
    // The text is set on each call for the same reason, while accepted keeps whatever the script
    // last chose.
    ScriptedDisclaimer* page = offer(m_disclaimer, "disclaimer");
    if (page)
        page->set_disclaimer(text);
    return page;
}

EnterPinInteraction* ScriptedPreSessionView::get_enter_pin_interaction(std::weak_ptr<SettingsManager> settings)
{
    return offer(m_enter_pin, "new pin", settings);
}

EnterTokenInteraction* ScriptedPreSessionView::get_enter_token_interaction()
{
    return offer(m_enter_token, "token");
}

PasswordChangeInteraction* ScriptedPreSessionView::get_password_change_interaction()
{
    return offer(m_password_change, "password change");
}
