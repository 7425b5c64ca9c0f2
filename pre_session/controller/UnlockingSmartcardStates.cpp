/*
 * Unlocks the smart card in steps: open it, ask for the PIN, let the card check it, and warn
 * before the last attempt. Card calls run off the user interface's thread and hand their results
 * back through shared structures. The opened token and its flags live in machine().smartcard(),
 * where the PIN states read them; the outer UnlockingSmartcard state keeps a PIN supplied
 * beforehand and whether the last-attempt warning was given. Each step posts an event for its
 * outcome, and posts none when the user or a removed card ended its wait.
 */
#include "pre_session/controller/PreSessionStates.h"

#include <cstring>

#include "pre_session/controller/PreSessionDependencies.h"
#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "pre_session/view/SmartcardPinInteraction.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/smartcard/SmartcardToken.h"
#include "session_base/view/ErrorInteraction.h"

namespace {

// What the card access reports by key, in words the user can act on.
const char* opening_failure_text(const std::string& key)
{
    // Keys without a wording of their own, SMARTCARD_CHOOSE among them, end in the last text.
    if (key == "SMARTCARD_NO_MODULE")
        return "The smart-card software could not be loaded.";
    if (key == "SMARTCARD_NO_READER")
        return "No smart-card reader was found. Connect a reader and try again.";
    return "No smart card was found. Insert your card and try again.";
}

// The last attempt is said in one wording, wherever it is said.
const char* const kLastChance = "Incorrect PIN - one attempt remaining before smartcard will lock.";

// What the PIN page says of the attempts the card has left, if anything: the
// last attempt only where the warning has not said it already.
const char* attempts_notice(const SmartcardTokenInfo& info, bool last_chance_warned)
{
    // The final try outranks the low count: with both flags set and the warning already given, the
    // page says nothing about attempts instead of falling through to the milder text.
    if (info.final_try)
        return last_chance_warned ? "" : kLastChance;
    if (info.count_low)
        return "The card reports that few PIN attempts are left.";
    return "";
}

// Filled by the worker and read by the state after the wait. Both hold it by shared_ptr, so a
// worker that is still busy when the wait is given up writes to memory that is still there.
struct OpenedCard
{
    std::shared_ptr<SmartcardToken> token;
    SmartcardTokenInfo info;
    std::string error;
    // With several cards present and none chosen: the cards to choose from.
    std::vector<SmartcardCard> cards;
};

struct LoginAnswer
{
    // Starts as Failed, so nothing counts as unlocked until login() has said so.
    SmartcardLoginResult result = SmartcardLoginResult::Failed;
    SmartcardTokenInfo info;
};

}  // namespace

// A PIN handed to the machine beforehand moves into this outer state, where EnterPin collects it;
// the inner states come and go while this one lasts.
UnlockingSmartcard::UnlockingSmartcard(my_context ctx)
    : UnlockingSmartcardBase(ctx), m_pin(machine().take_smartcard_pin())
{
}

InitializingSmartcard::InitializingSmartcard(my_context ctx) : UnlockingSmartcardBase(ctx)
{
    set_status("Initializing smartcard.");
    client_log(HALV_EVENT_CAT_BROKER, kLogDebug, HALV_OK, "Using smartcard");
    if (initialize_smartcard())
    {
        post(EvNext());
        return;
    }
    // initialize_smartcard returns false for two reasons. When the user or a removed card ended
    // the wait, m_user_ended is set and nothing more is posted; a real failure has already been
    // shown and becomes EvCancel.
    if (m_user_ended)
        return;
    client_log(HALV_EVENT_CAT_BROKER, kLogDebug, HALV_ERR_FAILURE, "Fail:smartcard initialization failed");
    post(EvCancel());
}

