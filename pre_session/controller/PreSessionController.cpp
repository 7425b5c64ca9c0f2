/*
 * Runs one sign-in phase by driving a PreSessionMachine and turns its final condition into a
 * result for the session loop. set_up_session prepares and initiates the machine, then passes the
 * smart card on to the shared session data or closes it. While the machine runs, its client can be
 * made through the factory methods here, and the session details are stored through
 * set_session_details. The getters read those details, the machine and the view afterwards.
 */
#include "pre_session/controller/PreSessionController.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "pre_session/controller/PreSessionMachine.h"
#include "pre_session/controller/PreSessionStates.h"
#include "pre_session/controller/ProbeUrlState.h"
#include "pre_session/view/PreSessionView.h"
#include "session_base/log/ClientLog.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/View.h"

namespace {

// Turns a mangled type name into a readable one for the log. If demangling fails, the raw name is
// used. The buffer comes from malloc, hence free, which also accepts the null of a failed call.
std::string readable_type_name(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    return name;
}

}  // namespace

// The machine receives a reference to this controller while the controller is still being
// constructed, and before the defaults below are filled in.
PreSessionController::PreSessionController(PervasiveSessionData& data, bool /*use_state_machine*/,
                                           PreSessionDependencies dependencies)
    : m_data(data),
      m_dependencies(std::move(dependencies)),
      m_pre_session_view(data.view ? data.view->get_the_presession_view() : nullptr),
      m_settings(std::make_shared<SettingsManager>()),
      m_machine(std::make_unique<PreSessionMachine>(*this, data))
{
    // An empty sleep or clock gets the real one, so the run loops can call both without testing
    // them. An empty make_client stays empty and is tested in make_client_for.
    if (!m_dependencies.sleep)
        m_dependencies.sleep = real_run_loop_sleeper();
    if (!m_dependencies.clock)
        m_dependencies.clock = real_run_loop_clock();
}

PreSessionController::~PreSessionController()
{
    if (m_data.view && m_pre_session_view)
        m_data.view->release_the_presession_view(*m_pre_session_view);
    client_log(HALV_EVENT_CAT_BROKER, kLogDebug, HALV_OK, "~PreSessionController()");
    // States still active reach the view and this controller as they go.
    m_machine.reset();
}

int PreSessionController::set_up_session(const PreSessionOptions& options)
{
    if (!m_pre_session_view)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_ERR_FAILURE, "No sign-in view to run the sign-in phase in");
        m_connection_result = RESULT_NO_SESSION;
        return m_connection_result;
    }
    // Only a direct connection has its type fixed in advance; otherwise it starts as unknown. The
    // type is read again below to tell the two kinds of session apart.
    m_machine->setConnectionType(options.direct_connection ? BrokerTypeValues::BROKER_HARDHOST
                                                           : BrokerTypeValues::BROKER_UNKNOWN);
    if (m_data.disconnect_reason != 0)
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Restarting in-session after disconnecting reason=%d", m_data.disconnect_reason);
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Initiating state machine");
    // The options must be in place before initiate, which enters the initial states and so runs
    // their constructors.
    m_machine->initialize(options);
    m_machine->initiate();
    log_machine_outcome();
    hand_over_smartcard();

    // An established session is the first condition: a direct connection that was given up still
    // yields RESULT_NO_SESSION, although its type is BROKER_HARDHOST.
    if (!m_machine->is_session_established())
        m_connection_result = RESULT_NO_SESSION;
    else if (m_machine->getConnectionType() == BrokerTypeValues::BROKER_HARDHOST)
        m_connection_result = RESULT_DIRECT_HOST_SESSION;
    else
        m_connection_result = RESULT_BROKER_SESSION;
    return m_connection_result;
}

// The sign-in's watch of the card ends with it. A session signed in with the
// card gets the card, to end when the card leaves unless the broker said not to.
void PreSessionController::hand_over_smartcard()
{
    // The watch is dropped first, and then take_smartcard_removed is called with its result
    // ignored, because the sign-in no longer reacts to a removal.
    m_data.smartcard_monitor.reset();
    PreSessionRunLoop::take_smartcard_removed();
    const SmartcardSignIn& card = m_machine->smartcard();
    if (m_machine->is_session_established() && card.ready())
    {
        // The session data gets the token before forget is called on the sign-in's card below. The
        // card is not closed on this path, as the session goes on using it.
        m_data.smartcard_token = card.token();
        m_data.end_session_on_card_removal = !m_machine->card_monitoring_off();
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "The session %s when the smart card is removed",
                   m_data.end_session_on_card_removal ? "ends" : "goes on");
    }
    else
    {
        // Token and flag are reset as well, so that nothing from an earlier session remains in the
        // shared data when this sign-in failed or used no card.
        m_data.smartcard_token.reset();
        m_data.end_session_on_card_removal = false;
        m_machine->smartcard().close();
    }
    m_machine->smartcard().forget();
}

