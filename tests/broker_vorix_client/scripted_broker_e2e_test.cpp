// The client against the scripted broker program over real HTTPS on
// 127.0.0.1, with certificates made at test time.
#include "broker_client_utils/broker_log.h"
#include "broker_vorix_client/VorixBrokerClient.h"
#include "tests/fixtures/broker/ScenarioFiles.h"
#include "tests/fixtures/transport/BrokerLogCapture.h"
#include "tests/fixtures/transport/ScriptedBrokerSetup.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <tuple>

namespace {

using scripted_broker::RecordedRequest;
using scripted_broker::ScriptedBrokerProcess;

// One broker process and one client with its own real transport; HOME and
// the trusted CA point into a temporary folder.
class ScriptedBrokerSession {
public:
    // The setup comes first, so HOME and the trusted CA already point into the temporary folder
    // when the client's transport is created. This rests on the order in which the members are
    // declared, not on the order written here.
    explicit ScriptedBrokerSession(const std::string& scenario, VorixReplyDeadlines deadlines = VorixReplyDeadlines())
        : m_setup(scenario, "vorix_e2e_"),
          m_client(std::make_unique<VorixBrokerClient>(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()),
                                                       default_local_identity(), deadlines))
    {
    }

    // The reference is good until end_client(); after that there is no client behind it.
    VorixBrokerClient& client() { return *m_client; }
    // The client goes, as it does right after the hand-over of a session.
    void end_client() { m_client.reset(); }
    ScriptedBrokerProcess& broker() { return m_setup.broker(); }

    // Starts one request and polls the client until its handler has run.
    template <typename... Args, typename Send>
    std::tuple<Args...> call(Send send)
    {
        // Nothing else drives the client here, so a handler runs only while this polls. The tuple
        // holds the handler's arguments in their order, which is why the template arguments must
        // match the handler's signature.
        return poll_until_answered<Args...>(*m_client, send);
    }

    std::tuple<BrokerResult, AuthResult> auth(const std::function<void(AuthenticationHandler)>& send)
    {
        return call<BrokerResult, AuthResult>(send);
    }

    // Returns void because the ASSERT macros need that. A failed ASSERT leaves just this method,
    // and the calling test goes on with its next line.
    void connect(bool oauth = false)
    {
        const Security::Modes mode = Security::MODE_STRICT;
        auto [broker, cert] = call<BrokerResult, CertResult>([&](BrokerConnectedHandler h) {
            // The two "2.1" strings are separate arguments of the call, so changing one does not
            // change the other.
            m_client->connect_to_broker(m_setup.broker().url(), "Halvane vorix client", "2.1", "Unknown", "en_US", mode,
                                       "2.1", oauth, h);
        });
        ASSERT_FALSE(broker.is_error) << broker.message;
        ASSERT_FALSE(cert.failed) << cert.message;
        // Strict mode is meant to pass because the certificate made for the test is signed by the
        // CA the setup has made trusted, not because checking is off.
        EXPECT_TRUE(cert.cert_verified);
    }

private:
    // Must stay declared before the client: members are destroyed in reverse order, so the client
    // goes while the broker it talks to is still running.
    ScriptedBrokerSetup m_setup;
    std::unique_ptr<VorixBrokerClient> m_client;
};

// Pairs each request with the state of its session as the broker recorded it: "new" for a hello,
// "valid" for a request with a known session and "missing" for one that carried none.
std::vector<std::string> request_names(const std::vector<RecordedRequest>& requests)
{
    std::vector<std::string> names;
    for (const auto& r : requests)
        names.push_back(r.request + "/" + r.field("session"));
    return names;
}

