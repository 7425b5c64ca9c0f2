#pragma once

#include <functional>
#include <string>

// How the connection-manager client describes the local machine to the
// broker. The default uses the system's interfaces, clock and time zone;
// tests hand in fixed values.
struct LocalIdentity {
    // MAC address of the interface holding this local IP address.
    std::function<std::string(const std::string& local_ip)> mac_address;
    // Client log identifier made from the MAC address.
    std::function<std::string(const std::string& mac)> client_log_id;
    // The local time zone as a Windows zone name.
    std::function<std::string()> windows_time_zone;
};

LocalIdentity default_local_identity();
