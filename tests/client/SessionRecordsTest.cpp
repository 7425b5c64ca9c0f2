/*
 * Checks how SessionRecords turns the broker client's strings into the fixed-size records handed
 * to the session library. A table describes the text fields one by one, and a single test takes
 * each to its limit and one character beyond. Other tests compare raw byte offsets, the count of
 * alternate targets and the zeroed initial state. fill() reports failure through its return value
 * and a message, so the tests look at both.
 */
#include "client/SessionRecords.h"
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using Target = ConnectionBrokerClient::Target;
using AltTarget = ConnectionBrokerClient::AltTarget;
using AltTargets = ConnectionBrokerClient::AltTargets;
using Ticket = ConnectionBrokerClient::GatewayTicket;

// One field of the records: how to set its source text, its size, its
// message and where its bytes land.
struct FieldCase
{
    const char* name;
    // Size of the field in bytes including the terminator, so the longest text that fits has size
    // - 1 characters.
    std::size_t size;
    // Compared in full with what fill() reports, so it has to match that text character for
    // character.
    const char* message;
    // Changes one field and leaves the others as they are. The rows for alternate targets write to
    // targets[0], so the list passed in must hold at least one entry.
    std::function<void(Target&, AltTargets&, Ticket&, const std::string&)> set;
    std::function<const char*(SessionRecords&)> field;
};

// The values are positional: address, host name, SNI, port, session id and connect tag. All are
// short enough to fit, so a refusal in a test comes from the field it changed.
Target good_target()
{
    return Target{"10.0.0.1", "host.example", "sni.example", "4172", "sess-1", "tag-123456"};
}

AltTargets one_alt_target()
{
    AltTargets alts;
    alts.present = true;
    alts.count = 1;
    alts.targets.push_back(AltTarget{"10.0.0.2", "alt.example", "altsni.example", "4173"});
    return alts;
}

// Built on the first call and kept for the rest of the process, so the returned reference stays
// valid.
const std::vector<FieldCase>& field_cases()
{
    static const std::vector<FieldCase> cases{
        {"ip", 128, "ip-address string is too long", [](Target& t, AltTargets&, Ticket&, const std::string& v) { t.ip_address = v; },
         [](SessionRecords& r) { return r.target()->ip_address; }},
        {"hostname", 512, "hostname string is too long", [](Target& t, AltTargets&, Ticket&, const std::string& v) { t.hostname = v; },
         [](SessionRecords& r) { return r.target()->hostname; }},
        {"port", 16, "port string is too long", [](Target& t, AltTargets&, Ticket&, const std::string& v) { t.port = v; },
         [](SessionRecords& r) { return r.target()->port; }},
        {"sni", 512, "sni string is too long", [](Target& t, AltTargets&, Ticket&, const std::string& v) { t.sni = v; },
         [](SessionRecords& r) { return r.target()->sni; }},
        {"tag", 256, "connect-tag string is too long", [](Target& t, AltTargets&, Ticket&, const std::string& v) { t.connect_tag = v; },
         [](SessionRecords& r) { return r.target()->connect_tag; }},
        {"session", 32, "session-id string is too long", [](Target& t, AltTargets&, Ticket&, const std::string& v) { t.session_id = v; },
         [](SessionRecords& r) { return r.target()->session_id; }},
        {"ticket", 1024, "gateway-ticket data string is too long", [](Target&, AltTargets&, Ticket& k, const std::string& v) { k.data = v; },
         [](SessionRecords& r) { return r.ticket()->data; }},
        {"created", 32, "gateway-ticket creation-time string is too long", [](Target&, AltTargets&, Ticket& k, const std::string& v) { k.creation_time = v; },
         [](SessionRecords& r) { return r.ticket()->creation_time; }},
        {"expires", 32, "gateway-ticket expiry-time string is too long", [](Target&, AltTargets&, Ticket& k, const std::string& v) { k.expiry_time = v; },
         [](SessionRecords& r) { return r.ticket()->expiry_time; }},
        {"alt ip", 128, "alt-target ip-address string is too long", [](Target&, AltTargets& a, Ticket&, const std::string& v) { a.targets[0].ip_address = v; },
         [](SessionRecords& r) { return r.alt_targets()->targets[0].ip_address; }},
        {"alt host", 512, "alt-target hostnamr string is too long", [](Target&, AltTargets& a, Ticket&, const std::string& v) { a.targets[0].hostname = v; },
         [](SessionRecords& r) { return r.alt_targets()->targets[0].hostname; }},
        {"alt port", 16, "alt-target port string is too long", [](Target&, AltTargets& a, Ticket&, const std::string& v) { a.targets[0].port = v; },
         [](SessionRecords& r) { return r.alt_targets()->targets[0].port; }},
        {"alt sni", 512, "alt-target sni string is too long", [](Target&, AltTargets& a, Ticket&, const std::string& v) { a.targets[0].sni = v; },
         [](SessionRecords& r) { return r.alt_targets()->targets[0].sni; }},
    };
    return cases;
}

