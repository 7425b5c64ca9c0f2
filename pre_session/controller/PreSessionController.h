#pragma once

#include <memory>
#include <string>

#include "broker_client_tools/BrokerType.h"
#include "broker_client_tools/ConnectionBrokerClient.h"
#include "pre_session/controller/IPreSessionController.h"
#include "pre_session/controller/PreSessionDependencies.h"
#include "pre_session/controller/PreSessionHost.h"

class PervasiveSessionData;
class PreSessionMachine;
class PreSessionView;
class SettingsManager;

// One sign-in phase: hosts the state machine, owns the settings store of the
// phase and the current broker client, runs the phase in set_up_session and
// keeps the session details for the session loop.
class PreSessionController : public IPreSessionController, public PreSessionHost
{
public:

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

    // Probes the address as the probe state does, and makes the client of the
    // kind found when that kind is switched on in the settings; null otherwise.
    std::shared_ptr<ConnectionBrokerClient> connectionBrokerClientFactory(std::string& url, BROKER_TYPE type);

    // PreSessionHost
    PreSessionView* pre_session_view() const override { return m_pre_session_view; }
    std::weak_ptr<SettingsManager> settingsManager() const override { return m_settings; }
    const PreSessionDependencies& dependencies() const override { return m_dependencies; }
    std::shared_ptr<ConnectionBrokerClient> get_connection_broker_client() const override { return m_client; }
    void set_connection_broker_client(std::shared_ptr<ConnectionBrokerClient> client) override;
    void reset_connection_broker_client() override;
    std::shared_ptr<ConnectionBrokerClient> make_client_for(BROKER_TYPE type) override;
    void set_session_details(const ConnectionBrokerClient::DesktopConnectionResult& result, const std::string& user,
                             const std::string& pool) override;
    PreSessionController* page_controller() override { return this; }

    PreSessionMachine& machine() { return *m_machine; }

private:
    void log_machine_outcome();
    void hand_over_smartcard();

    PervasiveSessionData& m_data;
    PreSessionDependencies m_dependencies;
    std::shared_ptr<ConnectionBrokerClient> m_client;
    PreSessionView* m_pre_session_view = nullptr;
    std::shared_ptr<SettingsManager> m_settings;
    bool m_details_present = false;
    std::string m_user_name;
    std::string m_pool_name;
    ConnectionBrokerClient::DesktopConnectionResult m_desktop_result;
    std::unique_ptr<PreSessionMachine> m_machine;
    int m_connection_result = RESULT_NOT_RUN;
};