TEST(ScriptedBroker, WrongPasswordThenExpiredPasswordChangedThenDesktopAndSessionTarget)
{
    ScriptedBrokerSession session(scripted_broker::read_scenario_file("connection_manager_sign_in.scenario"));
    session.connect();
    VorixBrokerClient& client = session.client();

    // The answer to hello brings two results at once: the greeting and the first authentication
    // step the broker offers, so no separate request for the method is needed.
    auto [hello_broker, hello, offered] = session.call<BrokerResult, HelloResult, AuthResult>(
        [&](SendHelloResponseHandler h) { client.send_hello(h); });
    ASSERT_FALSE(hello_broker.is_error) << hello_broker.message;
    EXPECT_EQ(hello.locale, "en_US");
    EXPECT_EQ(offered.type, AuthResult::AUTH_RESULT_WINDOWS_PASSWORD);
    // For a password sign-in the strings hold the domains the user can choose from.
    EXPECT_EQ(offered.strings, (std::vector<std::string>{"CORP", "LAB"}));

    auto [wrong_broker, wrong] =
        session.auth([&](AuthenticationHandler h) { client.send_password_authentication("alice", "guess", "CORP", h); });
    // A wrong password is a normal answer and not a failure of the exchange; the same holds for
    // the expired one below. The session stays usable, and the next attempt goes over the same
    // one.
    EXPECT_FALSE(wrong_broker.is_error);
    EXPECT_EQ(wrong.type, AuthResult::AUTH_RESULT_INVALID_CREDENTIALS);

    auto [expired_broker, expired] = session.auth(
        [&](AuthenticationHandler h) { client.send_password_authentication("alice", "Old-Pa55", "CORP", h); });
    EXPECT_FALSE(expired_broker.is_error);
    EXPECT_EQ(expired.type, AuthResult::AUTH_RESULT_PASSWORD_EXPIRED);
    EXPECT_EQ(expired.message, "Your password has expired.");

    // The new password contains &, < and >, which would break the XML document if they were sent
    // unescaped.
    auto [changed_broker, changed] = session.auth([&](AuthenticationHandler h) {
        client.send_new_password("CORP", "alice", "Old-Pa55", "New-Pa55&<x>", "New-Pa55&<x>", h);
    });
    EXPECT_FALSE(changed_broker.is_error) << changed_broker.message;
    // Changing the password also completes the sign-in; the list is requested next without
    // authenticating again.
    EXPECT_EQ(changed.type, AuthResult::AUTH_RESULT_AUTHENTICATED);

    auto [list_broker, list] =
        session.call<BrokerResult, DesktopListResult>([&](DesktopsListHandler h) { client.send_get_desktop_list_request(h); });
    ASSERT_FALSE(list_broker.is_error) << list_broker.message;
    ASSERT_EQ(list.value, DesktopListResult::DESKTOP_LIST_RECEIVED);
    // The checks below index both desktops, so a wrong size has to end the test here.
    ASSERT_EQ(list.desktops.size(), 2u);
    EXPECT_EQ(list.desktops[0].id, "win-a");
    EXPECT_EQ(list.desktops[0].name, "Windows A");
    EXPECT_EQ(list.desktops[0].session_type, "VDI");
    EXPECT_EQ(list.desktops[1].id, "win-b");

    auto [alloc_broker, connection] = session.call<BrokerResult, DesktopConnectionResult>(
        [&](DesktopConnectHandler h) { client.send_connect_to_desktop("win-a", h); });
    ASSERT_FALSE(alloc_broker.is_error) << alloc_broker.message;
    ASSERT_EQ(connection.value, DesktopConnectionResult::DESKTOP_CONNECTED);
    EXPECT_EQ(connection.target.ip_address, "127.0.0.1");
    EXPECT_EQ(connection.target.hostname, "desk-a.local");
    EXPECT_EQ(connection.target.sni, "desk-a.sni");
    EXPECT_EQ(connection.target.port, "4172");
    EXPECT_EQ(connection.target.session_id, "S-100");
    EXPECT_EQ(connection.target.connect_tag, "CONNECT-TAG-0123456789");
    ASSERT_EQ(connection.alt_targets.count, 1);
    EXPECT_EQ(connection.alt_targets.targets[0].hostname, "alt-1");
    EXPECT_EQ(connection.alt_targets.targets[0].port, "4173");
    EXPECT_TRUE(connection.gateway_ticket.present);
    EXPECT_EQ(connection.gateway_ticket.data, "GT-DATA-42");
    EXPECT_EQ(connection.gateway_ticket.expiry_time, "2026-12-13T11:00:00Z");

    // The logout handler has a single argument, so the tuple and the binding have one element.
    auto [bye] = session.call<BrokerResult>([&](LogoutHandler h) { client.send_do_logout(h); });
    EXPECT_FALSE(bye.is_error);
    client.disconnect_from_broker();

    const std::vector<RecordedRequest> requests = session.broker().recorded_requests();
    // Both password attempts appear as authenticate, the wrong one and the expired one. Hello is
    // the first entry, so connecting alone sends the broker no request.
    EXPECT_EQ(request_names(requests),
              (std::vector<std::string>{"hello/new", "authenticate/valid", "authenticate/valid", "update-password/valid",
                                        "get-resource-list/valid", "allocate-resource/valid", "bye/valid"}));
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].field("product-name"), "Halvane vorix client");
    // Compared with each other and not with a literal, since the value depends on the machine that
    // runs the test.
    EXPECT_EQ(requests[0].field("hostname"), requests[0].field("device-name"));
    EXPECT_EQ(requests[0].fields_named("cap"),
              (std::vector<std::string>{"CAP_DISCLAIMER_AUTHENTICATION", "CAP_NO_AUTHENTICATION"}));
    EXPECT_EQ(requests[1].field("@method"), "password");
    EXPECT_EQ(requests[1].field("username"), "alice");
    // The record shows a fixed row of stars in place of the password, so the test can tell that
    // one was sent but not which.
    EXPECT_EQ(requests[1].field("password"), "*****");
    EXPECT_EQ(requests[3].field("domain"), "CORP");
    EXPECT_EQ(requests[5].field("resource-id"), "win-a");
    EXPECT_EQ(requests[5].field("ip-address"), "127.0.0.1");
    EXPECT_EQ(requests[5].field("protocol"), "VORIX");
    for (const auto& r : requests)
        EXPECT_EQ(r.field("version"), "2.1") << r.request;
    // Stopping the broker here, and not leaving it to the end of the session, lets the test see
    // its exit code.
    EXPECT_EQ(session.broker().stop(), 0) << "the broker ends cleanly, without leaks";
}

