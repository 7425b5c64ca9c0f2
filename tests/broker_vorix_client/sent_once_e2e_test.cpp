// Every request of the connection-manager client against a scripted broker
// that acts on it (checks the password, changes it, allocates the desktop)
// and then drops the kept connection without a reply, closing it or
// resetting it. A request that carries a secret or changes the broker's
// state reaches the broker once, and the caller reads that the broker did
// not answer and nothing was repeated; a request that only reads is sent
// again once and answered.
#include "broker_vorix_client/VorixBrokerClient.h"
#include "tests/fixtures/transport/ScriptedBrokerSetup.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

namespace {

using scripted_broker::RecordedRequest;

// The table tests compare the client's message with this text whole, so a change of a single word
// in the client must be made here too.
const std::string kNotRepeated =
    "The broker did not answer: the connection ended before any reply. The request was not sent again, as the broker "
    "may already have acted on it.";

// Pairs one scripted broker with one real client and turns the client's handler-based requests
// into plain calls that return what the handler got. Each test builds its own pair, so recorded
// requests and connection counts start from nothing.
class BrokerAndClient {
public:
    explicit BrokerAndClient(const std::string& scenario)
        : m_setup(scenario, "vorix_once_"),
          m_client(std::make_unique<VorixBrokerClient>(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient())))
    {
    }

    VorixBrokerClient& client() { return *m_client; }
    scripted_broker::ScriptedBrokerProcess& broker() { return m_setup.broker(); }

    // Args are the argument types of the request's handler. They cannot be deduced from the
    // callable, so each caller names them in the handler's order, and the tuple returns them in
    // that same order.
    template <typename... Args, typename Send>
    std::tuple<Args...> call(Send send)
    {
        return poll_until_answered<Args...>(*m_client, send);
    }

    // Returns void because the ASSERT macros can only be used in such a function. A failed ASSERT
    // leaves just this function: the calling test records the failure but goes on to its next
    // step.
    void connect(bool oauth)
    {
        auto [broker, cert] = call<BrokerResult, CertResult>([&](BrokerConnectedHandler h) {
            m_client->connect_to_broker(m_setup.broker().url(), "Halvane vorix client", "2.1", "Unknown", "en_US",
                                        Security::MODE_STRICT, "2.1", oauth, h);
        });
        ASSERT_FALSE(broker.is_error) << broker.message;
        ASSERT_FALSE(cert.failed) << cert.message;
    }

    // The handler also gets the hello and authentication results. They are dropped here, because
    // the tests judge a request by its BrokerResult alone.
    BrokerResult hello()
    {
        return std::get<0>(call<BrokerResult, HelloResult, AuthResult>(
            [&](SendHelloResponseHandler h) { m_client->send_hello(h); }));
    }

    // Common path for the requests that answer through an AuthenticationHandler: password, OAuth
    // code, disclaimer, new password and authentication method. The callable only has to start its
    // request with the handler it is given.
    BrokerResult auth(const std::function<void(VorixBrokerClient&, AuthenticationHandler)>& send)
    {
        return std::get<0>(call<BrokerResult, AuthResult>([&](AuthenticationHandler h) { send(*m_client, h); }));
    }

private:
    // Declared before the client, so it is built first and destroyed last: the broker's setup
    // still exists while the client is being torn down.
    ScriptedBrokerSetup m_setup;
    std::unique_ptr<VorixBrokerClient> m_client;
};

// The steps a row takes; the last one is the request the broker drops. What
// that step's handler got comes back.
using Flow = std::function<BrokerResult(BrokerAndClient&)>;

// One request under test: how the broker is set up, which steps lead to the dropped request, and
// which of the two outcomes is expected.
struct RequestRow {
    // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
    // digits and underscores.
    const char* name;
    // Scenario text for the broker; the test appends the [inject] section to it. An empty string
    // adds no settings of its own.
    std::string scenario;
    std::string request;  // the element name the broker records and drops
    bool oauth;
    Flow flow;
    bool repeatable;  // marked by the client as carrying no secret and changing nothing
};

