// Every request of the Kelm client against a scripted broker that acts on
// it (checks the password or passcode, takes the new PIN, changes the
// password, hands out the desktop) and then drops the kept connection
// without a reply, closing it or resetting it. A request that carries a
// secret or changes the broker's state reaches the broker once, and the
// caller reads that the broker did not answer and nothing was repeated; a
// request that only reads is sent again once and answered.
#include "broker_kelm_client/KelmBrokerClient.h"
#include "tests/fixtures/transport/ScriptedBrokerSetup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using scripted_broker::RecordedRequest;

// Compared whole with the message of the failed result, so any change to the client's wording has
// to be made here too. The two literals join into one sentence, and the space after "broker"
// belongs to the text.
const std::string kNotRepeated =
    "The broker did not answer: the connection ended before any reply. The request was not sent again, as the broker "
    "may already have acted on it.";

// Holds one scripted broker and one client for the length of a test, and turns the client's
// handler-based calls into calls that return their results.
class BrokerAndClient {
public:
    explicit BrokerAndClient(const std::string& scenario) : m_setup(scenario, "kelm_once_")
    {
        KelmClientOptions options = default_kelm_client_options();
        options.keepalive_period = 1h;  // no set-locale of its own in between
        // A fixed zone keeps the requests independent of the machine the test runs on.
        options.time_zone_id = [] { return std::string("Europe/Berlin"); };
        m_client = std::make_unique<KelmBrokerClient>(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()), options);
    }

    KelmBrokerClient& client() { return *m_client; }
    scripted_broker::ScriptedBrokerProcess& broker() { return m_setup.broker(); }

    // Args are the handler's argument types. They must be spelled out at each call, since they
    // can't be deduced from a lambda, while Send is deduced. The result is a tuple even when the
    // handler takes a single argument, hence the std::get<0> in the callers.
    template <typename... Args, typename Send>
    std::tuple<Args...> call(Send send)
    {
        return poll_until_answered<Args...>(*m_client, send);
    }

    // Returns void because the ASSERT_ macros can only be used in a function without a return
    // value.
    void connect()
    {
        auto [broker, cert] = call<BrokerResult, CertResult>([&](BrokerConnectedHandler h) {
            m_client->connect_to_broker(m_setup.broker().url(), "Halvane vorix client", "2.1", "Linux", "en_US",
                                        Security::MODE_STRICT, "", false, h);
        });
        ASSERT_FALSE(broker.is_error) << broker.message;
        ASSERT_FALSE(cert.failed) << cert.message;
    }

    // Keeps only the broker's result out of the three values the handler receives, as callers look
    // no further than success or failure. In the set_locale row this call is itself the request
    // under test, so the dropped reply shows up here.
    BrokerResult hello()
    {
        return std::get<0>(call<BrokerResult, HelloResult, AuthResult>(
            [&](SendHelloResponseHandler h) { m_client->send_hello(h); }));
    }

    // One sign-in step; the type of screen the broker asked for next comes back too.
    std::tuple<BrokerResult, AuthResult> auth(const std::function<void(KelmBrokerClient&, AuthenticationHandler)>& send)
    {
        return call<BrokerResult, AuthResult>([&](AuthenticationHandler h) { send(*m_client, h); });
    }

private:
    // Declared before the client so that it is destroyed after it: the broker outlives the client
    // that talks to it.
    ScriptedBrokerSetup m_setup;
    std::unique_ptr<KelmBrokerClient> m_client;
};

using Step = std::function<void(KelmBrokerClient&, AuthenticationHandler)>;

// Hello, then the sign-in steps in order, each of which must be answered
// with the screen named; the last step's result comes back.
BrokerResult sign_in_steps(BrokerAndClient& session, const std::vector<std::pair<Step, AuthResult::Type>>& steps,
                           const Step& last)
{
    // With an empty list of steps, as in the configuration row, the hello is followed directly by
    // the last step.
    const BrokerResult hello = session.hello();
    EXPECT_FALSE(hello.is_error) << hello.message;
    for (const auto& step : steps) {
        auto [result, next] = session.auth(step.first);
        EXPECT_FALSE(result.is_error) << result.message;
        EXPECT_EQ(next.type, step.second);
    }
    // The screen type is left out, because in most rows this is the step whose reply is dropped
    // and no next screen arrives.
    return std::get<0>(session.auth(last));
}

Step configuration() { return [](KelmBrokerClient& c, AuthenticationHandler h) { c.get_authentication_configuration(h); }; }
Step password()
{
    // User, password and domain must equal those in kPasswordAccount, or the broker would refuse
    // the sign-in before the password-expired screen is reached.
    return [](KelmBrokerClient& c, AuthenticationHandler h) { c.send_password_authentication("alice", "Pa55", "CORP", h); };
}
Step passcode()
{
    // The passcode has to match the one in kSecurId; the next-token and new-PIN rows pass through
    // this step first.
    return [](KelmBrokerClient& c, AuthenticationHandler h) { c.send_securid_authentication("alice", "123456", h); };
}
Step new_pin()
{
    return [](KelmBrokerClient& c, AuthenticationHandler h) { c.send_securid_pinchange("4321", "4321", h); };
}

