#pragma once

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "broker_client_utils/xml_lookup.h"

#include <string>

// How the Kelm client reads the broker's sign-in replies. Each function
// returns the one report its reply deserves; none keeps any state.
namespace kelm_auth {

struct AuthOutcome {
    BrokerResult broker;
    AuthResult auth;
};

// The screen the broker names below `response` ("authentication" / "screen"),
// as an authentication step. `calling_auth_method` is the screen the client
// answered last: the expired-password screen asked again means the new
// password was refused.
AuthOutcome handle_authentication_screen(const xml_lookup::Node& response, const std::string& calling_auth_method);

// The reply to get-configuration.
AuthOutcome configuration_outcome(const xml_lookup::Node& response);

// The reply to do-submit-authentication. `partial` tells the caller that the
// broker named a next screen (after which the calling method is forgotten).
struct SubmitOutcome {
    AuthOutcome outcome;
    bool partial = false;
};
SubmitOutcome submit_outcome(const xml_lookup::Node& response, const std::string& calling_auth_method);

} // namespace kelm_auth
