#pragma once

#include <memory>
#include <string>

#include "broker_client_tools/BrokerType.h"
#include "broker_client_tools/ConnectionBrokerClient.h"
#include "pre_session/controller/IPreSessionController.h"
#include "pre_session/controller/PreSessionDependencies.h"

class Interaction;
class PervasiveSessionData;
class PreSessionMachine;
class PreSessionView;
class SettingsManager;

// One sign-in phase: owns the state machine, the settings store of the phase,
// the current broker client and the broker-type probe, runs the phase in
// set_up_session and keeps the session details for the session loop.
// Must be owned by a shared pointer (the probe's completion holds one).
class PreSessionController : public IPreSessionController,
                             public std::enable_shared_from_this<PreSessionController>
{
public:
    using BROKER_TYPE = BrokerTypeValues::BROKER_TYPE;

    PreSessionController(PervasiveSessionData& data, bool use_state_machine, PreSessionDependencies dependencies);
    ~PreSessionController() override;

    int set_up_session(const PreSessionOptions& options) override;
    int getConnectionResult() const override { return m_connection_result; }
    bool get_session_details(ConnectionBrokerClient::Target& target, ConnectionBrokerClient::AltTargets& alt_targets,
                             ConnectionBrokerClient::GatewayTicket& ticket, bool& usb_permitted) const override;
    std::string get_username() const override { return m_user_name; }
    std::string get_poolname() const override { return m_pool_name; }
    bool get_viewmode() const override;
    bool isViewClosingApplication() const override;

    // Probes the address and makes the client of the kind found when that
    // kind is switched on in the settings; null otherwise.
    std::shared_ptr<ConnectionBrokerClient> connectionBrokerClientFactory(std::string& url, BROKER_TYPE type);
    void query_broker_handler(BROKER_TYPE type);
    // The controller's own wait while the probe runs, until the probe has
    // answered or the page has finished; true when the user cancelled.
    bool do_run_loop(Interaction& interaction, iUpdate* extra);

    void set_session_details(const ConnectionBrokerClient::DesktopConnectionResult& result, const std::string& user,
                             const std::string& pool);

    std::weak_ptr<SettingsManager> settingsManager() const { return m_settings; }
    PreSessionView* pre_session_view() const { return m_pre_session_view; }
    const PreSessionDependencies& dependencies() const { return m_dependencies; }
    PreSessionMachine& machine() { return *m_machine; }

    void set_connection_broker_client(std::shared_ptr<ConnectionBrokerClient> client);
    void reset_connection_broker_client();
    std::shared_ptr<ConnectionBrokerClient> get_connection_broker_client() const { return m_client; }

private:
    std::shared_ptr<ConnectionBrokerClient> make_client_for(BROKER_TYPE type);
    void log_machine_outcome();

    PervasiveSessionData& m_data;
    PreSessionDependencies m_dependencies;
    std::shared_ptr<ConnectionBrokerClient> m_client;
    PreSessionView* m_pre_session_view = nullptr;
    std::shared_ptr<SettingsManager> m_settings;
    bool m_details_present = false;
    std::string m_user_name;
    std::string m_pool_name;
    bool m_done = false;
    ConnectionBrokerClient::DesktopConnectionResult m_desktop_result;
    BROKER_TYPE m_detected_type = BrokerTypeValues::BROKER_UNKNOWN;
    std::unique_ptr<PreSessionMachine> m_machine;
    int m_connection_result = RESULT_NOT_RUN;
};