// What a step after the hello gives back, whatever its handler's type.
using Flow = std::function<BrokerResult(BrokerAndClient&)>;

// One request to be dropped, with the scenario and the calls that lead up to it.
struct RequestRow {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string scenario;
    std::string request;  // as the broker records it ("do-submit-authentication:<screen>" for a submit)
    Flow flow;
    bool repeatable;  // marked by the client as carrying no secret and changing nothing
};

struct Drop {
    const char* name;
    const char* how;
};

// GoogleTest finds these overloads by argument type and prints the short name in place of the raw
// bytes of the parameter.
void PrintTo(const RequestRow& row, std::ostream* out) { *out << row.name; }
void PrintTo(const Drop& drop, std::ostream* out) { *out << drop.name; }

using Param = std::tuple<RequestRow, Drop>;

class EveryKelmRequest : public ::testing::TestWithParam<Param> {};

// Builds the same form as RequestRow::request. A submit for the screen windows-password gives
// "do-submit-authentication:windows-password", while a request without a screen, such as
// "get-desktops", stays as it is.
std::string recorded_name(const RecordedRequest& recorded)
{
    const std::string screen = recorded.field("screen");
    return screen.empty() ? recorded.request : recorded.request + ":" + screen;
}

TEST_P(EveryKelmRequest, ReachesTheBrokerOnceUnlessItOnlyReads)
{
    const RequestRow& row = std::get<0>(GetParam());
    const Drop& drop = std::get<1>(GetParam());
    // The inject section goes after the row's scenario, so keys that a row appends still land in
    // the scenario's own last section. For desktop_list and closed it reads "request =
    // get-desktops" and "drop = fin".
    BrokerAndClient session(row.scenario + "\n[inject]\nprotocol = kelm\nrequest = " + row.request + "\ndrop = " +
                            drop.how + "\n");
    session.connect();

    const BrokerResult result = row.flow(session);

    int copies = 0;
    // Counts only the request under test. In the securid_wait row the passcode and PIN submits are
    // recorded too, but under other screens, so they don't add to the count.
    for (const RecordedRequest& recorded : session.broker().recorded_requests())
        copies += recorded_name(recorded) == row.request ? 1 : 0;
    if (row.repeatable) {
        EXPECT_EQ(copies, 2) << "sent again once, on a new connection";
        EXPECT_FALSE(result.is_error) << result.message;
        // One connection carried everything up to the drop, the second carried the repeat.
        EXPECT_EQ(session.broker().connection_counts().accepted, 2);
    } else {
        EXPECT_EQ(copies, 1) << "the broker acted on it once";
        EXPECT_TRUE(result.is_error);
        EXPECT_EQ(result.severity, SEVERITY_ERROR);
        EXPECT_EQ(result.message, kNotRepeated);
        // Still the first connection: the client did not even open a new one after the drop.
        EXPECT_EQ(session.broker().connection_counts().accepted, 1);
    }
}

const std::string kPasswordAccount = "[account]\nuser = alice\npassword = Pa55\ndomain = CORP\n";
// Ends inside the kelm section, so rows can append keys such as securid-mode to it. In the same
// way kPasswordAccount ends inside the account section, where password-expired is added.
const std::string kSecurId = "[account]\nuser = alice\n[kelm]\nscreens = securid-passcode\npasscode = 123456\n";
// The id is the one that the connection and reset rows send.
const std::string kDesktop = "[desktop]\nid = pool-a\nname = Pool A\nreset-allowed = true\n";

// Steps and last are captured by value, because the flow runs long after the table row that built
// it.
Flow submit(std::vector<std::pair<Step, AuthResult::Type>> steps, Step last)
{
    return [steps, last](BrokerAndClient& s) { return sign_in_steps(s, steps, last); };
}

// Rest lists what the handler receives after the BrokerResult: DesktopListResult for the desktop
// list, nothing for a reset or logout. The inner lambda takes its handler as auto so that one
// template serves each of these handler types.
template <typename... Rest, typename Send>
Flow after_hello(Send send)
{
    return [send](BrokerAndClient& s) {
        const BrokerResult hello = s.hello();
        EXPECT_FALSE(hello.is_error) << hello.message;
        return std::get<0>(s.call<BrokerResult, Rest...>([&](auto h) { send(s.client(), h); }));
    };
}

