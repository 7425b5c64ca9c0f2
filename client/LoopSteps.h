#pragma once

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "in_session/controller/IInSessionManager.h"
#include "client/SessionRecords.h"
#include "pre_session/controller/IPreSessionController.h"
#include "pre_session/controller/PreSessionOptions.h"

#include <string>

struct ClientOptions;
class PervasiveSessionData;

// Start-up choices every sign-in of the run shares.
struct SignInChoices
{
    int security_mode = 1;
    std::string language;
    std::string ui_type;
};

// The saved-connections page opens only in the QML view and only when the
// command line named nothing to sign in to.
bool show_saved_connections(const std::string& ui_type, const std::string& server_address,
                            const std::string& domain, const std::string& username, const std::string& desktop);

// The record handed to one sign-in. The texts that the loop empties between
// sessions come from the caller, not from the command line.
PreSessionOptions build_pre_session_options(const ClientOptions& options, const SignInChoices& choices,
                                            const std::string& server_address, const std::string& password,
                                            const std::string& desktop, bool windowed);

// What a successful sign-in produced for the session phase.
struct SessionDetails
{
    ConnectionBrokerClient::Target target;
    ConnectionBrokerClient::AltTargets alt_targets;
    ConnectionBrokerClient::GatewayTicket ticket;
    bool usb_permitted = false;
    // "user :: pool", or the pool alone without a user name.
    std::string title;
};

// Reads the details from the controller and logs them with secrets hidden:
// the connect tag only as its first characters and length, the gateway ticket
// only as its length.
SessionDetails take_session_details(IPreSessionController& controller);

// How an in-session phase ended.
struct InSessionOutcome
{
    bool application_closing = false;
    int disconnect_cause = 0;
};

// Window choices of the next in-session phase.
InSessionWindowOptions in_session_window_options(const ClientOptions& options, bool windowed,
                                                 const std::string& title);

// Makes an in-session manager, configures it from the command line, runs the
// session with the filled records and deletes the manager again.
InSessionOutcome run_in_session_phase(const InSessionManagerFactory& make_in_session,
                                      const InSessionResources& resources, PervasiveSessionData& data,
                                      const ClientOptions& options, const InSessionWindowOptions& windows,
                                      SessionRecords& records, bool brokered, bool usb_permitted);