TEST(ScriptedBroker, EscapedCharactersInDesktopNamesAndIds)
{
    // Replies come chunked here, as some brokers send them.
    ScriptedBrokerSession session(R"(
[vorix]
chunked = yes

[desktop]
id = lab&<1>
name = R&D "Lab" <one>
connect-tag = TAG-FOR-LAB-ONE-0001

[desktop]
id = lab'2
name = Tom's desk
)");
    session.connect();
    VorixBrokerClient& client = session.client();
    auto [hello_broker, hello, offered] = session.call<BrokerResult, HelloResult, AuthResult>(
        [&](SendHelloResponseHandler h) { client.send_hello(h); });
    ASSERT_FALSE(hello_broker.is_error) << hello_broker.message;
    // The scenario has no account section, so the broker wants no sign-in and the answer to hello
    // already says authenticated.
    EXPECT_EQ(offered.type, AuthResult::AUTH_RESULT_AUTHENTICATED);

    auto [list_broker, list] =
        session.call<BrokerResult, DesktopListResult>([&](DesktopsListHandler h) { client.send_get_desktop_list_request(h); });
    ASSERT_FALSE(list_broker.is_error) << list_broker.message;
    ASSERT_EQ(list.desktops.size(), 2u);
    // The client must hand on the plain text. If it left the entities in, the id would read
    // lab&amp;&lt;1&gt; and would be escaped a second time when sent back.
    EXPECT_EQ(list.desktops[0].id, "lab&<1>");
    EXPECT_EQ(list.desktops[0].name, "R&D \"Lab\" <one>");
    EXPECT_EQ(list.desktops[1].id, "lab'2");
    EXPECT_EQ(list.desktops[1].name, "Tom's desk");

    // A structured binding cannot be captured before C++20 (clang refuses it).
    const std::string first_id = list.desktops[0].id;
    auto [alloc_broker, connection] = session.call<BrokerResult, DesktopConnectionResult>(
        [&](DesktopConnectHandler h) { client.send_connect_to_desktop(first_id, h); });
    ASSERT_FALSE(alloc_broker.is_error) << alloc_broker.message;
    EXPECT_EQ(connection.value, DesktopConnectionResult::DESKTOP_CONNECTED);
    // This tag belongs to the first desktop of the scenario, so the broker matched the id exactly
    // despite its markup characters.
    EXPECT_EQ(connection.target.connect_tag, "TAG-FOR-LAB-ONE-0001");

    const std::vector<RecordedRequest> requests = session.broker().recorded_requests();
    // Hello, list and allocation; there is no authenticate, since none was asked for.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].request, "allocate-resource");
    EXPECT_EQ(requests[2].field("resource-id"), "lab&<1>") << "the broker read the id the client was given";
}