void PreSessionController::log_machine_outcome()
{
    // A terminated machine has no active states left to list.
    if (m_machine->terminated())
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "State machine has terminated");
        return;
    }
    std::string states;
    // The iterator visits the innermost active states. typeid on the reference gives the actual
    // class of each, and every name brings its own leading space, so a machine resting in
    // ChoosingVm is logged as ": ChoosingVm."
    for (auto it = m_machine->state_begin(); it != m_machine->state_end(); ++it) {
        const auto& state = *it;
        states += " " + readable_type_name(typeid(state));
    }
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "State machine is currently in the following state(s):%s.", states.c_str());
}

bool PreSessionController::get_session_details(ConnectionBrokerClient::Target& target,
                                               ConnectionBrokerClient::AltTargets& alt_targets,
                                               ConnectionBrokerClient::GatewayTicket& ticket,
                                               bool& usb_permitted) const
{
    // Until set_session_details has run, the arguments stay untouched.
    if (!m_details_present)
        return false;
    target = m_desktop_result.target;
    alt_targets = m_desktop_result.alt_targets;
    ticket = m_desktop_result.gateway_ticket;
    usb_permitted = m_desktop_result.usb_enabled;
    return true;
}

bool PreSessionController::get_viewmode() const
{
    return m_machine->getViewWindowed();
}

bool PreSessionController::isViewClosingApplication() const
{
    // Without a view the answer is false, not an error.
    return m_pre_session_view && m_pre_session_view->isViewClosingApplication();
}

void PreSessionController::set_session_details(const ConnectionBrokerClient::DesktopConnectionResult& result,
                                               const std::string& user, const std::string& pool)
{
    // Copies everything, so the caller's result need not outlive the call. A later call replaces
    // the earlier details, and the flag is raised last, once all of them are in place.
    m_desktop_result = result;
    m_user_name = user;
    m_pool_name = pool;
    m_details_present = true;
}

void PreSessionController::set_connection_broker_client(std::shared_ptr<ConnectionBrokerClient> client)
{
    // Drops this controller's share of any earlier client; that client lives on while others still
    // hold it.
    m_client = std::move(client);
}

void PreSessionController::reset_connection_broker_client()
{
    m_client.reset();
}

// The url is passed on by non-const reference, so a caller should not count on it being unchanged
// afterwards.
std::shared_ptr<ConnectionBrokerClient> PreSessionController::connectionBrokerClientFactory(std::string& url,
                                                                                          BROKER_TYPE type)
{
    return probe_for_client(*this, url, type);
}

// Finds the row for the type, checks its setting and then asks the injected factory. Null comes
// back for a type without a row, for a kind that is switched off and when no factory was supplied,
// so callers must test the result.
std::shared_ptr<ConnectionBrokerClient> PreSessionController::make_client_for(BROKER_TYPE type)
{
    struct Kind
    {
        // A new broker kind needs a row here with its type, the settings check that permits it and
        // its two log texts.
        BROKER_TYPE type;
        bool (SettingsManager::*enabled)() const;
        const char* instantiating;
        const char* unsupported;
    };
    static const Kind kinds[] = {
        {BrokerTypeValues::BROKER_VORIX, &SettingsManager::vorix_connection_manager_enabled,
         "Instantiating VorixBrokerClient", "Error: connecting to a Vorix Broker is unsupported"},
        {BrokerTypeValues::BROKER_KELM, &SettingsManager::zembra_kelm_enabled, "Instantiating KelmBrokerClient",
         "Error: connecting to a Zembra Kelm Broker is unsupported"},
        {BrokerTypeValues::BROKER_HARDHOST, &SettingsManager::hardhost_connection_enabled,
         "Instantiating HardHostBrokerClient", "Error: connecting to a hard host is unsupported"},
    };
    for (const Kind& kind : kinds)
    {
        if (kind.type != type)
            continue;
        // Calls the settings check through the row's member pointer. For BROKER_HARDHOST the first
        // two rows are skipped and hardhost_connection_enabled decides; if it returns false, the
        // unsupported text is logged and no client is made.
        if (!((*m_settings).*kind.enabled)())
        {
            client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "%s", kind.unsupported);
            return nullptr;
        }
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s", kind.instantiating);
        return m_dependencies.make_client ? m_dependencies.make_client(type) : nullptr;
    }
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Unknown broker type");
    return nullptr;
}
