/*
 * Each SecurID exchange runs as a chain of states whose constructors do the work. A page state
 * runs its page and posts the answer as an event; that event starts a sending state, which reads
 * the values back with triggering<>() and calls the broker client. The broker's reply enters
 * HandlingSecurIDResp, which turns its type into the event for the next step. WaitingForNextToken
 * does page and request in one state. Posted events are queued and handled after the constructor
 * returns, so an early return without a post leaves the machine in that state.
 */
#include "pre_session/controller/PreSessionStates.h"

#include "pre_session/view/EnterPinInteraction.h"
#include "pre_session/view/EnterTokenInteraction.h"
#include "pre_session/view/RsaPasscodeInteraction.h"
#include "pre_session/view/WaitForNextTokenInteraction.h"
#include "session_base/view/ErrorInteraction.h"

// The passcode is blanked before the page runs because this state is entered again when the broker
// answers AUTH_RESULT_SECURID: the user then types a new one. The user name is not touched here.
// If the page ends without an answer nothing is posted, so no request follows.
GettingSecurID::GettingSecurID(my_context ctx) : AuthSecurIDBase(ctx)
{
    RsaPasscodeInteraction* page = view().get_rsa_passcode_interaction();
    if (missing_interaction(page, "passcode"))
        return;
    top_state().update_security_indicator(*page);
    page->set_passcode(std::string());
    if (!focus_and_run(*page, "GettingSecurID"))
        return;
    const std::string user = page->username();
    const std::string passcode = page->passcode();
    post(EvSendSecurID(user, passcode));
}

// ---------------------------------------------------------------------------

SendingSecurID::SendingSecurID(my_context ctx) : SecurIDRequestBase(ctx)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Sending SecurID Passcode...");
    // The name and passcode exist only in the event that caused this entry, so a transition on
    // another event gives null and no request is sent.
    const EvSendSecurID* securid = triggering<EvSendSecurID>();
    if (!securid || !require_client("SendingSecurID"))
        return;
    // Stored in the outer Authenticating state, which outlives this one, before the request goes
    // out: the event and this state are gone once the answer moves the machine on.
    context<Authenticating>().securid_user = securid->user;
    client()->send_securid_authentication(securid->user, securid->passcode, answer_handler());
    wait_for_answer("Authenticating", "SendingSecurID");
}

// ---------------------------------------------------------------------------

HandlingSecurIDResp::HandlingSecurIDResp(my_context ctx) : AuthSecurIDBase(ctx)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Entered HandlingSecurIDResp");
    // Entered by another event, the state logs and posts nothing.
    if (const EvSecurIDResp* response = triggering<EvSecurIDResp>())
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "..triggered by a EvSecurIDResp");
        handle_auth_result(response->result, response->auth);
    }
}

// The broker result is unnamed because the choice rests on auth.type alone. Each path through here
// is meant to end in one step: an event of its own, or a call to refuse_sign_in or
// abandon_unsupported_step.
void HandlingSecurIDResp::handle_auth_result(ConnectionBrokerClient::BrokerResult,
                                             ConnectionBrokerClient::AuthResult auth)
{
    using A = ConnectionBrokerClient::AuthResult;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Handling auth result: %d", static_cast<int>(auth.type));
    StatusInteraction* status = view().get_status_interaction();
    // Checked before the switch so that a cancel wins over an answer that arrived at the same
    // time. For example, with AUTH_RESULT_AUTHENTICATED and a cancelled status page, EvCancel is
    // posted, EvAuthenticated is not, and the card monitoring setting stays as it was.
    if (status && status->isFinished() && status->result_interaction() == Interaction::RESULT_CANCEL)
    {
        ErrorInteraction* error =
            view().get_error_interaction(Interaction::translate("User cancelled."), ErrorInteraction::ERROR_TYPE_ERROR);
        // The error page only informs: its loop result is ignored, and EvCancel follows even when
        // there is no such page.
        if (error)
        {
            PreSessionRunLoop loop(view(), machine().sleeper());
            loop.run(*error);
        }
        post(EvCancel());
        return;
    }
    switch (auth.type)
    {
    case A::AUTH_RESULT_AUTHENTICATED:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "AUTHENTICATED!!");
        // Set before the event is posted, so the setting is in place when the next state is
        // entered.
        machine().set_card_monitoring_off(auth.stop_card_monitoring);
        post(EvAuthenticated());
        break;
    case A::AUTH_RESULT_WINDOWS_PASSWORD:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "SecurID: switch to Windows Password Authentication.");
        // The broker's strings travel in the event, since this state and its auth argument do not
        // last until the password page is built.
        post(EvWindowsPassword(auth.strings));
        break;
    case A::AUTH_RESULT_SECURID:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Handle SecurID response: SecurID");
        // Leads back to GettingSecurID for a full passcode, whereas the next-token case below asks
        // for a token code alone.
        post(EvGetSecurID());
        break;
    case A::AUTH_RESULT_SECURID_NEXT_TOKEN:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "SecurID: Partially Accepted.");
        post(EvGetNextToken());
        break;
    case A::AUTH_RESULT_SECURID_NEW_PIN:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "SecurID: Pin Expired.");
        post(EvGetNewPin());
        break;
    case A::AUTH_RESULT_SECURID_WAIT:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "SecurID: Waiting for next token.");
        post(EvWaitForNextToken());
        break;
    case A::AUTH_RESULT_DISCLAIMER:
    case A::AUTH_RESULT_CONFIRM_CERT:
    case A::AUTH_RESULT_OAUTH:
        // A broker may ask for a further method once the passcode is taken
        // (a disclaimer, typically); the hub dispatches it like any other.
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "SecurID: further authentication step %d.", static_cast<int>(auth.type));
        // The whole result goes along, because GettingAuthMethod needs the type and data of the
        // further step. EvAuthenticated has the same target but carries no result.
        post(EvNextAuth(auth));
        break;
    case A::AUTH_RESULT_ERROR:
        refuse_sign_in(auth);
        break;
    default:
        abandon_unsupported_step(auth);
        break;
    }
}