TEST(ScriptedBroker, RefusesRequestsWithoutItsSessionAndReportsInjectedFailures)
{
    ScriptedBrokerSession session(R"(
[desktop]
id = d1

[inject]
request = get-resource-list
error = ERR_INVALID_SESSION
error-text = Session expired
err-detail = idle too long

[inject]
request = allocate-resource
http-status = 503
)");
    session.connect();
    VorixBrokerClient& client = session.client();

    // No hello yet, so no session cookie.
    auto [no_session, none] = session.auth([&](AuthenticationHandler h) { client.get_authentication_configuration(h); });
    EXPECT_TRUE(no_session.is_error);
    // The broker answered, but with an error document, which counts as a protocol error. The 503
    // further down is a communication error, because there the HTTP exchange itself failed.
    EXPECT_EQ(no_session.severity, SEVERITY_PROTOCOL_ERROR);
    EXPECT_EQ(no_session.message, "The request carries no session.");
    EXPECT_EQ(no_session.detail, "Detected by: broker.");

    // The results are not needed; the call is here to obtain the session that the requests below
    // must carry.
    session.call<BrokerResult, HelloResult, AuthResult>([&](SendHelloResponseHandler h) { client.send_hello(h); });
    auto [injected, list] =
        session.call<BrokerResult, DesktopListResult>([&](DesktopsListHandler h) { client.send_get_desktop_list_request(h); });
    EXPECT_EQ(injected.severity, SEVERITY_PROTOCOL_ERROR);
    EXPECT_EQ(injected.message, "Session expired");
    // The detail is put together by the client: the injected err-detail is added after the part
    // that says who found the error. Without an err-detail that first part stands alone, as in the
    // check before.
    EXPECT_EQ(injected.detail, "Detected by: broker. Error Detail: idle too long.");

    auto [refused, connection] = session.call<BrokerResult, DesktopConnectionResult>(
        [&](DesktopConnectHandler h) { client.send_connect_to_desktop("d1", h); });
    EXPECT_TRUE(refused.is_error);
    EXPECT_EQ(refused.severity, SEVERITY_COMMUNICATION_ERROR);
    // Twelve characters cover "HTTP/1.1 503" and leave out the reason phrase, which the test does
    // not depend on.
    EXPECT_EQ(refused.message.substr(0, 12), "HTTP/1.1 503");
    EXPECT_EQ(connection.value, DesktopConnectionResult::DESKTOP_RESULT_NONE);

    // The same session goes on once the injections are used up.
    auto [allocated, target] = session.call<BrokerResult, DesktopConnectionResult>(
        [&](DesktopConnectHandler h) { client.send_connect_to_desktop("d1", h); });
    // Each injection applies to one request, so the same allocation that just got a 503 now
    // succeeds in the same session.
    EXPECT_FALSE(allocated.is_error) << allocated.message;
    EXPECT_EQ(target.value, DesktopConnectionResult::DESKTOP_CONNECTED);

    // Refused requests are recorded too. Two allocations match the two calls above, so the client
    // did not repeat the request by itself after the 503.
    EXPECT_EQ(request_names(session.broker().recorded_requests()),
              (std::vector<std::string>{"get-authentication-method/missing", "hello/new", "get-resource-list/valid",
                                        "allocate-resource/valid", "allocate-resource/valid"}));
}

