#include "broker_vorix_client/LocalIdentity.h"

LocalIdentity default_local_identity()
{
    LocalIdentity identity;
    identity.mac_address = [](const std::string&) { return std::string("00:00:00:00:00:00"); };
    identity.client_log_id = [](const std::string&) { return std::string(); };
    identity.windows_time_zone = [] { return std::string(); };
    return identity;
}
