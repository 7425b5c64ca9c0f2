#include "pre_session/controller/PreSessionStates.h"

#include "pre_session/view/EnterPinInteraction.h"
#include "pre_session/view/EnterTokenInteraction.h"
#include "pre_session/view/RsaPasscodeInteraction.h"
#include "pre_session/view/WaitForNextTokenInteraction.h"
#include "session_base/view/ErrorInteraction.h"

GettingSecurID::GettingSecurID(my_context ctx) : AuthSecurIDBase(ctx)
{
    RsaPasscodeInteraction* page = view().get_rsa_passcode_interaction();
    if (missing_interaction(page, "passcode"))
        return;
    top_state().update_security_indicator(*page);
    page->set_passcode(std::string());
    page->set_widget_focus();
    if (!process_run_loop(*page))
    {
        presession_log(2, 0, "GettingSecurID bailing...");
        return;
    }
    const std::string user = page->username();
    const std::string passcode = page->passcode();
    post(EvSendSecurID(user, passcode));
}

// ---------------------------------------------------------------------------

namespace {

// The completion shared by the four SecurID requests.
template <class State>
void handle_securid_answer(State& state, const ConnectionBrokerClient::BrokerResult& result,
                           const ConnectionBrokerClient::AuthResult& auth)
{
    presession_log(2, 0, "Auth handler got an answer: %d", static_cast<int>(auth.type));
    state.stop_waiting();
    if (result.is_error)
    {
        state.show_error(result);
        state.post_event(EvBack());
        return;
    }
    state.post_event(EvSecurIDResp(result, auth));
}

}  // namespace

SendingSecurID::SendingSecurID(my_context ctx) : AuthSecurIDBase(ctx)
{
    presession_log(2, 0, "Sending SecurID Passcode...");
    const EvSendSecurID* securid = triggering<EvSendSecurID>();
    if (!securid || !require_client("SendingSecurID"))
        return;
    client()->send_securid_authentication(securid->user, securid->passcode,
                                          bind_alive(&SendingSecurID::authentication_handler));
    set_status("Authenticating");
    presession_log(2, 0, wait_on_status() ? "SendingSecurID normal exit" : "SendingSecurID bailing...");
}

void SendingSecurID::authentication_handler(ConnectionBrokerClient::BrokerResult result,
                                            ConnectionBrokerClient::AuthResult auth)
{
    handle_securid_answer(*this, result, auth);
}

// ---------------------------------------------------------------------------

HandlingSecurIDResp::HandlingSecurIDResp(my_context ctx) : AuthSecurIDBase(ctx)
{
    presession_log(2, 0, "Entered HandlingSecurIDResp");
    if (const EvSecurIDResp* response = triggering<EvSecurIDResp>())
    {
        presession_log(2, 0, "..triggered by a EvSecurIDResp");
        handle_auth_result(response->result, response->auth);
    }
}

void HandlingSecurIDResp::handle_auth_result(ConnectionBrokerClient::BrokerResult,
                                             ConnectionBrokerClient::AuthResult auth)
{
    using A = ConnectionBrokerClient::AuthResult;
    presession_log(2, 0, "Handling auth result: %d", static_cast<int>(auth.type));
    StatusInteraction* status = view().get_status_interaction();
    if (status && status->isFinished() && status->result_interaction() == Interaction::RESULT_CANCEL)
    {
        ErrorInteraction* error =
            view().get_error_interaction(Interaction::translate("User cancelled."), ErrorInteraction::ERROR_TYPE_ERROR);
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
        presession_log(2, 0, "AUTHENTICATED!!");
        post(EvAuthenticated());
        break;
    case A::AUTH_RESULT_WINDOWS_PASSWORD:
        presession_log(2, 0, "SecurID: switch to Windows Password Authentication.");
        post(EvWindowsPassword(auth.strings));
        break;
    case A::AUTH_RESULT_SECURID:
        presession_log(2, 0, "Handle SecurID response: SecurID");
        post(EvGetSecurID());
        break;
    case A::AUTH_RESULT_SECURID_NEXT_TOKEN:
        presession_log(2, 0, "SecurID: Partially Accepted.");
        post(EvGetNextToken());
        break;
    case A::AUTH_RESULT_SECURID_NEW_PIN:
        presession_log(2, 0, "SecurID: Pin Expired.");
        post(EvGetNewPin());
        break;
    case A::AUTH_RESULT_SECURID_WAIT:
        presession_log(2, 0, "SecurID: Waiting for next token.");
        post(EvWaitForNextToken());
        break;
    case A::AUTH_RESULT_DISCLAIMER:
    case A::AUTH_RESULT_CONFIRM_CERT:
    case A::AUTH_RESULT_OAUTH:
        // A broker may ask for a further method once the passcode is taken
        // (a disclaimer, typically); the hub dispatches it like any other.
        presession_log(2, 0, "SecurID: further authentication step %d.", static_cast<int>(auth.type));
        post(EvNextAuth(auth));
        break;
    default:
        presession_log(2, kPreSessionLogFailure, "Unsupported authentication result: %d", static_cast<int>(auth.type));
        show_unsupported_step(auth);
        post(EvCancel());
        break;
    }
}