// Takes each field through both sides of its limit. For the port, with size 16, a text of 15
// characters is stored whole and one of 16 is refused, because the terminator needs the last byte.
TEST(SessionRecordsTest, EveryFieldTakesSizeMinusOneAndRefusesSizeWithItsMessage)
{
    for (const FieldCase& c : field_cases()) {
        SCOPED_TRACE(c.name);
        // Fresh sources for each row, so an oversized text from the previous row cannot cause this
        // row's refusal.
        Target target = good_target();
        AltTargets alts = one_alt_target();
        Ticket ticket{true, "ticket-data", "2026-01-01", "2026-01-02"};

        const std::string fits(c.size - 1, 'x');
        c.set(target, alts, ticket, fits);
        SessionRecords filled;
        std::string failure;
        ASSERT_TRUE(filled.fill(target, alts, ticket, failure)) << failure;
        EXPECT_EQ(std::string(c.field(filled)), fits);

        c.set(target, alts, ticket, std::string(c.size, 'x'));
        // A new object is needed here: filled still holds the text that fitted, and its field
        // would not be empty after the refusal.
        SessionRecords refused;
        EXPECT_FALSE(refused.fill(target, alts, ticket, failure));
        EXPECT_EQ(failure, c.message);
        EXPECT_EQ(c.field(refused)[0], '\0') << "a text that does not fit is not written";
    }
}

// Reads the records as plain bytes, because the library relies on the position of each field and
// not on its name. The target's offsets are running sums of the field sizes: 128 + 512 = 640, +
// 512 = 1152, + 16 = 1168, + 32 = 1200.
TEST(SessionRecordsTest, CopiesTargetTicketAndAlternatesIntoTheLibraryLayout)
{
    SessionRecords records;
    std::string failure;
    ASSERT_TRUE(records.fill(good_target(), one_alt_target(), Ticket{true, "T", "c", "e"}, failure));
    const char* bytes = reinterpret_cast<const char*>(records.target());
    EXPECT_STREQ(bytes + 0, "10.0.0.1");
    EXPECT_STREQ(bytes + 128, "host.example");
    EXPECT_STREQ(bytes + 640, "sni.example");
    EXPECT_STREQ(bytes + 1152, "4172");
    EXPECT_STREQ(bytes + 1168, "sess-1");
    EXPECT_STREQ(bytes + 1200, "tag-123456");

    const char* ticket = reinterpret_cast<const char*>(records.ticket());
    int32_t present = 0;
    // Copies the four bytes out, since reading an int32_t directly through a char pointer could
    // break alignment and aliasing rules.
    std::memcpy(&present, ticket, 4);
    EXPECT_EQ(present, 1);
    EXPECT_STREQ(ticket + 4, "T");
    // The four-byte flag and 1024 bytes of ticket data come first, giving 4 + 1024 = 1028; the
    // expiry time follows 32 bytes later at 1060.
    EXPECT_STREQ(ticket + 1028, "c");
    EXPECT_STREQ(ticket + 1060, "e");

    const char* alts = reinterpret_cast<const char*>(records.alt_targets());
    int32_t count = 0;
    std::memcpy(&present, alts, 4);
    std::memcpy(&count, alts + 4, 4);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(count, 1);
    // Two four-byte integers, the flag and the count, come before the entries. The first entry's
    // host name then follows its 128-byte address.
    EXPECT_STREQ(alts + 8 + 128, "alt.example");
}

