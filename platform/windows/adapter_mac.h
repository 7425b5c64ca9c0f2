// The MAC address search over the system's adapter list, apart from the
// system call, so that it can be run over a list built by hand.
#pragma once

#include <winsock2.h>
#include <iphlpapi.h>

#include <string>

// The hardware address of the first adapter holding `local_ip` among its IP
// addresses, as "AA:BB:..." ("" for an empty address); the fallback
// "00:00:00:00:00:00", with a log line, when none holds it or its address
// is longer than an adapter address can be.
std::string find_mac_address_in_adapters(const IP_ADAPTER_INFO* adapters, const std::string& local_ip);
