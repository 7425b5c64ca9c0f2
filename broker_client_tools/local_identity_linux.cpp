/*
 * Finds the hardware address of the network interface that holds a given local IP address, on
 * Linux. The list comes from getifaddrs; one pass finds the entry whose address matches as text, a
 * second finds the packet-level entry with the same interface name, which carries the MAC.
 * Failures end in the fallback text, which has the same 17-character form as a real MAC, so
 * generate_uuid accepts it too.
 */
#include "broker_client_tools/local_identity.h"

#include "broker_client_utils/broker_log.h"
#include "common/event/include/halv_types.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

const char kFallbackMac[] = "00:00:00:00:00:00";

void log_failure(const char* text)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE, "%s", text);
}

// The address of an IPv4 or IPv6 entry as text; false for other entries.
bool address_text(const ifaddrs* entry, char (&text)[INET6_ADDRSTRLEN])
{
    // getifaddrs may list an interface without an address, so this is checked before the family is
    // read.
    if (entry->ifa_addr == nullptr)
        return false;
    const void* raw = nullptr;
    if (entry->ifa_addr->sa_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    else if (entry->ifa_addr->sa_family == AF_INET6)
        raw = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
    else
        return false;
    return inet_ntop(entry->ifa_addr->sa_family, raw, text, sizeof text) != nullptr;
}

const ifaddrs* link_entry_of(const ifaddrs* interfaces, const char* name)
{
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET &&
            entry->ifa_name != nullptr && std::strcmp(entry->ifa_name, name) == 0)
            return entry;
    }
    return nullptr;
}

} // namespace

std::string find_mac_address_in(const ifaddrs* interfaces, const std::string& local_ip)
{
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        char text[INET6_ADDRSTRLEN] = {};
        // The comparison is between texts, so local_ip must be written as inet_ntop writes it; for
        // IPv6 that is the shortened lower-case form.
        if (!address_text(entry, text) || local_ip != text)
            continue;
        if (entry->ifa_name == nullptr)
            return kFallbackMac;
        const ifaddrs* link = link_entry_of(interfaces, entry->ifa_name);
        if (link == nullptr)
            return kFallbackMac;
        const auto* hardware = reinterpret_cast<const sockaddr_ll*>(link->ifa_addr);
        // The format below prints exactly six bytes; an interface with another address length has
        // no MAC of this form.
        if (hardware->sll_halen != 6) {
            log_failure("get_local_mac_address() Buffer of incorrect size on MAC Address");
            return kFallbackMac;
        }
        const unsigned char* b = hardware->sll_addr;
        // Six pairs of digits and five colons make 17 characters, plus the NUL.
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3],
                      b[4], b[5]);
        return mac;
    }
    return kFallbackMac;
}

std::string get_local_mac_address(std::string local_ip)
{
    if (local_ip == "127.0.0.1") {
        log_failure("get_local_mac_address() received loopback ip address, returning fallback ");
        return kFallbackMac;
    }
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        log_failure("get_local_mac_address() getifaddrs failed, returning fallback");
        return kFallbackMac;
    }
    // The result is a string of its own, so the list can be freed before it is returned.
    std::string mac = find_mac_address_in(interfaces, local_ip);
    freeifaddrs(interfaces);
    return mac;
}
