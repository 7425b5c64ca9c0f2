/*
 * Runs the broker probe against a scripted endpoint on a fake clock and checks which kind it
 * reports, which connects and posts it makes, with what limits, and what it logs. A test sets up
 * the endpoint, then run builds the probe with a factory for fake transports. Probe and transports
 * share one clock, and the transports note their attempts in the record that run returns. Time
 * moves only when the test advances it, so limits of many seconds cost no real waiting and elapsed
 * times can be compared exactly.
 */
#include "broker_client_tools/QueryBrokerClient.h"

#include "LogCapture.h"
#include "ProbeFakes.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;
using BT = BrokerTypeValues;

// Recorded posts have the form path, bar, body, and are compared byte for byte, CRLF line ends
// included.
const std::string kVorixDoc =
    "/vorix-broker/xml|<?xml version=\"1.0\"?>\r\n<vorix-broker>\r\n</vorix-broker>\r\n";
const std::string kKelmDoc = "/broker/xml|<?xml version=\"1.0\"?>\r\n<broker>\r\n</broker>\r\n";

// What one probe did, seen from outside. result stays empty until the handler runs, handler_calls
// reveals a repeated report, and attempts has one entry per connect with the posts made on it.
struct ProbeRun {
    std::optional<BT::BROKER_TYPE> result;
    int handler_calls = 0;
    // Includes the 30 s of polling after the result, which a test has to take off.
    std::chrono::milliseconds elapsed{0};
    std::vector<ConnectAttempt> attempts;
};

// Runs a probe against the fake endpoint, stepping the fake clock by 100 ms
// between polls, as the sign-in run loop polls it.
class ProbeTest : public ::testing::Test {
protected:
    ProbeRun run(BT::BROKER_TYPE requested, const std::string& url = "broker.test")
    {
        ProbeRun out;
        {
            // The probe has a scope of its own because its factory and handler refer to out; it is
            // gone before out is returned.
            QueryBrokerClient probe(
                url, requested,
                [&] { return std::make_shared<ClockedFakeTransport>(clock, endpoint, out.attempts); },
                fake_now());
            probe.get_broker_type([&](BT::BROKER_TYPE type) {
                out.result = type;
                ++out.handler_calls;
            });
            while (!out.result) {
                // The clock moves before the poll, so a 1 s limit that starts at 0 is met on the
                // tenth poll, at exactly 1000 ms.
                clock.advance(100ms);
                probe.update();
            }
            // A few more polls: nothing may arrive after the result.
            for (int i = 0; i < 300; ++i) {
                // 300 steps of 100 ms make 30 s, longer than the longest limit of 20 s, so a try
                // wrongly left running would reach its end here and show itself.
                clock.advance(100ms);
                probe.update();
            }
            probe.disconnect_from_broker();
        }
        out.elapsed = clock.now();
        return out;
    }

    // Keeps the lines that begin with "S2 " and cuts that prefix off, so the step-by-step S3 lines
    // do not enter the comparison.
    std::vector<std::string> notable_lines() const
    {
        std::vector<std::string> out;
        for (const auto& line : log.detailed())
            if (line.rfind("S2 ", 0) == 0)
                out.push_back(line.substr(3));
        return out;
    }

    // The returned function holds the fixture's pointer and reads the clock anew at each call, so
    // it must not outlive the fixture.
    QueryBrokerClient::Clock fake_now()
    {
        return [this] { return std::chrono::steady_clock::time_point(clock.now()); };
    }

    LogCapture log;
    FakeClock clock;
    // To be set up before run, whose factory hands it to each transport it makes.
    FakeEndpoint endpoint;
};

std::vector<std::chrono::milliseconds> timeouts_of(const ProbeRun& run)
{
    // An attempt without a limit appears as -1 ms, which no expected list contains, so a missing
    // limit fails the comparison.
    std::vector<std::chrono::milliseconds> out;
    for (const auto& a : run.attempts)
        out.push_back(a.timeout.value_or(-1ms));
    return out;
}

