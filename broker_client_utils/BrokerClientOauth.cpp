#include "broker_client_utils/BrokerClientOauth.h"

namespace BrokerClientOauth {

int authenticate_via_oauth_code(const std::string& /*code*/, std::string& /*token*/)
{
    return 4;
}

}  // namespace BrokerClientOauth
