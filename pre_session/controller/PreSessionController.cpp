#include "pre_session/controller/PreSessionController.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "pre_session/controller/IBrokerProbe.h"
#include "pre_session/controller/PreSessionLog.h"
#include "pre_session/controller/PreSessionMachine.h"
#include "pre_session/controller/PreSessionStates.h"
#include "pre_session/view/PreSessionView.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/View.h"

namespace {

std::string readable_type_name(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    return name;
}

}  // namespace

PreSessionController::PreSessionController(PervasiveSessionData& data, bool /*use_state_machine*/,
                                           PreSessionDependencies dependencies)
    : m_data(data),
      m_dependencies(std::move(dependencies)),
      m_pre_session_view(data.view ? data.view->get_the_presession_view() : nullptr),
      m_settings(std::make_shared<SettingsManager>()),
      m_machine(std::make_unique<PreSessionMachine>(*this, data))
{
    if (!m_dependencies.sleep)
        m_dependencies.sleep = real_run_loop_sleeper();
    if (!m_dependencies.clock)
        m_dependencies.clock = real_run_loop_clock();
}

PreSessionController::~PreSessionController()
{
    if (m_data.view && m_pre_session_view)
        m_data.view->release_the_presession_view(*m_pre_session_view);
    presession_log(3, 0, "~PreSessionController()");
    // States still active reach the view and this controller as they go.
    m_machine.reset();
}

int PreSessionController::set_up_session(const PreSessionOptions& options)
{
    if (!m_pre_session_view)
    {
        presession_log(0, kPreSessionLogFailure, "No sign-in view to run the sign-in phase in");
        m_connection_result = RESULT_NO_SESSION;
        return m_connection_result;
    }
    m_machine->setConnectionType(options.direct_connection ? BrokerTypeValues::BROKER_HARDHOST
                                                           : BrokerTypeValues::BROKER_UNKNOWN);
    if (m_data.disconnect_reason != 0)
        presession_log(2, 0, "Restarting in-session after disconnecting reason=%d", m_data.disconnect_reason);
    presession_log(2, 0, "Initiating state machine");
    m_machine->initialize(options);
    m_machine->initiate();
    log_machine_outcome();

    if (!m_machine->is_session_established())
        m_connection_result = RESULT_NO_SESSION;
    else if (m_machine->getConnectionType() == BrokerTypeValues::BROKER_HARDHOST)
        m_connection_result = RESULT_DIRECT_HOST_SESSION;
    else
        m_connection_result = RESULT_BROKER_SESSION;
    return m_connection_result;
}

void PreSessionController::log_machine_outcome()
{
    if (m_machine->terminated())
    {
        presession_log(2, 0, "State machine has terminated");
        return;
    }
    std::string states;
    for (auto it = m_machine->state_begin(); it != m_machine->state_end(); ++it)
        states += " " + readable_type_name(typeid(*it));
    presession_log(2, 0, "State machine is currently in the following state(s):%s.", states.c_str());
}

bool PreSessionController::get_session_details(ConnectionBrokerClient::Target& target,
                                               ConnectionBrokerClient::AltTargets& alt_targets,
                                               ConnectionBrokerClient::GatewayTicket& ticket,
                                               bool& usb_permitted) const
{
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
    return m_pre_session_view && m_pre_session_view->isViewClosingApplication();
}

void PreSessionController::set_session_details(const ConnectionBrokerClient::DesktopConnectionResult& result,
                                               const std::string& user, const std::string& pool)
{
    m_desktop_result = result;
    m_user_name = user;
    m_pool_name = pool;
    m_details_present = true;
}

void PreSessionController::set_connection_broker_client(std::shared_ptr<ConnectionBrokerClient> client)
{
    m_client = std::move(client);
}

void PreSessionController::reset_connection_broker_client()
{
    m_client.reset();
}

void PreSessionController::query_broker_handler(BROKER_TYPE type)
{
    m_detected_type = type;
    m_done = true;
}

bool PreSessionController::do_run_loop(Interaction& interaction, iUpdate* extra)
{
    StatusInteraction* status = m_pre_session_view->get_status_interaction();
    if (status && status->isFinished() && status->result_interaction() == Interaction::RESULT_CANCEL)
        return true;

    iUpdate* polled[] = {m_pre_session_view, m_client.get(), extra};
    interaction.setFinished(false);
    for (;;)
    {
        for (iUpdate* object : polled)
            if (object)
                object->update();
        if (interaction.isFinished() || m_done)
            break;
        // The network first: the view's own wait (its user) may take the whole pause.
        iUpdate* waiting_order[] = {extra, m_client.get(), m_pre_session_view};
        pause_after_pass(waiting_order, 3, m_dependencies.clock, m_dependencies.sleep);
    }
    return interaction.isFinished() && interaction.result_interaction() == Interaction::RESULT_CANCEL;
}

std::shared_ptr<ConnectionBrokerClient> PreSessionController::connectionBrokerClientFactory(std::string& url,
                                                                                          BROKER_TYPE type)
{
    presession_log(2, 0, "ENTRY: %s",
                   "ConnectionBrokerClient *PreSessionController::connectionBrokerClientFactory(std::string &, "
                   "QueryBrokerClient::BROKER_TYPE)");
    StatusInteraction* status = m_pre_session_view->get_status_interaction();
    if (status)
        m_pre_session_view->show(status);

    // A probe must never act on an answer it did not get: neither the kind
    // found at an earlier address nor a cancel left on the status page.
    m_detected_type = BrokerTypeValues::BROKER_UNKNOWN;
    if (status)
        status->setFinished(false);
    // Cleared before the probe starts, so that an answer given at once is
    // not lost.
    m_done = false;

    std::shared_ptr<IBrokerProbe> probe =
        m_dependencies.make_probe ? m_dependencies.make_probe(url, type) : std::shared_ptr<IBrokerProbe>();
    if (probe)
    {
        std::shared_ptr<PreSessionController> self = shared_from_this();
        probe->get_broker_type([self](BROKER_TYPE found) { self->query_broker_handler(found); });
        if (status)
            do_run_loop(*status, probe.get());
        probe->disconnect_from_broker();
        probe.reset();
    }

    std::shared_ptr<ConnectionBrokerClient> client = make_client_for(m_detected_type);
    if (!client)
        presession_log(1, kPreSessionLogFailure, "No ConnectionBrokerClient client instantiated!");
    return client;
}

std::shared_ptr<ConnectionBrokerClient> PreSessionController::make_client_for(BROKER_TYPE type)
{
    struct Kind
    {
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
        if (!((*m_settings).*kind.enabled)())
        {
            presession_log(1, kPreSessionLogFailure, "%s", kind.unsupported);
            return nullptr;
        }
        presession_log(2, 0, "%s", kind.instantiating);
        return m_dependencies.make_client ? m_dependencies.make_client(type) : nullptr;
    }
    presession_log(2, 0, "Unknown broker type");
    return nullptr;
}
