/*
 * Tests the making of a time-based identifier from a MAC address and the lookup of the MAC address
 * behind a local IP address. Identifier tests pass a fixed time, so the result can be compared
 * exactly. Lookup tests use the real interfaces of the machine as well as lists built by hand,
 * which cover layouts that the machine may not have. LogCapture is created before the call under
 * test, so that both expected messages and silence can be checked.
 */
#include "broker_client_tools/local_identity.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>

namespace {

const std::time_t k20250615Noon = 1749988800; // 2025-06-15 12:00:00 UTC

TEST(GenerateUuid, BuildsTheTimeGroupsAndAppendsTheMac)
{
    const std::string uuid = generate_uuid_at("00:1A:2b:3C:4D:5E", k20250615Noon);
    ASSERT_EQ(uuid.size(), 36u);
    // The first 19 characters are the three time groups with their dashes. The fourth group fills
    // positions 19 to 22, and of it only the form and the leading digit are checked.
    EXPECT_EQ(uuid.substr(0, 19), "e4696000-f7d4-1ff3-");
    // The colons go but the letter case stays, so "2b" remains lower case between upper-case
    // digits. That is why the digit check below stops at position 23.
    EXPECT_EQ(uuid.substr(23), "-001A2b3C4D5E");
    // Variant bits: the fourth group starts with 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
    for (char c : uuid.substr(0, 23))
        EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'a' && c <= 'f')) << uuid;
}

TEST(GenerateUuid, SameSecondGivesTheSameIdentifier)
{
    const std::string mac = "AA:BB:CC:DD:EE:FF";
    EXPECT_EQ(generate_uuid_at(mac, k20250615Noon), generate_uuid_at(mac, k20250615Noon));
    // The identifier follows from its inputs alone, at a resolution of one second: two calls
    // within the same second cannot be told apart.
    EXPECT_NE(generate_uuid_at(mac, k20250615Noon), generate_uuid_at(mac, k20250615Noon + 1));
}

TEST(GenerateUuid, LeavesTheProcessRandomSequenceAlone)
{
    // The seed is set twice to the same value: first to record what rand() gives, then to check
    // that the call in between neither drew from the process generator nor reseeded it.
    std::srand(1234);
    const int expected_first = std::rand();
    std::srand(1234);
    generate_uuid_at("AA:BB:CC:DD:EE:FF", k20250615Noon);
    EXPECT_EQ(std::rand(), expected_first);
}

TEST(GenerateUuid, ShortMacGivesEmptyTextAndALogLine)
{
    LogCapture log;
    // This MAC has 16 characters, one short of the 17 needed.
    EXPECT_EQ(generate_uuid_at("AA:BB:CC:DD:EE:F", k20250615Noon), "");
    // The whole list is compared, so a second message would fail the test as well as a wrong text.
    EXPECT_EQ(log.detailed(),
              std::vector<std::string>{"S1 C-500 get_version1_uuid(): local_mac AA:BB:CC:DD:EE:F "
                                       "is not sufficient (17 chars required)"});
    EXPECT_FALSE(generate_uuid("AA:BB:CC:DD:EE:FF").empty());
}

TEST(LocalMacAddress, LoopbackGivesTheFallbackWithALogLine)
{
    LogCapture log;
    EXPECT_EQ(get_local_mac_address("127.0.0.1"), "00:00:00:00:00:00");
    EXPECT_EQ(log.detailed(),
              std::vector<std::string>{"S1 C-500 get_local_mac_address() received loopback ip "
                                       "address, returning fallback "});
}

TEST(LocalMacAddress, AddressNoInterfaceHoldsGivesTheFallbackSilently)
{
    LogCapture log;
    // This address is from a range reserved for documentation, so no interface should hold it.
    // Unlike loopback, a plain miss is not logged.
    EXPECT_EQ(get_local_mac_address("203.0.113.77"), "00:00:00:00:00:00");
    EXPECT_TRUE(log.lines().empty());
}

TEST(LocalMacAddress, FindsTheMacOfARealInterface)
{
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    std::string ip, name;
    for (ifaddrs* e = list; e && ip.empty(); e = e->ifa_next) {
        // getifaddrs() may return entries without an address, so the pointer is tested before its
        // family is read.
        if (e->ifa_addr && e->ifa_addr->sa_family == AF_INET && !(e->ifa_flags & IFF_LOOPBACK)) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(e->ifa_addr)->sin_addr, text,
                      sizeof text);
            ip = text;
            name = e->ifa_name;
        }
    }
    // The address and name have been copied into strings by now; the entries must not be used
    // after this.
    freeifaddrs(list);
    std::string expected;
    // The kernel's own file serves as an independent source. If no address was found, the name is
    // empty, nothing is read, and the test is skipped below.
    std::ifstream("/sys/class/net/" + name + "/address") >> expected;
    if (ip.empty() || expected.size() != 17)
        GTEST_SKIP() << "no non-loopback interface with a hardware address here";
    // The file gives lower-case digits, while the function under test returns upper case.
    for (char& c : expected)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(get_local_mac_address(ip), expected);
}

