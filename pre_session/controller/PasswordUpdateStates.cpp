/*
 * Runs the change of a Windows password during sign-in, with the work done in the state
 * constructors, that is, on entry. PasswordUpdate fetches the page once, ChangingPassword runs it
 * and posts the typed passwords in an event, and SendingPasswordUpdate takes them from that event
 * and sends them to the broker. The broker's answer then either moves authentication on, refuses
 * the sign-in or returns to the page for another try.
 */
#include "pre_session/controller/PreSessionStates.h"

#include "pre_session/view/PasswordChangeInteraction.h"
#include "session_base/log/InternalError.h"

PasswordUpdate::PasswordUpdate(my_context ctx)
    : AuthenticatingBase(ctx), m_page(view().get_password_change_interaction())
{
}

// ---------------------------------------------------------------------------

ChangingPassword::ChangingPassword(my_context ctx) : AuthenticatingBase(ctx)
{
    // The page belongs to the enclosing state and may be null, which is tested here before its
    // first use.
    PasswordChangeInteraction* page = context<PasswordUpdate>().get_password_change();
    if (missing_interaction(page, "password change"))
        return;
    PreSessionMachine& m = machine();
    const std::string user = m.get_username();
    const std::string domain = m.get_domain();
    page->set_info(Interaction::translate("Update password for ") + domain + "\\" + user);
    // Clearing of errors is switched off while the code itself empties the fields, and on again
    // before the user can type. After a weak password this state is entered again just after an
    // error was displayed. The old password field is not emptied.
    page->set_enable_clear_err(false);
    page->set_new_pwd1(std::string());
    page->set_new_pwd2(std::string());
    page->set_enable_clear_err(true);
    top_state().update_security_indicator(*page);
    // When the loop returns false, nothing is posted and the fields are not read.
    if (!process_run_loop(*page))
        return;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Changing password... Username = %s Domain=%s", user.c_str(), domain.c_str());
    post(EvSendPasswordUpdate(page->old_pwd(), page->new_pwd1(), page->new_pwd2()));
}

// ---------------------------------------------------------------------------

SendingPasswordUpdate::SendingPasswordUpdate(my_context ctx) : AuthenticatingBase(ctx)
{
    PreSessionMachine& m = machine();
    const std::string user = m.get_username();
    const std::string domain = m.get_domain();
    // The passwords travel only in the event, so entry through any other event leaves nothing to
    // send.
    const EvSendPasswordUpdate* update = triggering<EvSendPasswordUpdate>();
    if (!update)
    {
        internal_error("SendingPasswordUpdate", 87, InternalErrorCause::OutsideInput);
        return;
    }
    if (!require_client("SendingPasswordUpdate"))
        return;
    // Kept in the state because the answer handler does not receive the password, yet has to store
    // it if the broker accepts it.
    m_new_password = update->new_password1;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Sending password update ... Username = %s Domain = %s", user.c_str(), domain.c_str());
    client()->send_new_password(domain, user, update->old_password, update->new_password1, update->new_password2,
                                bind_alive(&SendingPasswordUpdate::send_password_update_handler));
    set_status("Authenticating");
    wait_on_status();
}

void SendingPasswordUpdate::send_password_update_handler(ConnectionBrokerClient::BrokerResult result,
                                                         ConnectionBrokerClient::AuthResult auth)
{
    using A = ConnectionBrokerClient::AuthResult;
    client_log(HALV_EVENT_CAT_BROKER, kLogDebug, HALV_OK, "Got password update result: %d", static_cast<int>(auth.type));
    // The authentication result is acted on only if the broker call itself is accepted here.
    if (!take_answer<EvBack>(result))
        return;
    const int step = auth.type;
    // An answer of already authenticated counts as a refusal too. In these cases the machine keeps
    // its former password.
    const bool refused = step == A::AUTH_RESULT_INVALID_CREDENTIALS || step == A::AUTH_RESULT_ALREADY_AUTHENTICATED ||
                         step == A::AUTH_RESULT_MAX_RETRIES || step == A::AUTH_RESULT_NOT_SUPPORTED ||
                         step == A::AUTH_RESULT_DC_ERROR;
    if (refused)
    {
        refuse_sign_in(auth);
    }
    else if (step == A::AUTH_RESULT_AUTHENTICATED)
    {
        // Password and card setting are stored before the event is posted, so the state that
        // follows finds them in place.
        machine().setPassword(m_new_password);
        machine().set_card_monitoring_off(auth.stop_card_monitoring);
        post(EvAuthenticated());
    }
    else if (step == A::AUTH_RESULT_WEAK_PASSWORD)
    {
        display_error(ConnectionBrokerClient::Severity(2), "Authentication", auth.message, "");
        post(EvPasswordNotAccepted());
    }
    else
    {
        // Every type not named above lands here, including one added later: the new password is
        // taken as accepted, and the answer travels on in EvNextAuth for GettingAuthMethod.
        machine().setPassword(m_new_password);
        post(EvNextAuth(auth));
    }
}