// ---------------------------------------------------------------------------

GettingNewPin::GettingNewPin(my_context ctx) : AuthSecurIDBase(ctx)
{
    EnterPinInteraction* page = view().get_enter_pin_interaction(machine().settingsManager());
    if (missing_interaction(page, "new PIN"))
        return;
    // A kept dialog would still hold the PINs of an earlier request.
    page->set_pin1(std::string());
    page->set_pin2(std::string());
    if (!focus_and_run(*page, "GettingNewPin"))
        return;
    const std::string first = page->pin1();
    const std::string second = page->pin2();
    // Both entries go into the event because SendingPin hands both to the broker client.
    post(EvSendPin(first, second));
}

SendingPin::SendingPin(my_context ctx) : SecurIDRequestBase(ctx)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Sending SecurID New Pin...");
    const EvSendPin* pin = triggering<EvSendPin>();
    if (!pin || !require_client("SendingPin"))
        return;
    client()->send_securid_pinchange(pin->pin1, pin->pin2, answer_handler());
    wait_for_answer("Setting New Pin", "SendingPin");
}

// ---------------------------------------------------------------------------

WaitingForNextToken::WaitingForNextToken(my_context ctx) : SecurIDRequestBase(ctx)
{
    // The page comes first and the request after it: the broker is told that the token is ready
    // only once the user has confirmed it. No event carries data between the two, so one state is
    // enough.
    WaitForNextTokenInteraction* page = view().get_wait_for_next_token_interaction(machine().settingsManager());
    if (missing_interaction(page, "next token"))
        return;
    if (!focus_and_run(*page, "WaitingForNextToken"))
        return;
    // Asked after the page has run, right before the client is used, as the page may stay open for
    // a long time.
    if (!require_client("WaitingForNextToken"))
        return;
    client()->send_securid_wait(answer_handler());
    set_status("Notifying next token ready");
    // A wait that ends early is only logged; no event is posted from here.
    if (!wait_on_status())
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "WaitingForNextToken bailing...");
}

// ---------------------------------------------------------------------------

GettingNextToken::GettingNextToken(my_context ctx) : AuthSecurIDBase(ctx)
{
    EnterTokenInteraction* page = view().get_enter_token_interaction();
    if (missing_interaction(page, "token"))
        return;
    // Token codes are used once, so one left on the page from an earlier round must not be offered
    // again.
    page->set_token(std::string());
    if (!focus_and_run(*page, "GettingNextToken"))
        return;
    post(EvSendToken(page->token()));
}

SendingToken::SendingToken(my_context ctx) : SecurIDRequestBase(ctx)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Sending SecurID Token...");
    const EvSendToken* token = triggering<EvSendToken>();
    if (!token || !require_client("SendingToken"))
        return;
    client()->send_securid_token_code(token->token, answer_handler());
    wait_for_answer("Authenticating", "SendingToken");
}