// Builds interface lists laid out as getifaddrs returns them.
class InterfaceList {
public:
    InterfaceList& inet(const char* name, const char* address)
    {
        auto& sa = m_v4.emplace_back();
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, address, &sa.sin_addr);
        return add(name, reinterpret_cast<sockaddr*>(&sa));
    }
    InterfaceList& inet6(const char* name, const char* address)
    {
        auto& sa = m_v6.emplace_back();
        sa.sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &sa.sin6_addr);
        return add(name, reinterpret_cast<sockaddr*>(&sa));
    }
    InterfaceList& link(const char* name, std::vector<unsigned char> hardware)
    {
        auto& sa = m_links.emplace_back();
        sa.sll_family = AF_PACKET;
        // The length field keeps the full size given, while the copy stops at 8 bytes, the room in
        // sll_addr. This lets a row describe an address that is not six bytes long.
        sa.sll_halen = static_cast<unsigned char>(hardware.size());
        std::copy(hardware.begin(), hardware.begin() + std::min<size_t>(hardware.size(), 8),
                  sa.sll_addr);
        return add(name, reinterpret_cast<sockaddr*>(&sa));
    }
    InterfaceList& no_address(const char* name) { return add(name, nullptr); }
    // Links the entries only now, so call it after the last one has been added. With three entries
    // it sets 0 to 1 and 1 to 2, and the last keeps the null from add(). Writing the bound as i +
    // 1 avoids an unsigned wrap on an empty list. The result points into this object.
    const ifaddrs* head()
    {
        for (size_t i = 0; i + 1 < m_entries.size(); ++i)
            m_entries[i].ifa_next = &m_entries[i + 1];
        return m_entries.empty() ? nullptr : &m_entries.front();
    }

private:
    InterfaceList& add(const char* name, sockaddr* address)
    {
        ifaddrs& e = m_entries.emplace_back();
        e = ifaddrs{};
        // The name is not copied, so it must outlive the list; the rows pass string literals.
        e.ifa_name = const_cast<char*>(name);
        e.ifa_addr = address;
        return *this;
    }
    // Entries point at elements of the other containers. Adding to the end of a deque leaves
    // existing elements in place, whereas a growing vector could move them and break those
    // pointers.
    std::deque<ifaddrs> m_entries;
    std::deque<sockaddr_in> m_v4;
    std::deque<sockaddr_in6> m_v6;
    std::deque<sockaddr_ll> m_links;
};

// One lookup case. It stores a function that builds the list, not the list itself, because the
// entries hold pointers into their own InterfaceList. An empty log means that the lookup must be
// silent.
struct MacCase {
    const char* name;
    std::function<void(InterfaceList&)> build;
    std::string ip;
    std::string mac;
    std::vector<std::string> log;
};

class MacTable : public ::testing::TestWithParam<MacCase> {};

TEST_P(MacTable, FindsTheLinkEntryOfTheInterfaceHoldingTheAddress)
{
    LogCapture log;
    InterfaceList list;
    GetParam().build(list);
    EXPECT_EQ(find_mac_address_in(list.head(), GetParam().ip), GetParam().mac);
    EXPECT_EQ(log.detailed(), GetParam().log);
}

// The leading zero byte and the letter digits also check the padding and upper case of the output:
// "00:1A:2B:3C:4D:5E".
const std::vector<unsigned char> kMacA = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const std::vector<unsigned char> kMacB = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};

void PrintTo(const MacCase& row, std::ostream* out)
{
    *out << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MacTable,
    ::testing::Values(
        MacCase{"Ipv4", [](InterfaceList& l) {
                    // Two interfaces have hardware addresses and the second holds the IP address,
                    // so taking the first link entry would give the wrong answer.
                    l.link("eth0", kMacA).inet("eth0", "10.1.2.3").link("eth1", kMacB).inet("eth1", "10.9.9.9");
                }, "10.9.9.9", "DE:AD:BE:EF:00:01", {}},
        MacCase{"LinkEntryAfterAddress", [](InterfaceList& l) {
                    // The link entry comes last, after one with no address at all, so the lookup
                    // cannot rely on order or on a non-null pointer.
                    l.inet("eth0", "10.1.2.3").no_address("eth0").link("eth0", kMacA);
                }, "10.1.2.3", "00:1A:2B:3C:4D:5E", {}},
        MacCase{"Ipv6", [](InterfaceList& l) {
                    l.link("wlan0", kMacB).inet6("wlan0", "fe80::1");
                }, "fe80::1", "DE:AD:BE:EF:00:01", {}},
        MacCase{"HardwareAddressNotSixBytes", [](InterfaceList& l) {
                    l.link("ib0", {1, 2, 3, 4, 5, 6, 7, 8}).inet("ib0", "10.0.0.8");
                }, "10.0.0.8", "00:00:00:00:00:00",
                {"S1 C-500 get_local_mac_address() Buffer of incorrect size on MAC Address"}},
        MacCase{"NoLinkEntry", [](InterfaceList& l) {
                    // The only hardware address belongs to another interface and must not be
                    // borrowed for this one.
                    l.inet("tun0", "10.8.0.1").link("eth0", kMacA);
                }, "10.8.0.1", "00:00:00:00:00:00", {}},
        MacCase{"NoInterfaceHoldsIt", [](InterfaceList& l) {
                    l.link("eth0", kMacA).inet("eth0", "10.1.2.3");
                }, "10.1.2.30", "00:00:00:00:00:00", {}},
        MacCase{"EmptyList", [](InterfaceList&) {}, "10.1.2.3", "00:00:00:00:00:00", {}}));

} // namespace