struct AltCountCase
{
    bool present;
    // The count the broker claims, which may be negative or differ from the number of entries
    // actually sent.
    int32_t reported_count;
    std::size_t sent;
    // The count the library is given, which is also the number of entries that must be filled.
    int32_t handed_on;
};

class AltCountTest : public ::testing::TestWithParam<AltCountCase>
{
};

// The count handed on is the smallest of the reported count, the entries sent and the room in the
// record, and never below zero. So 7 reported with 7 sent gives 5, 4 with 2 sent gives 2, and -3
// gives 0. A list marked absent gives 0 even with 3 entries.
TEST_P(AltCountTest, CountHandedOnNeverExceedsTheEntriesFilled)
{
    AltTargets alts;
    alts.present = GetParam().present;
    alts.count = GetParam().reported_count;
    for (std::size_t i = 0; i < GetParam().sent; ++i)
        alts.targets.push_back(AltTarget{"10.0.1." + std::to_string(i), "h", "s", "1"});
    SessionRecords records;
    std::string failure;
    // Surplus or missing entries are not an error: fill() succeeds and adjusts the count.
    ASSERT_TRUE(records.fill(good_target(), alts, Ticket{}, failure));
    EXPECT_EQ(records.alt_targets()->present, GetParam().present ? 1 : 0);
    EXPECT_EQ(records.alt_targets()->count, GetParam().handed_on);
    for (int i = 0; i < GetParam().handed_on; ++i)
        EXPECT_EQ(std::string(records.alt_targets()->targets[i].ip_address), "10.0.1." + std::to_string(i));
    // Entries past the count must stay empty, so that surplus ones are not left in the record.
    for (int i = GetParam().handed_on; i < HALV_VORIX_CLIENT_MAX_ALT_TARGETS; ++i)
        EXPECT_EQ(records.alt_targets()->targets[i].ip_address[0], '\0');
}

std::string label_of(const AltCountCase& c)
{
    return std::string(c.present ? "present" : "absent") + "_count_" + halv_test::param_name(c.reported_count) +
        "_sent_" + halv_test::param_name(c.sent);
}

void PrintTo(const AltCountCase& row, std::ostream* out)
{
    *out << label_of(row);
}

INSTANTIATE_TEST_SUITE_P(Values, AltCountTest,
                         ::testing::Values(AltCountCase{false, 3, 3, 0}, AltCountCase{true, 0, 0, 0},
                                           AltCountCase{true, 5, 5, 5}, AltCountCase{true, 7, 7, 5},
                                           AltCountCase{true, 4, 2, 2}, AltCountCase{true, -3, 2, 0}));

// Covers the records before any fill(). The refusal test depends on this state when it expects an
// empty field after a text was turned down.
TEST(SessionRecordsTest, NewRecordsAreZeroed)
{
    SessionRecords records;
    // Looks at every byte up to sizeof, so flags, counts and the space behind each terminator are
    // covered, not just the start of the strings.
    const auto zeroed = [](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
    };
    EXPECT_TRUE(zeroed(records.target(), sizeof(sHALV_VORIX_CLIENT_TARGET)));
    EXPECT_TRUE(zeroed(records.ticket(), sizeof(sHALV_VORIX_CLIENT_GATEWAY_TICKET)));
    EXPECT_TRUE(zeroed(records.alt_targets(), sizeof(sHALV_VORIX_CLIENT_ALT_TARGETS)));
}

}  // namespace
