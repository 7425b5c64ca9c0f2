/*
 * Turns the command line into the inputs of a sign-in, collects what the sign-in produced, and
 * then runs the session to its end. Data goes from ClientOptions into a PreSessionOptions record,
 * from the controller into SessionDetails, and from the session records into a newly made
 * in-session manager. PervasiveSessionData is the state shared between phases: the last step reads
 * the smart card token and the removal rule from it, clears both, and leaves behind whether the
 * card's removal ended the session.
 */
#include "client/LoopSteps.h"

#include <atomic>
#include <memory>

#include "client/ClientOptions.h"
#include "client/StartupChoices.h"
#include "session_base/log/ClientLog.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/smartcard/SmartcardToken.h"

namespace {

void log_session_details(const ConnectionBrokerClient::Target& target,
                         const ConnectionBrokerClient::GatewayTicket& ticket)
{
    // The connect tag passes through censor_connect_tag because the log must not hold the tag
    // itself.
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Session details: %s::%s::%s", target.ip_address.c_str(),
               target.port.c_str(), censor_connect_tag(target.connect_tag).c_str());
    // Only the ticket's length is logged, never its data; without a ticket there is no second
    // line.
    if (ticket.present)
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Session details: gateway-ticket present, %zu characters",
                   ticket.data.size());
}

std::string session_title(const std::string& username, const std::string& poolname)
{
    // The separator depends on the user name alone: "user1" and "PoolA" give "user1 :: PoolA", an
    // empty name gives "PoolA", and "user1" with an empty pool gives "user1 :: ".
    std::string title = username;
    if (!title.empty())
        title += " :: ";
    return title + poolname;
}

}  // namespace

bool show_saved_connections(const std::string& ui_type, const std::string& server_address,
                            const std::string& domain, const std::string& username, const std::string& desktop)
{
    // One filled text is enough to skip the page, so a domain given alone already returns false.
    // The password is not considered.
    return ui_type == "qml" && server_address.empty() && domain.empty() && username.empty() && desktop.empty();
}

PreSessionOptions build_pre_session_options(const ClientOptions& options, const SignInChoices& choices,
                                            const std::string& server_address, const std::string& password,
                                            const std::string& desktop, bool windowed)
{
    // Either option turns on both OAuth fields of the record.
    const bool oauth = options.enable_oauth || options.emulate_oauth;
    PreSessionOptions record;
    // Server address, password and desktop come from the parameters, while user name and domain
    // are read from the options. The saved-connections test further down must see the same values
    // as the record, so it gets the same mix.
    record.initSecurityMode(static_cast<Security::Modes>(choices.security_mode))
        .initUseSmartCard(options.use_smartcard)
        .initIsDirectConnection(options.is_direct_connection())
        .initSmartCardPin(options.sc_pin)
        .initServerUrl(server_address)
        .initUserName(options.username)
        .initPassWord(password)
        .initDomain(options.domain)
        .initDesktopName(desktop)
        .initLanguage(choices.language)
        .initShowSavedConnections(
            show_saved_connections(choices.ui_type, server_address, options.domain, options.username, desktop))
        .initAcceptDisclaimer(options.accept_disclaimer)
        .initBrokerVersion(options.broker_version)
        .initEmulateOauth(oauth)
        .initOauthEnabled(oauth)
        .initViewWindowed(windowed);
    return record;
}

SessionDetails take_session_details(IPreSessionController& controller)
{
    SessionDetails details;
    // The controller fills the four fields by reference, so this call has to come before the
    // logging, which reads two of them.
    controller.get_session_details(details.target, details.alt_targets, details.ticket, details.usb_permitted);
    log_session_details(details.target, details.ticket);
    details.title = session_title(controller.get_username(), controller.get_poolname());
    return details;
}

InSessionWindowOptions in_session_window_options(const ClientOptions& options, bool windowed,
                                                 const std::string& title)
{
    InSessionWindowOptions windows;
    windows.windowed = windowed;
    windows.window_count = options.num_windows;
    windows.title = title;
    // The option suppresses the dialogs while the field shows them, hence the negation.
    windows.show_disconnect_dialogs = !options.suppress_disconnect_dialog;
    windows.test_reconnection = options.test_reconnection;
    return windows;
}

InSessionOutcome run_in_session_phase(const InSessionManagerFactory& make_in_session,
                                      const InSessionResources& resources, PervasiveSessionData& data,
                                      const ClientOptions& options, const InSessionWindowOptions& windows,
                                      SessionRecords& records, bool brokered, bool usb_permitted)
{
    // The calls up to initialize configure the manager before runSession, which blocks until the
    // session is over.
    std::unique_ptr<IInSessionManager> manager = make_in_session(resources, data, windows);
    manager->scheduleDisconnect(options.terminate_after);
    if (options.no_cursor_warp)
        manager->suppressCursorWarp();
    if (options.allow_focus_stealing)
        manager->allowFocusStealing();
    if (options.send_rel_mouse_on_mmb)
        manager->sendRelativeMouseOnMMB();
    manager->initialize(options.usb_wblist, options.disable_usb);
    // A session signed in with a card ends when the card leaves, unless the
    // broker said otherwise. The watch ends before the manager goes.
    std::unique_ptr<SmartcardRemovalMonitor> card_watch;
    // Shared ownership keeps the flag valid for the monitor's callback for as long as any copy of
    // that callback exists.
    auto card_removed = std::make_shared<std::atomic<bool>>(false);
    if (data.smartcard_token && data.end_session_on_card_removal)
    {
        IInSessionManager* session = manager.get();
        // The callback holds a plain pointer to the manager. The monitor is declared after the
        // manager, so it is also destroyed first if runSession throws.
        card_watch = std::make_unique<SmartcardRemovalMonitor>(data.smartcard_token, [session, card_removed] {
            card_removed->store(true);
            session->smartcardRemoved();
        });
    }
    // A token from the sign-in counts as smart card use even when the command line did not ask for
    // it.
    manager->runSession(records.target(), records.alt_targets(), records.ticket(), options.log_level,
                        options.use_smartcard || data.smartcard_token != nullptr, brokered, usb_permitted);
    // Stopping the watch first means the flag is read, and the token released, only after the
    // monitor is gone.
    card_watch.reset();
    data.session_ended_by_card_removal = card_removed->load();
    // Token and removal rule belong to this session only; left in place, they would start a card
    // watch for the next session too.
    data.smartcard_token.reset();
    data.end_session_on_card_removal = false;
    InSessionOutcome outcome;
    // The outcome must be read here, because the manager is deleted on return.
    outcome.application_closing = manager->isApplicationClosing();
    outcome.disconnect_cause = manager->getDisconnectCause();
    return outcome;
}
