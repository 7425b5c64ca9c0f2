/*
 * Turns version facts into a readable description by fixed rules, with no system calls. The
 * version numbers and flags select a base name, and a table lookup may add an edition. The service
 * pack and the raw numbers follow, so a version without a name of its own can still be identified.
 */
#include "windows_version.h"

#include <cstdio>

namespace halv_event_internal {

namespace {

struct Edition {
    uint32_t product;
    const char* name;
};

// Searched from the top by product number. The numbers have gaps, and an unlisted one simply
// yields no edition.
const Edition kEditions[] = {
    {1, "Ultimate Edition"},
    {2, "Home Basic Edition"},
    {3, "Home Premium Edition"},
    {4, "Enterprise Edition"},
    {6, "Business Edition"},
    {7, "Standard Edition"},
    {8, "Datacenter Edition"},
    {9, "Small Business Server"},
    {10, "Enterprise Edition"},
    {11, "Starter Edition"},
    {12, "Datacenter Edition (core installation)"},
    {13, "Standard Edition (core installation)"},
    {14, "Enterprise Edition (core installation)"},
    {15, "Enterprise Edition for Itanium-based Systems"},
    {17, "Web Server Edition"},
    {18, "Cluster Server Edition"},
    {25, "Small Business Server Premium Edition"},
    {48, "Professional"},
};

const char* edition_name(const WindowsVersionFacts& facts) {
    // Edition numbers apply from major version 6 on. For older systems the name itself carries the
    // variant, as in the XP cases below.
    if (facts.major <= 5 || !facts.product_known) return nullptr;
    for (const Edition& edition : kEditions)
        if (edition.product == facts.product) return edition.name;
    return nullptr;
}

}  // namespace

// Versions are matched exactly on major and minor, so 10.0 reaches the final return and is
// reported as unknown, as is 6.2 on a server.
const char* windows_version_name(const WindowsVersionFacts& facts) {
    const uint32_t major = facts.major, minor = facts.minor;
    const bool workstation = facts.workstation;
    if (major == 6 && minor == 2) return workstation ? "Windows 8" : "Unknown version of Windows";
    if (major == 6 && minor == 1) return workstation ? "Windows 7" : "Windows Server 2008 R2";
    if (major == 6 && minor == 0) return workstation ? "Windows Vista" : "Windows Server 2008";
    if (major == 5 && minor == 2) return facts.server_r2 ? "Windows Server 2003 R2" : "Windows Server 2003";
    // The first flag that is set wins, so a machine reporting both media center and tablet PC is
    // named as Media Center.
    if (major == 5 && minor == 1) {
        if (facts.media_center) return "Windows XP Media Center Edition";
        if (facts.starter) return "Windows XP Starter Edition";
        if (facts.tablet_pc) return "Windows XP Tablet PC Edition";
        return "Windows XP";
    }
    if (major == 5 && minor == 0) return "Windows 2000";
    return "Unknown version of Windows";
}

// For example, a 6.1 workstation with build 7601, product 48 and "Service Pack 1" gives "Windows 7
// Professional Service Pack 1 (6.1 build 7601)".
std::string windows_version_description(const WindowsVersionFacts& facts) {
    std::string text = windows_version_name(facts);
    if (const char* edition = edition_name(facts)) text += std::string(" ") + edition;
    if (!facts.service_pack.empty()) text += " " + facts.service_pack;
    // Three 32-bit numbers of up to ten digits and the fixed characters need at most 42 bytes with
    // the terminator.
    char numbers[64];
    snprintf(numbers, sizeof numbers, " (%u.%u build %u)", static_cast<unsigned>(facts.major),
             static_cast<unsigned>(facts.minor), static_cast<unsigned>(facts.build));
    return text + numbers;
}

}  // namespace halv_event_internal
