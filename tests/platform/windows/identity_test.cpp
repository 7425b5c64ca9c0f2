// The MAC address and the time-zone name the Windows build sends to brokers.
#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "broker_client_tools/local_identity.h"
#include "broker_log_capture.h"
#include "platform/windows/adapter_mac.h"
#include "platform/windows/time_zone_win.h"

namespace {

using windows_test::BrokerLogCapture;

const char kFallback[] = "00:00:00:00:00:00";

// An adapter list laid out as the system fills it.
class AdapterList {
public:
    // Needs at least one address, since the first is read unconditionally. AddressLength keeps the
    // full count while the copied bytes are cut to the array's size: nine bytes give a length of 9
    // with only eight stored, which is the oversized record the lookup has to refuse.
    AdapterList& add(std::vector<unsigned char> mac, std::vector<const char*> addresses)
    {
        m_adapters.emplace_back();
        IP_ADAPTER_INFO& adapter = m_adapters.back();
        adapter.AddressLength = UINT(mac.size());
        std::memcpy(adapter.Address, mac.data(), std::min(mac.size(), sizeof adapter.Address));
        // An entry is added even when there are no further addresses, so index a means the same
        // adapter in both vectors.
        m_extra_addresses.emplace_back(addresses.size() > 1 ? addresses.size() - 1 : 0);
        std::snprintf(adapter.IpAddressList.IpAddress.String, 16, "%s", addresses[0]);
        for (size_t i = 1; i < addresses.size(); ++i)
            std::snprintf(m_extra_addresses.back()[i - 1].IpAddress.String, 16, "%s", addresses[i]);
        return *this;
    }
    // Links the records once every one has its final place.
    const IP_ADAPTER_INFO* head()
    {
        // Pointers are set here and not in add(), because a growing vector moves its records and
        // would leave earlier links dangling. After another add() the list must be linked again
        // through head().
        for (size_t a = 0; a < m_adapters.size(); ++a) {
            m_adapters[a].Next = a + 1 < m_adapters.size() ? &m_adapters[a + 1] : nullptr;
            IP_ADDR_STRING* previous = &m_adapters[a].IpAddressList;
            for (IP_ADDR_STRING& extra : m_extra_addresses[a]) {
                previous->Next = &extra;
                previous = &extra;
            }
            previous->Next = nullptr;
        }
        return m_adapters.empty() ? nullptr : &m_adapters[0];
    }

private:
    std::vector<IP_ADAPTER_INFO> m_adapters;
    std::vector<std::vector<IP_ADDR_STRING>> m_extra_addresses;
};

// Covers a match on the first address, a match further down the chain, a length above the limit,
// an adapter without a hardware address, and no match. An adapter of length 0 gives an empty
// string and logs nothing, while no match gives the fallback and one log line.
TEST(MacAddress, FoundOverAnAdapterList)
{
    struct Case {
        const char* ip;
        const char* expected;
        const char* logged;  // nullptr: nothing
    } cases[] = {
        {"10.0.0.1", "02:00:00:00:00:01", nullptr},
        {"172.16.0.9", "00:1A:2B:3C:4D:5E", nullptr},  // the adapter's second address
        {"10.9.9.9", kFallback, "get_local_mac_address() : adapter AddressLength 9 exceeds max 8"},
        {"10.7.7.7", "", nullptr},
        {"10.1.1.1", kFallback, "get_local_mac_address() No adapter with IP 10.1.1.1"},
        {"", kFallback, "get_local_mac_address() No adapter with IP "},
    };
    AdapterList list;
    list.add({0x02, 0, 0, 0, 0, 0x01}, {"10.0.0.1"})
        .add({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, {"192.168.1.5", "172.16.0.9"})
        .add({1, 2, 3, 4, 5, 6, 7, 8, 9}, {"10.9.9.9"})
        .add({}, {"10.7.7.7"});
    // The result points into list, which must stay alive and unchanged while the cases run.
    const IP_ADAPTER_INFO* adapters = list.head();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        // A fresh capture for each case empties the shared list, so the counts below belong to
        // this one lookup.
        BrokerLogCapture log;
        EXPECT_EQ(c.expected, find_mac_address_in_adapters(adapters, c.ip));
        if (c.logged == nullptr) {
            EXPECT_TRUE(log.lines().empty());
        } else {
            // Fatal on a wrong count, because the checks after it index the first line.
            ASSERT_EQ(1u, log.lines().size());
            EXPECT_EQ(c.logged, log.lines()[0].text);
            EXPECT_EQ(1, log.lines()[0].severity);
            EXPECT_EQ(-500, log.lines()[0].code);
        }
    }
}

// The single log line shows that the loopback address was recognised as such, and not merely
// missed in a search, which would give the same fallback with another text.
TEST(MacAddress, LoopbackGivesTheFallbackWithoutAsking)
{
    BrokerLogCapture log;
    EXPECT_EQ(kFallback, get_local_mac_address("127.0.0.1"));
    ASSERT_EQ(1u, log.lines().size());
    EXPECT_EQ("get_local_mac_address() received loopback ip address, returning fallback", log.lines()[0].text);
}

// Another system interface names the machine's first non-loopback IPv4
// address and its hardware address; the live call must agree with it.
TEST(MacAddress, LiveCallAgreesWithTheSystem)
{
    // Goes in as the buffer's capacity and may be changed by the call.
    ULONG size = 32768;
    std::vector<unsigned char> buffer(size);
    auto* addresses = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (GetAdaptersAddresses(AF_INET, 0, nullptr, addresses, &size) != ERROR_SUCCESS)
        GTEST_SKIP() << "the system lists no IPv4 adapters";
    std::string ip;
    std::string mac;
    // The break below leaves only the inner loop; the test for an empty ip is what ends the walk
    // over adapters after the first hit.
    for (IP_ADAPTER_ADDRESSES* adapter = addresses; adapter != nullptr && ip.empty(); adapter = adapter->Next) {
        // The expected text is built from exactly six bytes, so adapters with another address
        // length are passed over.
        if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK || adapter->PhysicalAddressLength != 6)
            continue;
        for (IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            char text[INET_ADDRSTRLEN] = "";
            // The cast holds because the list was asked for AF_INET only.
            const auto* in = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
            // NI_NUMERICHOST gives the dotted form without a name lookup. The 127. comparison runs
            // only when the conversion succeeded and text is filled.
            if (getnameinfo(reinterpret_cast<const sockaddr*>(in), sizeof *in, text, sizeof text, nullptr, 0,
                            NI_NUMERICHOST) != 0 ||
                std::strncmp(text, "127.", 4) == 0)
                continue;
            ip = text;
            const BYTE* b = adapter->PhysicalAddress;
            // Six pairs of digits, five colons and the terminator: 12 + 5 + 1 = 18.
            char formatted[18];
            std::snprintf(formatted, sizeof formatted, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4],
                          b[5]);
            mac = formatted;
            break;
        }
    }
    if (ip.empty())
        GTEST_SKIP() << "this machine has no non-loopback IPv4 address";
    EXPECT_EQ(mac, get_local_mac_address(ip)) << ip;
}