// One way to end the connection: the name goes into the test's name, and how is written as the
// value of drop in the scenario.
struct Drop {
    const char* name;
    const char* how;
};

// googletest finds these by argument type. Without them it would print a failing parameter as raw
// bytes.
void PrintTo(const RequestRow& row, std::ostream* out) { *out << row.name; }
void PrintTo(const Drop& drop, std::ostream* out) { *out << drop.name; }

using Param = std::tuple<RequestRow, Drop>;

class EveryRequest : public ::testing::TestWithParam<Param> {};

// Runs one row with one kind of drop, then judges it from both sides: what the caller was told,
// and how many requests and connections the broker counted.
TEST_P(EveryRequest, ReachesTheBrokerOnceUnlessItOnlyReads)
{
    const RequestRow& row = std::get<0>(GetParam());
    const Drop& drop = std::get<1>(GetParam());
    // The leading newline separates the row's own text from the new section. The allocation row
    // with a closed connection gives "[desktop]", "id = d1", an empty line, "[inject]", "request =
    // allocate-resource" and "drop = fin".
    BrokerAndClient session(row.scenario + "\n[inject]\nrequest = " + row.request + "\ndrop = " + drop.how + "\n");
    session.connect(row.oauth);

    const BrokerResult result = row.flow(session);

    int copies = 0;
    // Counts only the element under test, so the requests that lead up to it do not matter. In the
    // password_change row the earlier authenticate is recorded too but adds nothing.
    for (const RecordedRequest& recorded : session.broker().recorded_requests())
        copies += recorded.request == row.request ? 1 : 0;
    if (row.repeatable) {
        EXPECT_EQ(copies, 2) << "sent again once, on a new connection";
        EXPECT_FALSE(result.is_error) << result.message;
        // The connection that was dropped and the one opened for the repeat.
        EXPECT_EQ(session.broker().connection_counts().accepted, 2);
    } else {
        EXPECT_EQ(copies, 1) << "the broker acted on it once";
        EXPECT_TRUE(result.is_error);
        EXPECT_EQ(result.severity, SEVERITY_ERROR);
        EXPECT_EQ(result.message, kNotRepeated);
        // A second connection would mean the client had tried again, even if no second copy of the
        // request was recorded.
        EXPECT_EQ(session.broker().connection_counts().accepted, 1);
    }
}

// password_change appends another key to this text, which lands in [account] only as long as that
// is the last section here.
const char* const kPasswordAccount = "[account]\nuser = alice\npassword = Pa55\ndomain = CORP\n";

// Says hello, then runs the rest of a flow. It uses EXPECT because ASSERT cannot be used in a
// function that returns a value, so next runs even after a failed hello, and both failures are
// reported.
BrokerResult hello_then(BrokerAndClient& session, const std::function<BrokerResult(BrokerAndClient&)>& next)
{
    const BrokerResult hello = session.hello();
    EXPECT_FALSE(hello.is_error) << hello.message;
    return next(session);
}