bool InitializingSmartcard::initialize_smartcard()
{
    PreSessionMachine& m = machine();
    std::string module;
    // The settings are held weakly; if they are gone, module stays empty and the opening is still
    // tried.
    if (std::shared_ptr<SettingsManager> settings = m.settingsManager().lock())
        module = settings->smartcard_module();
    auto opened = std::make_shared<OpenedCard>();
    auto open = m.dependencies().open_smartcard;
    std::string card_key = m.smartcard_key();
    // Without an opener the loop below is skipped, and this key picks the text of the error page.
    if (!open)
        opened->error = "SMARTCARD_NO_MODULE";
    // Twice at most: a second time with the card the user chose.
    for (int attempt = 0; open && attempt < 2; ++attempt)
    {
        // The lambda copies the opener, module and key, so it needs nothing from this state. A new
        // lambda is made on each pass, which is how the second one gets the card just chosen.
        if (!wait_off_ui_thread("Initializing smartcard.", [open, module, card_key, opened] {
                // Emptied first so that the list tested after the wait belongs to this opening. If
                // the second opening finds the card, the empty list ends the loop even if the
                // first one's SMARTCARD_CHOOSE is still in error.
                opened->cards.clear();
                opened->token = open(module, card_key, opened->error, opened->cards);
                if (opened->token)
                    opened->info = opened->token->info();
            }))
        {
            m_user_ended = true;
            return false;
        }
        // Only a request to choose that comes with cards goes on; success and every other failure
        // leave the loop here.
        if (opened->error != "SMARTCARD_CHOOSE" || opened->cards.empty())
            break;
        const std::optional<std::string> chosen = choose_card(opened->cards);
        if (!chosen)
        {
            m_user_ended = true;
            return false;
        }
        card_key = *chosen;
        m.choose_card(card_key);
    }
    if (!opened->token)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The smart card could not be opened: %s",
                   opened->error.c_str());
        display_error(ConnectionBrokerClient::Severity(2), "Smart card", opening_failure_text(opened->error), "");
        return false;
    }
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Smart card \"%s\" opened%s", opened->info.label.c_str(),
               opened->info.pin_pad ? " (the reader has a PIN pad)" : "");
    // A card that says it is locked takes no PIN: asking for one would only
    // lead the user to type it for nothing.
    if (opened->info.locked)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The smart card is locked");
        display_error(ConnectionBrokerClient::Severity(3), "Smart card",
                      "The smart card is locked. Ask your administrator to unlock it.", "");
        return false;
    }
    // Reached only by a card that opened and is not locked, so the later states never find another
    // kind. Storing it also closes any card held before.
    m.smartcard().open(opened->token, opened->info);
    // The card is watched from now on: taking it out ends every wait of the
    // sign-in and starts it over.
    if (const auto& watch = m.dependencies().watch_smartcard)
        m.get_session_data().smartcard_monitor =
            watch(opened->token, [] { PreSessionRunLoop::notify_smartcard_removed(); });
    return true;
}

// Several cards are present: the user chooses one, by its label and the
// reader it is in, on the page that offers the card's certificates.
std::optional<std::string> InitializingSmartcard::choose_card(const std::vector<SmartcardCard>& cards)
{
    SmartcardCertSelectInteraction* page = view().get_smartcard_cert_select_interaction(nullptr);
    if (missing_interaction(page, "smart-card choice"))
        return std::nullopt;
    std::vector<SmartcardCertificateChoice> rows;
    // Rows are added in the order of cards, because the selected row's index is used below to look
    // up the card.
    for (const SmartcardCard& card : cards)
        rows.push_back({card.label, card.reader, std::string()});
    page->set_cards(rows);
    for (;;)
    {
        if (!process_run_loop(*page))
        {
            view().dismiss(page);
            return std::nullopt;
        }
        const int index = page->selected_index();
        // With two cards only 0 and 1 are taken; -1 or 2 shows the page again. The sign is tested
        // before the cast, which would turn -1 into a huge number.
        if (index >= 0 && static_cast<std::size_t>(index) < cards.size())
        {
            view().dismiss(page);
            client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "The user chose the smart card \"%s\"",
                       cards[static_cast<std::size_t>(index)].label.c_str());
            return cards[static_cast<std::size_t>(index)].key;
        }
    }
}

// Gets a PIN in one of three ways: one supplied beforehand is posted without running the page, a
// reader with a PIN pad gets an empty one, and otherwise the page runs until something is typed.
// The page is prepared in full before any of these.
EnterPin::EnterPin(my_context ctx) : UnlockingSmartcardBase(ctx)
{
    SmartcardPinInteraction* page = view().get_smartcard_pin_interaction(machine().settingsManager());
    if (missing_interaction(page, "smart-card PIN"))
        return;
    top_state().update_security_indicator(*page);
    SecretString pin = context<UnlockingSmartcard>().take_smartcard_pin();
    const SmartcardSignIn& card = machine().smartcard();
    const SmartcardTokenInfo& info = card.info();
    std::string notice;
    // The refusal and the attempts are joined. After EvInvalidPin with count_low set, the page
    // reads "The PIN was not accepted. Please try again. The card reports that few PIN attempts
    // are left."
    if (triggering<EvInvalidPin>())
        notice = Interaction::translate("The PIN was not accepted. Please try again.");
    const std::string attempts =
        Interaction::translate(attempts_notice(info, context<UnlockingSmartcard>().last_chance_warned()));
    if (!attempts.empty())
        notice = notice.empty() ? attempts : notice + " " + attempts;
    page->set_card_label(info.label);
    page->set_notice(notice);
    page->set_pin_pad(info.pin_pad);
    page->clear_pin();
    page->set_widget_focus();
    // The PIN posted here is empty on purpose: AccessingSmartcard still calls login() with it, and
    // its status text tells the user to type on the reader.
    if (info.pin_pad)
    {
        // The PIN is typed on the reader while the card checks it.
        if (process_run_loop(*page))
            post(EvAccessSmartcard(SecretString()));
        else
            view().dismiss(page);
        return;
    }
    for (;;)
    {
        // Tested before the page runs, so a supplied PIN goes straight to the card. An empty entry
        // from the page also comes back here and shows the page again, so it never costs an
        // attempt.
        if (!pin.empty())
        {
            post(EvAccessSmartcard(std::move(pin)));
            return;
        }
        if (!process_run_loop(*page))
        {
            // Ended without an answer (the card taken out, say): the page
            // goes too, or a dialog would stay open behind the next one.
            page->clear_pin();
            view().dismiss(page);
            return;
        }
        pin = page->take_pin();
    }
}