// The key name wins over the localised standard name, which is used only when the key is empty. An
// invalid zone id gives an empty name even though both names are filled in, and it is the one case
// that logs.
TEST(TimeZone, NameFromWhatTheSystemReports)
{
    struct Case {
        const char* label;
        DWORD zone_id;
        const wchar_t* key;
        const wchar_t* standard;
        const char* expected;
        bool logged;
    } cases[] = {
        {"the key, not the localised name", TIME_ZONE_ID_STANDARD, L"Nepal Standard Time", L"Nepal Normalzeit",
         "Nepal Standard Time", false},
        {"daylight time still names the zone", TIME_ZONE_ID_DAYLIGHT, L"W. Europe Standard Time",
         L"Mitteleurop\u00e4ische Zeit", "W. Europe Standard Time", false},
        {"no key: the standard name, in UTF-8", TIME_ZONE_ID_UNKNOWN, L"", L"Mitteleurop\u00e4ische Zeit",
         "Mitteleurop\xc3\xa4ische Zeit", false},
        {"unknown zone", TIME_ZONE_ID_INVALID, L"Nepal Standard Time", L"Nepal", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Zeroed first, because wcsncpy adds no terminator when it fills its count. Copying at
        // most 127 of 128 and 31 of 32 characters leaves the last one zero.
        DYNAMIC_TIME_ZONE_INFORMATION zone{};
        wcsncpy(zone.TimeZoneKeyName, c.key, 127);
        wcsncpy(zone.StandardName, c.standard, 31);
        BrokerLogCapture log;
        EXPECT_EQ(c.expected, time_zone_name_from(c.zone_id, zone));
        // Must stay fatal: the checks below read the first line when one is expected.
        ASSERT_EQ(c.logged ? 1u : 0u, log.lines().size());
        if (c.logged) {
            EXPECT_EQ("get_timezone_windows: Unknown timezone.", log.lines()[0].text);
            EXPECT_EQ(2, log.lines()[0].severity);
            EXPECT_EQ(0, log.lines()[0].code);
        }
    }
}

} // namespace