TEST_F(ProbeTest, SilentAddressWalksEveryLimitTwiceThenGivesUpAfter72Seconds)
{
    endpoint.connect_delay.reset(); // accepts TCP, never finishes the handshake
    ProbeRun r = run(BT::BROKER_UNKNOWN);

    EXPECT_EQ(r.result, BT::BROKER_UNKNOWN);
    EXPECT_EQ(r.handler_calls, 1);
    // Each limit comes twice, once per kind of broker, before the next longer one.
    EXPECT_EQ(timeouts_of(r), (std::vector<std::chrono::milliseconds>{
                                  1000ms, 1000ms, 5000ms, 5000ms, 10000ms, 10000ms, 20000ms,
                                  20000ms}));
    for (const auto& a : r.attempts) {
        EXPECT_EQ(a.url, "broker.test");
        EXPECT_EQ(a.mode, Security::MODE_NO_VERIFY);
        EXPECT_EQ(a.port, "443");
        EXPECT_TRUE(a.posts.empty());
    }
    // The result came when the last 20-second limit passed.
    EXPECT_EQ(r.elapsed - 300 * 100ms, 72000ms);
    const std::string cm = "C0 Broker probe of broker.test as connection manager (limit ";
    const std::string kelm = "C0 Broker probe of broker.test as Kelm broker (limit ";
    EXPECT_EQ(notable_lines(),
              (std::vector<std::string>{
                  cm + "1 s): no answer within 1 s",
                  kelm + "1 s): no answer within 1 s",
                  "C0 Cannot determine connection type.  Try longer timeout 5 sec per protocol...",
                  cm + "5 s): no answer within 5 s",
                  kelm + "5 s): no answer within 5 s",
                  "C0 Cannot determine connection type.  Try longer timeout 10 sec per protocol...",
                  cm + "10 s): no answer within 10 s",
                  kelm + "10 s): no answer within 10 s",
                  "C0 Cannot determine connection type.  Try longer timeout 20 sec per protocol...",
                  cm + "20 s): no answer within 20 s",
                  kelm + "20 s): no answer within 20 s",
                  "C0 Cannot determine connection type.  Abort connection."}));
}

TEST_F(ProbeTest, WalkLogsEveryStepInOrder)
{
    // The Kelm broker's shape: the connection manager's path is unknown there.
    endpoint.replies["/broker/xml"] = 0ms;
    ProbeRun r = run(BT::BROKER_UNKNOWN, "kelm.test");
    ASSERT_EQ(r.result, BT::BROKER_KELM);

    // These must match the logged signatures character for character, so a renamed method or
    // changed parameter in the probe needs a change here too.
    const std::string ctor = "QueryBrokerClient::QueryBrokerClient(const std::string&, BrokerTypeValues::BROKER_TYPE, TransportFactory, Clock)";
    const std::string try_next = "void QueryBrokerClient::try_next()";
    const std::string inc = "BrokerTypeValues::BROKER_TYPE& operator++(BrokerTypeValues::BROKER_TYPE&, int)";
    const std::string renew = "void QueryBrokerClient::renew_https_xml_client()";
    const std::string conn = "void QueryBrokerClient::handle_connect(const IHttpsXmlClient::ConnectResult&)";
    const std::string post = "void QueryBrokerClient::handle_post_resp(const IHttpsXmlClient::PostResult&)";
    const std::string set = "void QueryBrokerClient::set_broker_type(BrokerTypeValues::BROKER_TYPE)";
    // The number ending the operator++ lines is the kind before the step: -1, then 0. The second
    // step leads to 1, the Kelm kind that the last line sets. The 404 for the first document is
    // what moves the walk on.
    const std::vector<std::string> expected = {
        "S3 C0 ENTRY: " + ctor,
        "S3 C0 ENTRY: void QueryBrokerClient::get_broker_type(const QueryHandler&)",
        "S3 C0 ENTRY: " + try_next + " auto probe",
        "S3 C0 ENTRY: " + inc + " -1",
        "S3 C0 ENTRY: " + renew,
        "S3 C0 ENTRY: " + conn + ", Result.value   = 0,",
        "S3 C0        " + conn + ", Result.err_msg = ",
        "S3 C0        " + conn + ", Result.typ_msg = ",
        "S3 C0 ENTRY: " + post,
        "S3 C0 handle_post_resp: 'communicating with connection server'. 'HTTP/1.1 404'",
        "S2 C0 Broker probe of kelm.test as connection manager (limit 1 s): communicating with connection server: "
        "HTTP/1.1 404",
        "S3 C0 ENTRY: " + try_next + " auto probe",
        "S3 C0 ENTRY: " + inc + " 0",
        "S3 C0 ENTRY: " + renew,
        "S3 C0 ENTRY: " + conn + ", Result.value   = 0,",
        "S3 C0        " + conn + ", Result.err_msg = ",
        "S3 C0        " + conn + ", Result.typ_msg = ",
        "S3 C0 ENTRY: " + post,
        "S3 C0 ENTRY: " + set + " 1",
    };
    std::vector<std::string> lines = log.detailed();
    // The run goes on after the result, so only the opening part of the log is compared. The size
    // is checked first because resize would pad a short log with empty strings.
    ASSERT_GE(lines.size(), expected.size());
    lines.resize(expected.size());
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(r.attempts.size(), 2u);
    EXPECT_EQ(r.attempts[0].posts, std::vector<std::string>{kVorixDoc});
    EXPECT_EQ(r.attempts[1].posts, std::vector<std::string>{kKelmDoc});
}