AccessingSmartcard::AccessingSmartcard(my_context ctx) : UnlockingSmartcardBase(ctx)
{
    const EvAccessSmartcard* access = triggering<EvAccessSmartcard>();
    std::shared_ptr<SmartcardToken> token = machine().smartcard().token();
    // Both are needed: the event carries the PIN, and the token is null once the card has been
    // closed. Without either, the unlocking is cancelled.
    if (!access || !token)
    {
        internal_error("AccessingSmartcard", __LINE__, InternalErrorCause::OutsideInput);
        post(EvCancel());
        return;
    }
    const bool pin_pad = machine().smartcard().info().pin_pad;
    auto answer = std::make_shared<LoginAnswer>();
    // Shared with the event, so the worker can still read the PIN, and wipe it, after this state
    // and its event are gone.
    std::shared_ptr<SecretString> pin = access->pin;
    const bool answered = wait_off_ui_thread(
        pin_pad ? "Enter your PIN on the card reader." : "Checking the PIN", [token, answer, pin] {
            answer->result = token->login(*pin);
            // Wiped on the worker as soon as login() returns, so this happens even if nobody waits
            // for the answer any more.
            pin->wipe();
            // Read again because a login attempt can change the flags for the remaining tries.
            answer->info = token->info();
        });
    if (!answered)
        return;
    // Must come before the events below: EnterPin builds its notice from these flags and would
    // otherwise show those from before this attempt.
    machine().smartcard().set_info(answer->info);
    // Cases that return have posted an event of their own. Those that break have shown an error
    // and share the EvCancel after the switch.
    switch (answer->result)
    {
    case SmartcardLoginResult::Unlocked:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "The smart card accepted the PIN");
        post(EvSmartcardUnlocked());
        return;
    case SmartcardLoginResult::InvalidPin:
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The smart card refused the PIN");
        post(EvInvalidPin());
        return;
    case SmartcardLoginResult::LastChance:
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The smart card refused the PIN; one attempt is left");
        post(EvLastChance());
        return;
    case SmartcardLoginResult::Locked:
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The smart card is locked");
        display_error(ConnectionBrokerClient::Severity(3), "Smart card",
                      "The smart card is locked. Ask your administrator to unlock it.", "");
        // A locked card gets its own event, not EvCancel, so the machine can tell it from the
        // failures below.
        post(EvCardLocked());
        return;
    case SmartcardLoginResult::TokenGone:
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The smart card left during the PIN check");
        display_error(ConnectionBrokerClient::Severity(2), "Smart card",
                      "The smart card was removed. Insert it and sign in again.", "");
        // Said here: the start over does not say it again.
        PreSessionRunLoop::take_smartcard_removed();
        break;
    case SmartcardLoginResult::PinExpired:
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The PIN of the smart card has expired");
        display_error(ConnectionBrokerClient::Severity(2), "Smart card",
                      "The PIN of your smart card has expired. Set a new PIN with your card's software, then sign in again.",
                      "");
        break;
    case SmartcardLoginResult::Failed:
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The smart card could not check the PIN");
        display_error(ConnectionBrokerClient::Severity(2), "Smart card", "The smart card could not check the PIN.", "");
        break;
    }
    post(EvCancel());
}

WarnLastChance::WarnLastChance(my_context ctx) : UnlockingSmartcardBase(ctx)
{
    const std::string text = Interaction::translate(kLastChance);
    // Noted before the page runs, so the next EnterPin leaves this sentence out of its notice. If
    // final_try is set without this warning, as with a card that was already down to one try when
    // opened, EnterPin says it instead.
    context<UnlockingSmartcard>().note_last_chance_warned();
    ErrorInteraction* warning = view().get_error_interaction(text, ErrorInteraction::ERROR_TYPE_ERROR);
    if (missing_interaction(warning, "warning"))
        return;
    warning->setErrorMsg(text);
    // The way on to another PIN entry opens only when the user has answered the warning.
    if (process_run_loop(*warning))
        post(EvNext());
}
