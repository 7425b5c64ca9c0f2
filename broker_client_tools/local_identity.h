#pragma once

#include <ctime>
#include <string>

struct ifaddrs;

// The MAC address of the interface holding `local_ip` (the local end of the
// broker connection), as "AA:BB:CC:DD:EE:FF"; "00:00:00:00:00:00" when it
// cannot be found.
std::string get_local_mac_address(std::string local_ip);

// The same search over a given interface list (getifaddrs' layout).
std::string find_mac_address_in(const ifaddrs* interfaces, const std::string& local_ip);

// A time-based identifier in the 8-4-4-4-12 form whose last group is the MAC
// address without colons; empty when the MAC text is too short. Two calls in
// the same second give the same identifier.
std::string generate_uuid(std::string mac);

// As generate_uuid, at the given time (seconds since the epoch).
std::string generate_uuid_at(const std::string& mac, std::time_t now);
