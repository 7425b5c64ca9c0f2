// The Windows version description from the facts the system gives.
#include <gtest/gtest.h>

#include "windows_version.h"

namespace {

using halv_event_internal::windows_version_description;
using halv_event_internal::WindowsVersionFacts;

// The initialiser clears the remaining facts, so a case starts with no edition flags, no known
// product and no service pack. The build is fixed at 1000 and appears in each expected text.
WindowsVersionFacts facts(uint32_t major, uint32_t minor, bool workstation) {
    WindowsVersionFacts f{};
    f.major = major;
    f.minor = minor;
    f.build = 1000;
    f.workstation = workstation;
    return f;
}

TEST(WindowsVersion, DescriptionFromTheFacts) {
    // Takes the facts by value and returns the changed copy, so a case can state just what differs
    // from the plain version. The auto parameter accepts a different lambda in each case.
    auto with = [](WindowsVersionFacts f, auto change) {
        change(f);
        return f;
    };
    // Neighbouring cases differ in few facts, to show which one decides. Version 6.2 has a name
    // for a workstation only, so the server falls back to the unknown text. With several XP flags
    // set, media center wins over starter, and starter over tablet. Product 1 gives "Ultimate
    // Edition" on 6.1, but is ignored when product_known is false or the major version is 5. The
    // unlisted product 99 leaves the plain name. A service pack stands after the edition and
    // before the bracket.
    struct Case {
        WindowsVersionFacts facts;
        const char* expected;
    } cases[] = {
        {facts(6, 2, true), "Windows 8 (6.2 build 1000)"},
        {facts(6, 2, false), "Unknown version of Windows (6.2 build 1000)"},
        {facts(6, 1, true), "Windows 7 (6.1 build 1000)"},
        {facts(6, 1, false), "Windows Server 2008 R2 (6.1 build 1000)"},
        {facts(6, 0, true), "Windows Vista (6.0 build 1000)"},
        {facts(6, 0, false), "Windows Server 2008 (6.0 build 1000)"},
        {facts(5, 2, false), "Windows Server 2003 (5.2 build 1000)"},
        {with(facts(5, 2, false), [](auto& f) { f.server_r2 = true; }), "Windows Server 2003 R2 (5.2 build 1000)"},
        {facts(5, 1, true), "Windows XP (5.1 build 1000)"},
        {with(facts(5, 1, true), [](auto& f) { f.media_center = f.starter = f.tablet_pc = true; }),
         "Windows XP Media Center Edition (5.1 build 1000)"},
        {with(facts(5, 1, true), [](auto& f) { f.starter = f.tablet_pc = true; }),
         "Windows XP Starter Edition (5.1 build 1000)"},
        {with(facts(5, 1, true), [](auto& f) { f.tablet_pc = true; }), "Windows XP Tablet PC Edition (5.1 build 1000)"},
        {facts(5, 0, true), "Windows 2000 (5.0 build 1000)"},
        {facts(10, 0, true), "Unknown version of Windows (10.0 build 1000)"},
        // Editions come with major versions above 5 only, and only known ones.
        {with(facts(6, 1, true), [](auto& f) { f.product_known = true, f.product = 48; }),
         "Windows 7 Professional (6.1 build 1000)"},
        {with(facts(6, 1, false), [](auto& f) { f.product_known = true, f.product = 12; }),
         "Windows Server 2008 R2 Datacenter Edition (core installation) (6.1 build 1000)"},
        {with(facts(6, 1, true), [](auto& f) { f.product_known = true, f.product = 99; }),
         "Windows 7 (6.1 build 1000)"},
        {with(facts(6, 1, true), [](auto& f) { f.product_known = false, f.product = 1; }),
         "Windows 7 (6.1 build 1000)"},
        {with(facts(5, 1, true), [](auto& f) { f.product_known = true, f.product = 1; }),
         "Windows XP (5.1 build 1000)"},
        {with(facts(6, 1, true), [](auto& f) { f.product_known = true, f.product = 1, f.service_pack = "Service Pack 1"; }),
         "Windows 7 Ultimate Edition Service Pack 1 (6.1 build 1000)"},
    };
    // Expectations do not stop the loop, so one run reports each case that differs.
    for (const Case& c : cases) EXPECT_EQ(c.expected, windows_version_description(c.facts));
}

}  // namespace