TEST(ScriptedBroker, OauthThenDisclaimerAndTheLogHoldsNoSecrets)
{
    ScriptedBrokerSession session(R"(
[account]
oauth-code = OAUTH-CODE-SECRET-77
disclaimer = Use for work only.

[vorix]
methods = AUTHENTICATE_VIA_OAUTH AUTHENTICATE_VIA_PASSWORD

[desktop]
id = d1
connect-tag = CONNECTTAG-SECRET-0123456789
gateway-ticket = GATEWAYTICKET-SECRET-0123456789
)");
    // An optional, so that the capture can be ended in the middle of the test, before the checks
    // on the log.
    std::optional<BrokerLogCapture> capture;
    capture.emplace();
    session.connect(true);
    VorixBrokerClient& client = session.client();
    auto [hello_broker, hello, offered] = session.call<BrokerResult, HelloResult, AuthResult>(
        [&](SendHelloResponseHandler h) { client.send_hello(h); });
    // The broker offers OAuth and password; OAuth is taken because connect(true) asked for it.
    EXPECT_EQ(offered.type, AuthResult::AUTH_RESULT_OAUTH);
    EXPECT_TRUE(client.oauth_selected());

    auto [bad_broker, bad] = session.auth([&](AuthenticationHandler h) { client.send_oauth_authentication("nope", h); });
    EXPECT_FALSE(bad_broker.is_error);
    EXPECT_EQ(bad.type, AuthResult::AUTH_RESULT_OAUTH_CODE_INVALID);

    auto [next_broker, next] =
        session.auth([&](AuthenticationHandler h) { client.send_oauth_authentication("OAUTH-CODE-SECRET-77", h); });
    EXPECT_FALSE(next_broker.is_error) << next_broker.message;
    // A correct code does not finish the sign-in here: the account has a disclaimer, which has to
    // be accepted first.
    EXPECT_EQ(next.type, AuthResult::AUTH_RESULT_DISCLAIMER);
    EXPECT_EQ(next.disclaimer, "Use for work only.");

    auto [done_broker, done] = session.auth([&](AuthenticationHandler h) { client.send_accept_disclaimer(true, h); });
    EXPECT_EQ(done.type, AuthResult::AUTH_RESULT_AUTHENTICATED);

    auto [alloc_broker, connection] = session.call<BrokerResult, DesktopConnectionResult>(
        [&](DesktopConnectHandler h) { client.send_connect_to_desktop("d1", h); });
    // Copied before the capture is reset, as the text is searched after the capture is gone. All
    // exchanges that carry a secret are done by then.
    const std::string log = capture->all();
    capture.reset();
    ASSERT_EQ(connection.value, DesktopConnectionResult::DESKTOP_CONNECTED) << alloc_broker.message;
    EXPECT_EQ(connection.gateway_ticket.data, "GATEWAYTICKET-SECRET-0123456789");

    // Without this the search for secrets would also pass on an empty log. The element name must
    // be there while its content is not.
    EXPECT_NE(log.find("<oauth-code>"), std::string::npos) << "the sent documents are logged";
    EXPECT_NE(log.find("Handling <allocate-resource-resp>: Target ip-addr=127.0.0.1"), std::string::npos);
    // The values are searched by their beginnings, so a log line that shows a secret cut short is
    // found as well.
    for (const char* secret : {"OAUTH-CODE-SECRET", "CONNECTTAG-SECRET", "GATEWAYTICKET-SECRET"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log:\n" << log;
}

// A whole sign-in against a broker that treats its connections in each of the
// ways a web server may; the broker counts the connections it saw.
struct ConnectionRow {
    // Also becomes the last part of the test's name, where GoogleTest allows only letters, digits
    // and underscores.
    const char* name;
    // Lines that go directly under the [connection] header of the scenario; empty leaves the
    // broker's defaults.
    std::string connection_section;
    // Whole sections with their own headers, as this text comes after the [connection] section.
    // The chunked row uses it for a [vorix] section, not for an injection.
    std::string inject_section;
    bool wait_for_idle_close;   // after hello, until the broker has closed the idle connection
    int connections;            // accepted by the broker (0: at least two)
    // What the broker recorded, in order. A request the client had to send again appears twice.
    std::vector<std::string> requests;
};

// GoogleTest finds this by argument lookup and prints the name of the row; otherwise it would dump
// the bytes of the struct.
void PrintTo(const ConnectionRow& row, std::ostream* out)
{
    *out << row.name;
}

class BrokerConnections : public ::testing::TestWithParam<ConnectionRow> {};

TEST_P(BrokerConnections, SignInCompletesAndReconnectsOnlyWhenTheBrokerClosed)
{
    const ConnectionRow& row = GetParam();
    ScriptedBrokerSession session("[account]\nuser = alice\npassword = Pa55\ndomain = CORP\n\n[desktop]\nid = d1\n\n[connection]\n" +
                                  row.connection_section + "\n" + row.inject_section);
    session.connect();
    VorixBrokerClient& client = session.client();
    auto [hello_broker, hello, offered] = session.call<BrokerResult, HelloResult, AuthResult>(
        [&](SendHelloResponseHandler h) { client.send_hello(h); });
    ASSERT_FALSE(hello_broker.is_error) << hello_broker.message;
    // Waiting for the broker's own count makes sure the next request meets a connection that is
    // already closed. A fixed sleep could end too early and test the kept-alive case instead.
    if (row.wait_for_idle_close)
        while (session.broker().connection_counts().closed < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto [auth_broker, auth] =
        session.auth([&](AuthenticationHandler h) { client.send_password_authentication("alice", "Pa55", "CORP", h); });
    // The client has to replace a connection closed between two requests without the caller
    // noticing, so none of the steps may report an error in any row.
    ASSERT_FALSE(auth_broker.is_error) << auth_broker.message;
    EXPECT_EQ(auth.type, AuthResult::AUTH_RESULT_AUTHENTICATED);
    auto [list_broker, list] =
        session.call<BrokerResult, DesktopListResult>([&](DesktopsListHandler h) { client.send_get_desktop_list_request(h); });
    ASSERT_FALSE(list_broker.is_error) << list_broker.message;
    auto [alloc_broker, connection] = session.call<BrokerResult, DesktopConnectionResult>(
        [&](DesktopConnectHandler h) { client.send_connect_to_desktop("d1", h); });
    ASSERT_FALSE(alloc_broker.is_error) << alloc_broker.message;
    EXPECT_EQ(connection.value, DesktopConnectionResult::DESKTOP_CONNECTED);
    client.disconnect_from_broker();

    EXPECT_EQ(request_names(session.broker().recorded_requests()), row.requests);
    const auto counts = session.broker().connection_counts();
    // After an idle close of 300 ms the exact number depends on timing, since a slow run may lose
    // further connections between later requests. At least one reconnect is certain, which makes
    // two.
    if (row.connections > 0)
        EXPECT_EQ(counts.accepted, row.connections);
    else
        EXPECT_GE(counts.accepted, 2);
    // Each connection the broker accepted also completed its TLS handshake, so the client opened
    // none that it then dropped.
    EXPECT_EQ(counts.handshakes, counts.accepted);
}

// Four requests, from which the expected connection counts follow: one reply per connection needs
// 4, two replies need 2, and a connection that is kept alive needs 1.
const std::vector<std::string> kSignIn = {"hello/new", "authenticate/valid", "get-resource-list/valid",
                                          "allocate-resource/valid"};

// HTTP/1.0 closes after each reply unless told otherwise, hence 4 connections in both of its rows.
// In the last row the broker closes as the list request arrives: hello, authenticate and the first
// list request use the first connection, while the repeated list request and the allocation use a
// second one. The request is therefore recorded twice, though the caller asked once.
INSTANTIATE_TEST_SUITE_P(
    Policies, BrokerConnections,
    ::testing::Values(
        ConnectionRow{"kept_alive", "", "", false, 1, kSignIn},
        ConnectionRow{"close_after_every_reply", "requests-per-connection = 1", "", false, 4, kSignIn},
        ConnectionRow{"close_after_two_replies", "requests-per-connection = 2", "", false, 2, kSignIn},
        ConnectionRow{"http_1_0", "http-version = 1.0", "", false, 4, kSignIn},
        ConnectionRow{"chunked_http_1_0", "http-version = 1.0", "[vorix]\nchunked = yes\n", false, 4, kSignIn},
        ConnectionRow{"closed_while_idle", "idle-close-ms = 300", "", true, 0, kSignIn},
        ConnectionRow{"closed_as_the_request_arrived", "",
                      "[inject]\nrequest = get-resource-list\nclose = yes\n", false, 2,
                      {"hello/new", "authenticate/valid", "get-resource-list/valid", "get-resource-list/valid",
                       "allocate-resource/valid"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The hand-over of a session posts the bye without waiting for it,
// disconnects and lets the client go at once, as does a client that quits
// right after. Nothing else drives the transport: the bye still reaches the
// broker, also when it needs a new connection (this broker closes each one
// after one reply); a broker that does not answer in time is given up on,
// and the log says so.
TEST(ScriptedBroker, AByePostedAtTheEndReachesTheBrokerBeforeTheClientGoes)
{
    struct Row
    {
        const char* name;
        const char* injection;
        // Handed to the client as final_request_limit, the time it may spend on the last request
        // before giving up.
        std::chrono::milliseconds limit;
        bool answered_in_time;
    };
    // In the second row the broker holds its answer for 600 ms while the client allows 50, so the
    // limit is reached well before the answer. The 30 seconds of the first row are an upper bound
    // and not a wait.
    const Row rows[] = {
        {"on a new connection", "", std::chrono::seconds(30), true},
        {"to a broker that answers late", "[inject]\nrequest = bye\ndelay-ms = 600\n", std::chrono::milliseconds(50),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Made before the session, because the line looked for below can be written as late as the
        // client's destruction.
        BrokerLogCapture log;
        VorixReplyDeadlines deadlines;
        deadlines.final_request_limit = row.limit;
        // One request per connection means the hello uses up the first connection, and the bye has
        // to open another, handshake included, while the client is already on its way out.
        ScriptedBrokerSession session(std::string("[connection]\nrequests-per-connection = 1\n\n") + row.injection,
                                      deadlines);
        session.connect();
        VorixBrokerClient& client = session.client();
        auto [hello_broker, hello, offered] = session.call<BrokerResult, HelloResult, AuthResult>(
            [&](SendHelloResponseHandler h) { client.send_hello(h); });
        ASSERT_FALSE(hello_broker.is_error) << hello_broker.message;

        // The handler does nothing and nobody polls afterwards, unlike call(), so whatever gets
        // the bye out must happen within the next two calls.
        client.send_do_logout([](BrokerResult) {});
        client.disconnect_from_broker();
        // Ends the client but not the broker, whose records are read next. The client reference
        // taken above must not be used from here on.
        session.end_client();

        // In the late row the record of the broker is left unchecked, since the client may give up
        // before the bye is recorded.
        if (row.answered_in_time) {
            EXPECT_EQ(request_names(session.broker().recorded_requests()),
                      (std::vector<std::string>{"hello/new", "bye/valid"}));
        }
        // The limit is part of the line looked for, in milliseconds: "within 50 ms" for the late
        // row and 30000 for the other.
        const bool given_up = log.all().find("The <bye/> posted last was not sent and answered within " +
                                             std::to_string(row.limit.count()) + " ms") != std::string::npos;
        // Checks both directions: the line must be there when the answer came too late, and must
        // be missing when the bye was answered in time.
        EXPECT_EQ(!row.answered_in_time, given_up) << log.all();
    }
}

} // namespace