// The last value of each row is repeatable: false expects one copy and an error, true expects two
// copies and a normal answer. The hello row calls hello directly, because hello_then would report
// the dropped hello as a failed preparation.
const RequestRow kRows[] = {
    {"hello", "", "hello", false, [](BrokerAndClient& s) { return s.hello(); }, false},
    {"password", kPasswordAccount, "authenticate", false,
     [](BrokerAndClient& s) {
         return hello_then(s, [](BrokerAndClient& t) {
             return t.auth([](VorixBrokerClient& c, AuthenticationHandler h) {
                 c.send_password_authentication("alice", "Pa55", "CORP", h);
             });
         });
     },
     false},
    {"oauth_code", "[account]\noauth-code = CODE-1\n[vorix]\nmethods = AUTHENTICATE_VIA_OAUTH\n", "authenticate", true,
     [](BrokerAndClient& s) {
         return hello_then(s, [](BrokerAndClient& t) {
             // The code has to match oauth-code in the row's scenario. This is also the one row
             // that connects with oauth set.
             return t.auth([](VorixBrokerClient& c, AuthenticationHandler h) { c.send_oauth_authentication("CODE-1", h); });
         });
     },
     false},
    {"disclaimer", "[account]\ndisclaimer = Be nice.\n", "authenticate", false,
     [](BrokerAndClient& s) {
         return hello_then(s, [](BrokerAndClient& t) {
             return t.auth([](VorixBrokerClient& c, AuthenticationHandler h) { c.send_accept_disclaimer(true, h); });
         });
     },
     false},
    {"password_change", std::string(kPasswordAccount) + "password-expired = yes\n", "update-password", false,
     [](BrokerAndClient& s) {
         return hello_then(s, [](BrokerAndClient& t) {
             const BrokerResult expired = t.auth([](VorixBrokerClient& c, AuthenticationHandler h) {
                 c.send_password_authentication("alice", "Pa55", "CORP", h);
             });
             // The sign-in with the expired password must itself pass without an error, since the
             // drop is meant for the update-password that follows.
             EXPECT_FALSE(expired.is_error) << expired.message;
             return t.auth([](VorixBrokerClient& c, AuthenticationHandler h) {
                 c.send_new_password("CORP", "alice", "Pa55", "New-Pa55", "New-Pa55", h);
             });
         });
     },
     false},
    {"allocation", "[desktop]\nid = d1\n", "allocate-resource", false,
     [](BrokerAndClient& s) {
         return hello_then(s, [](BrokerAndClient& t) {
             return std::get<0>(t.call<BrokerResult, DesktopConnectionResult>(
                 [&](DesktopConnectHandler h) { t.client().send_connect_to_desktop("d1", h); }));
         });
     },
     false},
    {"authentication_method", kPasswordAccount, "get-authentication-method", false,
     [](BrokerAndClient& s) {
         return hello_then(s, [](BrokerAndClient& t) {
             return t.auth([](VorixBrokerClient& c, AuthenticationHandler h) { c.get_authentication_configuration(h); });
         });
     },
     true},
    {"desktop_list", "[desktop]\nid = d1\n", "get-resource-list", false,
     [](BrokerAndClient& s) {
         return hello_then(s, [](BrokerAndClient& t) {
             return std::get<0>(t.call<BrokerResult, DesktopListResult>(
                 [&](DesktopsListHandler h) { t.client().send_get_desktop_list_request(h); }));
         });
     },
     true},
};

// Joins both names, so the password row with a closed connection becomes "password_closed".
std::string param_name(const ::testing::TestParamInfo<Param>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Combines each of the eight rows with both kinds of drop, which makes sixteen tests.
INSTANTIATE_TEST_SUITE_P(Requests, EveryRequest,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Drop{"closed", "fin"}, Drop{"reset", "rst"})),
                         param_name);

// The bye's outcome never reaches the user (the session is over either way),
// but the broker still ends the session only once.
TEST(ByeDropped, ReachesTheBrokerOnce)
{
    // Each kind of drop gets a fresh broker and client, so the counts do not add up across rounds.
    // The trace tells which round failed.
    for (const char* how : {"fin", "rst"}) {
        SCOPED_TRACE(how);
        BrokerAndClient session(std::string("[inject]\nrequest = bye\ndrop = ") + how + "\n");
        session.connect(false);
        ASSERT_FALSE(session.hello().is_error);
        // The result is dropped on purpose: only the broker's own counts are checked below.
        std::get<0>(session.call<BrokerResult>([&](LogoutHandler h) { session.client().send_do_logout(h); }));
        int copies = 0;
        for (const RecordedRequest& recorded : session.broker().recorded_requests())
            copies += recorded.request == "bye" ? 1 : 0;
        EXPECT_EQ(copies, 1);
        EXPECT_EQ(session.broker().connection_counts().accepted, 1);
    }
}

} // namespace