// ---------------------------------------------------------------------------

GettingNewPin::GettingNewPin(my_context ctx) : AuthSecurIDBase(ctx)
{
    EnterPinInteraction* page = view().get_enter_pin_interaction(machine().settingsManager());
    if (missing_interaction(page, "new PIN"))
        return;
    page->set_widget_focus();
    if (!process_run_loop(*page))
    {
        presession_log(2, 0, "GettingNewPin bailing...");
        return;
    }
    const std::string first = page->pin1();
    const std::string second = page->pin2();
    post(EvSendPin(first, second));
}

SendingPin::SendingPin(my_context ctx) : AuthSecurIDBase(ctx)
{
    presession_log(2, 0, "Sending SecurID New Pin...");
    const EvSendPin* pin = triggering<EvSendPin>();
    if (!pin || !require_client("SendingPin"))
        return;
    client()->send_securid_pinchange(pin->pin1, pin->pin2, bind_alive(&SendingPin::authentication_handler));
    set_status("Setting New Pin");
    presession_log(2, 0, wait_on_status() ? "SendingPin normal exit" : "SendingPin bailing...");
}

void SendingPin::authentication_handler(ConnectionBrokerClient::BrokerResult result,
                                        ConnectionBrokerClient::AuthResult auth)
{
    handle_securid_answer(*this, result, auth);
}

// ---------------------------------------------------------------------------

WaitingForNextToken::WaitingForNextToken(my_context ctx) : AuthSecurIDBase(ctx)
{
    WaitForNextTokenInteraction* page = view().get_wait_for_next_token_interaction(machine().settingsManager());
    if (missing_interaction(page, "next token"))
        return;
    page->set_widget_focus();
    if (!process_run_loop(*page))
    {
        presession_log(2, 0, "WaitingForNextToken bailing...");
        return;
    }
    if (!require_client("WaitingForNextToken"))
        return;
    client()->send_securid_wait(bind_alive(&WaitingForNextToken::authentication_handler));
    set_status("Notifying next token ready");
    if (!wait_on_status())
        presession_log(2, 0, "WaitingForNextToken bailing...");
}

void WaitingForNextToken::authentication_handler(ConnectionBrokerClient::BrokerResult result,
                                                 ConnectionBrokerClient::AuthResult auth)
{
    handle_securid_answer(*this, result, auth);
}

// ---------------------------------------------------------------------------

GettingNextToken::GettingNextToken(my_context ctx) : AuthSecurIDBase(ctx)
{
    EnterTokenInteraction* page = view().get_enter_token_interaction();
    if (missing_interaction(page, "token"))
        return;
    page->set_token(std::string());
    page->set_widget_focus();
    if (!process_run_loop(*page))
    {
        presession_log(2, 0, "GettingNextToken bailing...");
        return;
    }
    post(EvSendToken(page->token()));
}

SendingToken::SendingToken(my_context ctx) : AuthSecurIDBase(ctx)
{
    presession_log(2, 0, "Sending SecurID Token...");
    const EvSendToken* token = triggering<EvSendToken>();
    if (!token || !require_client("SendingToken"))
        return;
    client()->send_securid_token_code(token->token, bind_alive(&SendingToken::authentication_handler));
    set_status("Authenticating");
    presession_log(2, 0, wait_on_status() ? "SendingToken normal exit" : "SendingToken bailing...");
}

void SendingToken::authentication_handler(ConnectionBrokerClient::BrokerResult result,
                                          ConnectionBrokerClient::AuthResult auth)
{
    handle_securid_answer(*this, result, auth);
}
