#pragma once

#include <string>

namespace BrokerClientOauth {

// Placeholder for exchanging an authorisation code for a token: returns 4 and
// leaves `token` untouched.
int authenticate_via_oauth_code(const std::string& code, std::string& token);

}  // namespace BrokerClientOauth
