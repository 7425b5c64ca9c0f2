// The description of the running Windows version, from facts the caller
// gathers (version numbers, product type, system metrics, product type
// number, service pack). Kept apart from the system calls so that every
// rule can be checked with facts given by hand.
#ifndef HALV_EVENT_WINDOWS_VERSION_H
#define HALV_EVENT_WINDOWS_VERSION_H

#include <cstdint>
#include <string>

namespace halv_event_internal {

struct WindowsVersionFacts {
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    bool workstation;      // product type is a workstation, not a server
    bool server_r2;        // the R2 system metric
    bool media_center;     // the media-center system metric
    bool starter;          // the starter system metric
    bool tablet_pc;        // the tablet-PC system metric
    bool product_known;    // the product type number could be read
    uint32_t product;      // that number
    std::string service_pack;
};

// "Windows 7", "Windows Server 2003 R2", ...; "Unknown version of Windows".
const char* windows_version_name(const WindowsVersionFacts& facts);

// The name, the edition (major versions above 5), the service pack and
// "(major.minor build N)".
std::string windows_version_description(const WindowsVersionFacts& facts);

}  // namespace halv_event_internal

#endif