// ports, timeouts and posts run in parallel, one entry per expected attempt; an attempt that ends
// without a post has an empty list in posts.
struct ProbeCase {
    const char* name;
    BT::BROKER_TYPE requested;
    FakeEndpoint endpoint;
    BT::BROKER_TYPE expected;
    std::vector<std::string> ports;
    std::vector<std::chrono::milliseconds> timeouts;
    std::vector<std::vector<std::string>> posts;
};

class ProbeTable : public ProbeTest, public ::testing::WithParamInterface<ProbeCase> {};

// Maps a path to the delay of its reply. A path left out is refused, so an empty map still lets
// the handshake succeed but answers no document.
FakeEndpoint answering(std::map<std::string, std::chrono::milliseconds> replies)
{
    FakeEndpoint e;
    e.replies = std::move(replies);
    return e;
}

// The probe takes a failed name lookup as final and stops after one attempt, whereas silence is
// tried again with longer limits.
FakeEndpoint unresolvable()
{
    FakeEndpoint e;
    e.resolves = false;
    return e;
}

FakeEndpoint silent()
{
    FakeEndpoint e;
    e.connect_delay.reset();
    return e;
}

TEST_P(ProbeTable, ReportsTheKindFound)
{
    const ProbeCase& c = GetParam();
    endpoint = c.endpoint;
    ProbeRun r = run(c.requested);
    EXPECT_EQ(r.result, c.expected);
    EXPECT_EQ(r.handler_calls, 1);
    std::vector<std::string> ports;
    std::vector<std::vector<std::string>> posts;
    for (const auto& a : r.attempts) {
        ports.push_back(a.port);
        posts.push_back(a.posts);
    }
    EXPECT_EQ(ports, c.ports);
    EXPECT_EQ(timeouts_of(r), c.timeouts);
    EXPECT_EQ(posts, c.posts);
}

// GoogleTest finds this through the type's namespace and prints a row by its name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ProbeCase& row, std::ostream* out)
{
    *out << row.name;
}

// An unknown kind starts with 1 s tries, while a requested kind gets a single try of 20 s. In the
// slow row the reply takes 3000 ms: the first try ends at 1000 ms, the Kelm document is refused,
// and the third try has 5000 ms and succeeds. The direct host uses port 4172 and is settled by the
// handshake, without a post.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, ProbeTable,
    ::testing::Values(
        ProbeCase{"QuickConnectionManager", BT::BROKER_UNKNOWN,
                  answering({{"/vorix-broker/xml", 0ms}}), BT::BROKER_VORIX, {"443"}, {1000ms},
                  {{kVorixDoc}}},
        ProbeCase{"SlowConnectionManager", BT::BROKER_UNKNOWN,
                  answering({{"/vorix-broker/xml", 3000ms}}), BT::BROKER_VORIX,
                  {"443", "443", "443"}, {1000ms, 1000ms, 5000ms},
                  {{kVorixDoc}, {kKelmDoc}, {kVorixDoc}}},
        ProbeCase{"KelmBroker", BT::BROKER_UNKNOWN, answering({{"/broker/xml", 0ms}}),
                  BT::BROKER_KELM, {"443", "443"}, {1000ms, 1000ms}, {{kVorixDoc}, {kKelmDoc}}},
        ProbeCase{"UnknownHost", BT::BROKER_UNKNOWN, unresolvable(), BT::BROKER_PROBE_FAILED,
                  {"443"}, {1000ms}, {{}}},
        ProbeCase{"DirectHost", BT::BROKER_HARDHOST, answering({}), BT::BROKER_HARDHOST,
                  {"4172"}, {20000ms}, {{}}},
        ProbeCase{"SilentDirectHost", BT::BROKER_HARDHOST, silent(), BT::BROKER_UNKNOWN,
                  {"4172"}, {20000ms}, {{}}},
        ProbeCase{"SingleConnectionManagerPostFails", BT::BROKER_VORIX, answering({}),
                  BT::BROKER_UNKNOWN, {"443"}, {20000ms}, {{kVorixDoc}}},
        ProbeCase{"SingleKelm", BT::BROKER_KELM, answering({{"/broker/xml", 0ms}}),
                  BT::BROKER_KELM, {"443"}, {20000ms}, {{kKelmDoc}}}));

TEST_F(ProbeTest, DestroyingBeforeTheResultCallsNoHandler)
{
    // Declared outside the block because the transports write to it and it is read after the probe
    // is gone.
    std::vector<ConnectAttempt> attempts;
    int calls = 0;
    {
        QueryBrokerClient probe(
            "broker.test", BT::BROKER_UNKNOWN,
            [&] { return std::make_shared<ClockedFakeTransport>(clock, endpoint, attempts); }, fake_now());
        probe.get_broker_type([&](BT::BROKER_TYPE) { ++calls; });
    }
    EXPECT_EQ(calls, 0);
    // The first connect needs no update, so one attempt is on record although the probe was never
    // polled.
    EXPECT_EQ(attempts.size(), 1u);
}

} // namespace
