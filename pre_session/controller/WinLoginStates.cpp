/*
 * Runs the password sign-in. WinLogin fetches the page once and its two inner states share it:
 * GettingWinLoginCredentials fills it, or skips it when the stored values will do, and posts
 * EvSendLogin; SendingLogin passes that event's credentials to the broker client and waits on the
 * status. The answer arrives in authentication_handler, which turns the result type into the event
 * that picks the next state. Refused credentials lead back to the page, and the machine carries
 * user name, domain and password between the rounds.
 */
#include "pre_session/controller/PreSessionStates.h"

#include "broker_client_utils/BrokerClientOauth.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "session_base/log/InternalError.h"

WinLogin::WinLogin(my_context ctx)
    : AuthenticatingBase(ctx), m_login(view().get_domain_login_interaction(machine().settingsManager()))
{
}

// ---------------------------------------------------------------------------

GettingWinLoginCredentials::GettingWinLoginCredentials(my_context ctx) : AuthenticatingBase(ctx)
{
    // The pointer belongs to the view and may be null, so it is tested before the first use.
    DomainLoginInteraction* page = context<WinLogin>().get_login();
    if (missing_interaction(page, "sign-in"))
        return;
    fill_page(*page);

    PreSessionMachine& m = machine();
    // Editing a saved connection takes name and domain from that entry, replacing what fill_page
    // put in, and always shows the page.
    if (m.getEditing())
    {
        SavedConnectionInfo& edited = m.getEditConnection();
        page->set_enable_clear_err(false);
        page->set_readonly_username(false);
        page->setEditing(true);
        page->set_username(edited.user_name);
        page->select_domain(edited.domain);
        page->set_enable_clear_err(true);
    }
    else
    {
        const std::string user = m.get_username();
        const std::string password = m.get_password();
        const std::string domain = m.get_domain();
        // With g_oauth_with_login set, the page is skipped only when all three values are known:
        // "ann", "" and "CORP" still show it. With it clear, the values are sent as they are, even
        // empty ones.
        if ((!user.empty() && !password.empty() && !domain.empty()) || !g_oauth_with_login)
        {
            post(EvSendLogin(user, password, domain));
            return;
        }
    }

    // The dialog is shown again after a cancel or a refusal: its cursor goes
    // to the first field left empty, not where the user last was, so that a
    // name typed at once never lands in the password or domain field.
    page->set_widget_focus();
    if (!process_run_loop(*page))
        return;
    // Only name and domain are kept in the connection entry; the password travels in the event
    // alone.
    SavedConnectionInfo& edited = m.getEditConnection();
    edited.user_name = page->username();
    edited.domain = page->domain();
    post(EvSendLogin(page->username(), page->password(), page->domain()));
}

// The order matters: the domain list must be there before an entry can be selected, and the recent
// login comes after the user name because it fills only an empty box. Clearing of the error is off
// meanwhile, so that filling the boxes does not wipe a message the user has yet to read.
void GettingWinLoginCredentials::fill_page(DomainLoginInteraction& page)
{
    PreSessionMachine& m = machine();
    top_state().update_security_indicator(page);
    page.set_enable_clear_err(false);
    page.set_username(m.get_username());
    page.set_readonly_username(true);
    // The name stays locked only when it is already known and the connection is not a new one.
    if (m.get_username().empty() || m.getNewConn())
        page.set_readonly_username(false);
    if (this->triggering_event())
        page.set_password(m.get_password());
    page.set_domains(context<AuthWindowsPassword>().get_domains(), 0);
    if (!m.get_domain().empty())
        page.select_domain(m.get_domain());
    page.load_recent_login_details();
    page.set_enable_clear_err(true);
}

// ---------------------------------------------------------------------------

SendingLogin::SendingLogin(my_context ctx) : AuthenticatingBase(ctx)
{
    const EvSendLogin* login = triggering<EvSendLogin>();
    if (!login)
    {
        internal_error("SendingLogin", 137, InternalErrorCause::OutsideInput);
        return;
    }
    if (!require_client("SendingLogin"))
        return;
    // Copied because the answer comes after this constructor, when the triggering event can no
    // longer be relied on.
    m_user = login->user;
    m_domain = login->domain;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Sending login... Username = %s domain = %s", m_user.c_str(), m_domain.c_str());

    PreSessionMachine& m = machine();
    auto handler = bind_alive(&SendingLogin::authentication_handler);
    if (m.get_oauth_enabled() && client()->oauth_selected())
    {
        std::string code;
        if (m.get_emulate_oauth())
        {
            client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "===============> Emulating Oauth !!! ");
            code = login->user + "|" + login->domain + "|" + login->password + "|AUTH_SUCCESSFUL_AND_COMPLETE";
        }
        else
        {
            client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "===============> Calling authenticate_via_oauth_code ");
            BrokerClientOauth::authenticate_via_oauth_code(std::string(), code);
        }
        client()->send_oauth_authentication(code, handler);
    }
    else
    {
        client()->send_password_authentication(login->user, login->password, login->domain, handler);
    }
    set_status("Authenticating");
    wait_on_status();
}

void SendingLogin::fail(int severity, const std::string& message)
{
    display_error(ConnectionBrokerClient::Severity(severity), "Authentication", message, "");
}

void SendingLogin::authentication_handler(ConnectionBrokerClient::BrokerResult result,
                                          ConnectionBrokerClient::AuthResult auth)
{
    using A = ConnectionBrokerClient::AuthResult;
    client_log(HALV_EVENT_CAT_BROKER, kLogDebug, HALV_OK, "Got auth answer: %d", static_cast<int>(auth.type));
    // On false nothing is stored or posted here.
    if (!take_answer<EvBack>(result))
        return;
    PreSessionMachine& m = machine();
    switch (auth.type)
    {
    case A::AUTH_RESULT_AUTHENTICATED:
        m.setUserName(m_user);
        m.setDomain(m_domain);
        m.set_card_monitoring_off(auth.stop_card_monitoring);
        post(EvAuthenticated());
        break;
    case A::AUTH_RESULT_PASSWORD_EXPIRED:
        fail(3, auth.message);
        // Name and domain are stored here too, although the sign-in is not complete, before the
        // move to PasswordUpdate.
        m.setUserName(m_user);
        m.setDomain(m_domain);
        post(EvPasswordExpired());
        break;
    case A::AUTH_RESULT_INVALID_CREDENTIALS:
        fail(2, auth.message);
        // Emptying the password makes the all-values-known test fail when g_oauth_with_login is
        // set, so the page is shown instead of the refused password being sent again.
        m.setPassword(std::string());
        post(EvInvalidCredentials());
        break;
    case A::AUTH_RESULT_ACCESS_DENIED:
    case A::AUTH_RESULT_ALREADY_AUTHENTICATED:
    case A::AUTH_RESULT_NO_RESOURCE:
    case A::AUTH_RESULT_UNEXPECTED_METHOD:
    case A::AUTH_RESULT_OAUTH_CODE_INVALID:
    case A::AUTH_RESULT_OAUTH_TOKEN_INVALID:
    case A::AUTH_RESULT_OAUTH_TOKEN_SCOPE:
        fail(3, auth.message);
        post(EvBack());
        break;
    default:
        // Any other type means a further step: the name and domain are left in the outer
        // Authenticating state, which outlives this one, and the answer goes along in the event.
        context<Authenticating>().password_user = Authenticating::PasswordUser{m_user, m_domain};
        post(EvNextAuth(auth));
        break;
    }
}
