#pragma once

#include <string>

#include "broker_client_tools/ConnectionBrokerClient.h"

class PreSessionOptions;

// What the session loop needs of one sign-in phase: run it, then read what it
// produced. Made by CreatePreSessionController (PreSessionControllerFactory.h),
// one per iteration of the session loop, released before the session starts.
class IPreSessionController
{
public:
    enum ConnectionResult
    {
        RESULT_NOT_RUN = 0,
        RESULT_NO_SESSION = 1,
        RESULT_BROKER_SESSION = 2,
        RESULT_DIRECT_HOST_SESSION = 3
    };

    virtual ~IPreSessionController() {}

    // Runs the whole sign-in phase on the calling (user-interface) thread and
    // returns when it is over: RESULT_NO_SESSION when the user quit or the
    // phase ended without a desktop connection, RESULT_BROKER_SESSION or
    // RESULT_DIRECT_HOST_SESSION when a session target was obtained.
    virtual int set_up_session(const PreSessionOptions& options) = 0;
    // The last result of set_up_session; RESULT_NOT_RUN before the first.
    virtual int getConnectionResult() const = 0;

    // When a desktop connection was obtained, copies its target, alternate
    // targets, gateway ticket and USB permission and returns true; otherwise
    // returns false and leaves the arguments unchanged.
    virtual bool get_session_details(ConnectionBrokerClient::Target& target,
                                     ConnectionBrokerClient::AltTargets& alt_targets,
                                     ConnectionBrokerClient::GatewayTicket& ticket,
                                     bool& usb_permitted) const = 0;
    // User and desktop (pool) name of the session; empty when there is none.
    virtual std::string get_username() const = 0;
    virtual std::string get_poolname() const = 0;
    // Window mode the user chose for the session: true = windowed.
    virtual bool get_viewmode() const = 0;
    // True once the user has closed the application window.
    virtual bool isViewClosingApplication() const = 0;
};