// Built from the strings above during static initialization, which runs in order of definition
// within a file, so the table must stay below them. In securid_wait, for example, three steps are
// answered with the passcode, new-PIN and wait screens before the wait submit is dropped. The last
// two rows make the same client call, which sends both get-tunnel-connection and get-desktops;
// each row drops a different one.
const RequestRow kRows[] = {
    {"set_locale", "", "set-locale", [](BrokerAndClient& s) { return s.hello(); }, false},
    {"password", kPasswordAccount, "do-submit-authentication:windows-password",
     submit({{configuration(), AuthResult::AUTH_RESULT_WINDOWS_PASSWORD}}, password()), false},
    {"securid_passcode", kSecurId, "do-submit-authentication:securid-passcode",
     submit({{configuration(), AuthResult::AUTH_RESULT_SECURID}}, passcode()), false},
    {"securid_next_token", kSecurId + "securid-mode = next-token\ntokencode = 654321\n",
     "do-submit-authentication:securid-nexttokencode",
     submit({{configuration(), AuthResult::AUTH_RESULT_SECURID}, {passcode(), AuthResult::AUTH_RESULT_SECURID_NEXT_TOKEN}},
            [](KelmBrokerClient& c, AuthenticationHandler h) { c.send_securid_token_code("654321", h); }),
     false},
    {"securid_new_pin", kSecurId + "securid-mode = new-pin\n", "do-submit-authentication:securid-pinchange",
     submit({{configuration(), AuthResult::AUTH_RESULT_SECURID}, {passcode(), AuthResult::AUTH_RESULT_SECURID_NEW_PIN}},
            new_pin()),
     false},
    {"securid_wait", kSecurId + "securid-mode = new-pin\n", "do-submit-authentication:securid-wait",
     submit({{configuration(), AuthResult::AUTH_RESULT_SECURID},
             {passcode(), AuthResult::AUTH_RESULT_SECURID_NEW_PIN},
             {new_pin(), AuthResult::AUTH_RESULT_SECURID_WAIT}},
            [](KelmBrokerClient& c, AuthenticationHandler h) { c.send_securid_wait(h); }),
     false},
    {"disclaimer", "[account]\ndisclaimer = Be nice.\n", "do-submit-authentication:disclaimer",
     submit({{configuration(), AuthResult::AUTH_RESULT_DISCLAIMER}},
            [](KelmBrokerClient& c, AuthenticationHandler h) { c.send_accept_disclaimer(true, h); }),
     false},
    {"password_change", kPasswordAccount + "password-expired = yes\n",
     "do-submit-authentication:windows-password-expired",
     submit({{configuration(), AuthResult::AUTH_RESULT_WINDOWS_PASSWORD}, {password(), AuthResult::AUTH_RESULT_PASSWORD_EXPIRED}},
            [](KelmBrokerClient& c, AuthenticationHandler h) {
                // The old password must be the account's current one, and the new one is passed
                // twice, as entry and confirmation.
                c.send_new_password("CORP", "alice", "Pa55", "New-Pa55", "New-Pa55", h);
            }),
     false},
    {"certificate_confirmation", "[kelm]\nscreens = cert-auth\n", "do-submit-authentication:cert-auth",
     submit({{configuration(), AuthResult::AUTH_RESULT_CONFIRM_CERT}},
            [](KelmBrokerClient& c, AuthenticationHandler h) { c.send_certificate_confirmation(true, "", "", h); }),
     false},
    {"desktop_connection", kDesktop, "get-desktop-connection",
     after_hello<DesktopConnectionResult>(
         [](KelmBrokerClient& c, DesktopConnectHandler h) { c.send_connect_to_desktop("pool-a", h); }),
     false},
    {"desktop_reset", kDesktop, "reset-desktop",
     after_hello<>([](KelmBrokerClient& c, ResetDesktopHandler h) { c.send_reset_desktop("pool-a", h); }), false},
    {"logout", kDesktop, "do-logout", after_hello<>([](KelmBrokerClient& c, LogoutHandler h) { c.send_do_logout(h); }),
     false},
    {"configuration", kPasswordAccount, "get-configuration", submit({}, configuration()), true},
    {"tunnel_and_desktops", kDesktop, "get-tunnel-connection",
     after_hello<DesktopListResult>(
         [](KelmBrokerClient& c, DesktopsListHandler h) { c.send_get_desktop_list_request(h); }),
     true},
    {"desktop_list", kDesktop, "get-desktops",
     after_hello<DesktopListResult>(
         [](KelmBrokerClient& c, DesktopsListHandler h) { c.send_get_desktop_list_request(h); }),
     true},
};

// Gives names such as "password_closed", which stay unique as long as no two rows share a name.
std::string param_name(const ::testing::TestParamInfo<Param>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Pairs each of the 15 rows with both ways of dropping the connection, which makes 30 tests. A new
// row is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Requests, EveryKelmRequest,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Drop{"closed", "fin"}, Drop{"reset", "rst"})),
                         param_name);

} // namespace
