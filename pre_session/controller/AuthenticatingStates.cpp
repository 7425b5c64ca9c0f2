/*
 * Runs the sign-in dialogue with a broker as a set of states whose constructors do the work and
 * post the event that leads on. GettingAuthMethod is the hub: it asks for the next step, or takes
 * one already received, and moves to the state for it. The disclaimer and certificate states send
 * the user's reply and bring the broker's answer back to the hub, until the sign-in completes or
 * is refused. User names gathered on the way are kept in the surrounding Authenticating state,
 * because the hub is built anew on each return.
 */
#include "pre_session/controller/PreSessionStates.h"

#include "pre_session/controller/PreSessionErrorDisplay.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "session_base/log/InternalError.h"

bool g_oauth_with_login = true;

// Entering this state also enters GettingAuthMethod under the same triggering event, which is how
// the answer inside EvConnected reaches the hub.
Authenticating::Authenticating(my_context ctx) : my_base(ctx)
{
}

// ---------------------------------------------------------------------------

GettingAuthMethod::GettingAuthMethod(my_context ctx) : AuthenticatingBase(ctx)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Entered GettingAuthMethod");
    // Reset on each entry, or the value from an earlier OAuth step would carry over to a later
    // password step.
    g_oauth_with_login = true;
    // The event that led here decides what happens: EvAuthenticated ends the sign-in, while
    // EvConnected and EvNextAuth carry an answer already received, so the broker is not asked
    // again. Any other entry starts with a query.
    if (triggering<EvAuthenticated>())
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "AuthMethod triggered by a EvAuthenticated");
        signed_in();
    }
    else if (const EvConnected* connected = triggering<EvConnected>())
    {
        dispatch(connected->auth);
    }
    else if (const EvNextAuth* next = triggering<EvNextAuth>())
    {
        dispatch(next->auth);
    }
    else
    {
        query();
    }
}

void GettingAuthMethod::query()
{
    if (!require_client("GettingAuthMethod"))
        return;
    set_status("Checking Authentication");
    // A repeated query starts inside the completion that stopped the loop;
    // it needs a wait of its own until its own answer arrives.
    run_loop().clear_stop();
    client()->get_authentication_configuration(bind_alive(&GettingAuthMethod::authentication_handler));
    wait_on_status();
}

void GettingAuthMethod::authentication_handler(ConnectionBrokerClient::BrokerResult result,
                                               ConnectionBrokerClient::AuthResult auth)
{
    // The answer is used only once take_answer() has accepted the result; otherwise nothing is
    // dispatched from here.
    if (!take_answer<EvBack>(result))
        return;
    dispatch(auth);
}

void GettingAuthMethod::dispatch(ConnectionBrokerClient::AuthResult auth)
{
    using A = ConnectionBrokerClient::AuthResult;
    switch (auth.type)
    {
    case A::AUTH_RESULT_NONE:
        query();
        break;
    case A::AUTH_RESULT_AUTHENTICATED:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "AUTHENTICATED!");
        // EvAuthenticated carries no data, so this part of the answer has to be stored before it
        // is lost.
        machine().set_card_monitoring_off(auth.stop_card_monitoring);
        signed_in();
        break;
    case A::AUTH_RESULT_WINDOWS_PASSWORD:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Dispatching to Windows password.");
        // The strings of a password step are its domain list, which AuthWindowsPassword keeps for
        // its inner states.
        post(EvWindowsPassword(auth.strings));
        break;
    case A::AUTH_RESULT_SECURID:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Dispatching to SecureID.");
        post(EvSecurID(auth.strings));
        break;
    case A::AUTH_RESULT_DISCLAIMER:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Dispatching to Disclaimer.");
        post(EvDisclaimer(auth.disclaimer));
        break;
    case A::AUTH_RESULT_CONFIRM_CERT:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Dispatching to ConfirmCert.");
        post(EvConfirmCert());
        break;
    case A::AUTH_RESULT_OAUTH:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Dispatching to OAUTH.");
        // OAuth shares the password path. The flag is written before the event is posted, so the
        // credentials step finds it set for this sign-in.
        g_oauth_with_login = machine().get_emulate_oauth();
        post(EvWindowsPassword(auth.strings));
        break;
    case A::AUTH_RESULT_ERROR:
        refuse_sign_in(auth);
        break;
    default:
        // Takes the types that have no case above, such as AUTH_RESULT_ACCESS_DENIED.
        abandon_unsupported_step(auth);
        break;
    }
}

// The session is labelled with the user who signed in and, when the
// connection is saved, remembered with it. A password taken at once has set
// the name already; one taken before a further step names it now; a SecurID
// sign-in without a name names the user it gave.
void GettingAuthMethod::signed_in()
{
    PreSessionMachine& m = machine();
    Authenticating& dialogue = context<Authenticating>();
    if (dialogue.password_user)
    {
        m.setUserName(dialogue.password_user->user);
        m.setDomain(dialogue.password_user->domain);
    }
    const std::string& securid_user = dialogue.securid_user;
    // The name is read back after the password user was stored, so a password name wins: with
    // "anna" from the password and "a123" from SecurID, the session is labelled "anna".
    if (m.get_username().empty() && !securid_user.empty())
        m.setUserName(securid_user);
    // When EvAuthenticated led into the hub, this second one leads out of it, to
    // ConnectingToEndpoint.
    post(EvAuthenticated());
}

// ---------------------------------------------------------------------------

