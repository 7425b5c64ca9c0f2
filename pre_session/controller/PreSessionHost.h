#pragma once

#include <memory>
#include <string>

#include "broker_client_tools/BrokerType.h"
#include "broker_client_tools/ConnectionBrokerClient.h"

class PreSessionController;
class PreSessionView;
class SettingsManager;
struct PreSessionDependencies;

// What the states of the sign-in machine need of the phase around them. The
// controller hosts the machine; a test may host it on a fake instead.
class PreSessionHost
{
public:
    using BROKER_TYPE = BrokerTypeValues::BROKER_TYPE;

    virtual ~PreSessionHost() = default;

    // The view the pages are shown in; null when there is none.
    virtual PreSessionView* pre_session_view() const = 0;
    // Whether that view is closing the application.
    virtual bool isViewClosingApplication() const = 0;
    // The settings store of the phase.
    virtual std::weak_ptr<SettingsManager> settingsManager() const = 0;
    // The probe and client makers, the name resolver and the sleeper.
    virtual const PreSessionDependencies& dependencies() const = 0;

    // The broker client the states talk to.
    virtual std::shared_ptr<ConnectionBrokerClient> get_connection_broker_client() const = 0;
    virtual void set_connection_broker_client(std::shared_ptr<ConnectionBrokerClient> client) = 0;
    virtual void reset_connection_broker_client() = 0;

    // After probing: the client of the kind found when that kind is switched
    // on in the settings; null otherwise.
    virtual std::shared_ptr<ConnectionBrokerClient> make_client_for(BROKER_TYPE type) = 0;

    // The session details the sign-in ends with.
    virtual void set_session_details(const ConnectionBrokerClient::DesktopConnectionResult& result,
                                     const std::string& user, const std::string& pool) = 0;

    // The controller the address page is made for (null when there is none).
    virtual PreSessionController* page_controller() = 0;
};
