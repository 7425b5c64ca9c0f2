/*
 * Fills each hook with a lambda that forwards to a system helper, so building the identity queries
 * nothing until a hook is called.
 */
#include "broker_vorix_client/LocalIdentity.h"

#include "broker_client_tools/local_identity.h"
#include "broker_client_tools/windows_time_zone.h"

LocalIdentity default_local_identity()
{
    LocalIdentity identity;
    identity.mac_address = [](const std::string& local_ip) { return get_local_mac_address(local_ip); };
    identity.client_log_id = [](const std::string& mac) { return generate_uuid(mac); };
    identity.windows_time_zone = [] { return get_timezone_windows(); };
    return identity;
}