ShowDisclaimer::ShowDisclaimer(my_context ctx) : AuthenticatingBase(ctx)
{
    const EvDisclaimer* disclaimer = triggering<EvDisclaimer>();
    if (!disclaimer)
    {
        internal_error("ShowDisclaimer", 59, InternalErrorCause::OutsideInput);
        return;
    }
    // Stays true when the disclaimer is accepted silently, so the broker gets the same reply as
    // from a user who agreed.
    bool accepted = true;
    if (!machine().silentlyAcceptDisclaimer())
    {
        // A broker without a text of its own gets the client's own sentence.
        DisclaimerInteraction* page = view().get_disclaimer_interaction(presession_shown_text(disclaimer->text));
        if (missing_interaction(page, "disclaimer"))
            return;
        if (!process_run_loop(*page))
        {
            // Without a completed page there is no choice to send: the server address is cleared
            // and no reply is posted.
            machine().setServerUrl(std::string());
            return;
        }
        accepted = page->get_accepted();
        view().dismiss(page);
    }
    // A refusal is posted as well, so that the broker hears of it and answers.
    post(EvDisclaimerReply(accepted));
}

SendingDisclaimer::SendingDisclaimer(my_context ctx) : AuthenticatingBase(ctx)
{
    const EvDisclaimerReply* reply = triggering<EvDisclaimerReply>();
    if (!reply)
    {
        internal_error("SendingDisclaimer", 82, InternalErrorCause::OutsideInput);
        return;
    }
    if (!require_client("SendingDisclaimer"))
        return;
    client()->send_accept_disclaimer(reply->accepted, bind_alive(&SendingDisclaimer::authentication_handler));
    wait_on_status();
}

void SendingDisclaimer::authentication_handler(ConnectionBrokerClient::BrokerResult result,
                                               ConnectionBrokerClient::AuthResult auth)
{
    using A = ConnectionBrokerClient::AuthResult;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Auth handler got an answer: %d", static_cast<int>(auth.type));
    if (!take_answer<EvBack>(result))
        return;
    switch (auth.type)
    {
    case A::AUTH_RESULT_ALREADY_AUTHENTICATED:
    case A::AUTH_RESULT_NO_RESOURCE:
    case A::AUTH_RESULT_UNEXPECTED_METHOD:
    case A::AUTH_RESULT_DISCLAIMER_REJECTED:
        refuse_sign_in(auth);
        break;
    case A::AUTH_RESULT_AUTHENTICATED:
        machine().set_card_monitoring_off(auth.stop_card_monitoring);
        // Goes back through the hub rather than straight to the endpoint, because signed_in()
        // there sets the user's name.
        post(EvAuthenticated());
        break;
    default:
        // Further steps go to the hub with their answer. AUTH_RESULT_ERROR takes this way too and
        // is refused there.
        post(EvNextAuth(auth));
        break;
    }
}

// ---------------------------------------------------------------------------

// The broker asks to confirm the client certificate the connection presented.
// Without a card there is none to confirm: the user is told and taken back,
// where another broker or the card can be chosen.
SendingSmartcardCert::SendingSmartcardCert(my_context ctx) : AuthenticatingBase(ctx)
{
    if (!machine().smartcard().ready())
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_ERR_FAILURE,
                   "The broker asks for a certificate sign-in, but no smart card is open");
        // Noted on the machine, which outlives this state and the return that follows.
        machine().set_smartcard_asked(true);
        display_error(ConnectionBrokerClient::Severity(3), "Authentication",
                      "The broker asks for a smart-card sign-in. Insert your smart card and go on: the sign-in with a smart card is chosen.",
                      "");
        // This state has no reaction to EvBack, so the surrounding Authenticating handles it and
        // moves to DisconnectingFromBroker.
        post(EvBack());
        return;
    }
    set_status("Authenticating");
    client()->send_certificate_confirmation(true, std::string(), std::string(),
                                            bind_alive(&SendingSmartcardCert::authentication_handler));
    wait_on_status();
}

void SendingSmartcardCert::authentication_handler(ConnectionBrokerClient::BrokerResult result,
                                                  ConnectionBrokerClient::AuthResult auth)
{
    using A = ConnectionBrokerClient::AuthResult;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Auth handler got an answer: %d", static_cast<int>(auth.type));
    if (!take_answer<EvBack>(result))
        return;
    switch (auth.type)
    {
    case A::AUTH_RESULT_AUTHENTICATED:
        machine().set_card_monitoring_off(auth.stop_card_monitoring);
        post(EvAuthenticated());
        break;
    case A::AUTH_RESULT_ERROR:
    case A::AUTH_RESULT_ALREADY_AUTHENTICATED:
    case A::AUTH_RESULT_NO_RESOURCE:
    case A::AUTH_RESULT_UNEXPECTED_METHOD:
    case A::AUTH_RESULT_ACCESS_DENIED:
    case A::AUTH_RESULT_INVALID_CREDENTIALS:
        // Refused here and not passed on: the hub would treat AUTH_RESULT_ACCESS_DENIED, for one,
        // as an unsupported step.
        refuse_sign_in(auth);
        break;
    case A::AUTH_RESULT_CONFIRM_CERT:
        // The same screen again would ask for ever.
        show_unsupported_step(auth);
        post(EvBack());
        break;
    default:
        post(EvNextAuth(auth));
        break;
    }
}

AuthSecurID::AuthSecurID(my_context ctx) : PreSessionBase(ctx)
{
}

// The outer state is built before its inner WinLogin, so the domains are in place when that
// starts. Without an EvWindowsPassword the list stays empty.
AuthWindowsPassword::AuthWindowsPassword(my_context ctx) : AuthenticatingBase(ctx)
{
    if (const EvWindowsPassword* password = triggering<EvWindowsPassword>())
        m_domains = password->domains;
}
