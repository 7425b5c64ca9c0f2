// The client against the scripted broker program over real HTTPS on
// 127.0.0.1, with certificates made at test time.
#include "broker_client_utils/broker_log.h"
#include "broker_kelm_client/KelmBrokerClient.h"
#include "tests/fixtures/transport/BrokerLogCapture.h"
#include "tests/fixtures/transport/ScriptedBrokerSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using scripted_broker::RecordedRequest;
using scripted_broker::ScriptedBrokerProcess;

// Plays whole sign-in conversations between real clients and a scripted broker process, then
// compares what the handlers received with what the broker recorded. A scenario text sets up
// accounts, screens, desktops and injected errors; KelmBrokerSession runs the process for it and
// makes clients with their own transports. Each step posts one call and polls the client until its
// handler has run, so the steps follow one another strictly. The recorded requests are checked by
// position, which requires that no keep-alive slips in between. The last two tests shorten the
// limits to look at keep-alives and at a logout during shutdown.
KelmClientOptions e2e_options(std::chrono::milliseconds keepalive_period,
                               std::chrono::milliseconds final_request_limit = 1s)
{
    KelmClientOptions options = default_kelm_client_options();
    options.keepalive_period = keepalive_period;
    options.final_request_limit = final_request_limit;
    // A fixed zone makes the TZID sent with a desktop connection the same on each machine.
    options.time_zone_id = [] { return std::string("Europe/Berlin"); };
    return options;
}

// One broker process and Kelm clients with their own real transports; HOME
// and the trusted CA point into a temporary folder.
class KelmBrokerSession {
public:
    explicit KelmBrokerSession(const std::string& scenario) : m_setup(scenario, "kelm_e2e_") {}

    // The default period of an hour keeps keep-alives out of a test's run, so that the recorded
    // list holds just the requests the test made. Each client gets its own transport and thus
    // starts its own conversation with the broker.
    std::unique_ptr<KelmBrokerClient> new_client(std::chrono::milliseconds keepalive_period = 1h,
                                                 std::chrono::milliseconds final_request_limit = 1s)
    {
        return std::make_unique<KelmBrokerClient>(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()),
                                                  e2e_options(keepalive_period, final_request_limit));
    }

    ScriptedBrokerProcess& broker() { return m_setup.broker(); }

    // Starts one request and polls the client until its handler has run.
    template <typename... Args, typename Send>
    static std::tuple<Args...> call(KelmBrokerClient& client, Send send)
    {
        return poll_until_answered<Args...>(client, send);
    }

    // Expects no BrokerResult error, even for refused credentials: a wrong password or passcode
    // comes back as an AuthResult type, with is_error false. The check is an EXPECT so that the
    // step is still returned to the caller.
    static AuthResult auth(KelmBrokerClient& client, const std::function<void(AuthenticationHandler)>& send)
    {
        auto [result, auth] = call<BrokerResult, AuthResult>(client, send);
        EXPECT_FALSE(result.is_error) << result.message << " | " << result.title;
        return auth;
    }

    // Connects and says hello, as the sign-in phase does.
    void connect(KelmBrokerClient& client)
    {
        // The ASSERTs leave only this helper, so a test goes on after a failed connect and fails
        // again at its first step.
        auto [result, cert] = call<BrokerResult, CertResult>(client, [&](BrokerConnectedHandler h) {
            client.connect_to_broker(broker().url(), "Halvane vorix client", "2.1", "Linux", "en_US",
                                     Security::MODE_STRICT, "", false, h);
        });
        ASSERT_FALSE(result.is_error) << result.message;
        ASSERT_FALSE(cert.failed) << cert.message;
        // Strict mode has to accept the certificate made for this run, by way of the trusted CA
        // set up for the test.
        EXPECT_TRUE(cert.cert_verified);
        // This hello is the set-locale found at index 0 of the recorded requests; a test's own
        // first request is at index 1.
        auto [hello, locale, step] = call<BrokerResult, HelloResult, AuthResult>(
            client, [&](SendHelloResponseHandler h) { client.send_hello(h); });
        ASSERT_FALSE(hello.is_error) << hello.message;
        EXPECT_EQ(locale.locale, "en_US");
        EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_NONE);
    }

private:
    ScriptedBrokerSetup m_setup;
};

// Prints the detail even when it is empty, so an error always has its four parts in the same
// places.
std::string describe_result(const BrokerResult& result)
{
    if (!result.is_error)
        return "ok";
    return std::to_string(result.severity) + " " + result.message + " | " + result.title + " | " + result.detail;
}

// Reduces each request to name, screen if there is one, and session state, as in
// "do-submit-authentication:windows-password/valid". The state is "missing" for a client's first
// request and "valid" once the broker knows the session, so the list also shows that the session
// was kept.
std::vector<std::string> request_names(const std::vector<RecordedRequest>& requests)
{
    std::vector<std::string> names;
    for (const auto& r : requests) {
        std::string name = r.request;
        // Only requests that submit a screen carry this field; the others keep their plain name.
        if (!r.field("screen").empty())
            name += ":" + r.field("screen");
        names.push_back(name + "/" + r.field("session"));
    }
    return names;
}

// The password, a desktop id and a desktop name contain markup characters, so they only match if
// they are escaped and read back correctly. The account has two domains, and pool-b has no
// reset-allowed line, which is what gets its reset refused.
const char* const kSecurIdScenario = R"(
[account]
user = alice
password = Pa55&word<1>
domain = CORP
domain = LAB

[kelm]
screens = windows-password securid-passcode
securid-mode = next-token
passcode = 111222
tokencode = 333444

[desktop]
id = pool-b
name = Pool B

[desktop]
id = pool&a
name = Pool <A>
reset-allowed = true
enable-usb = false
ip-address = 127.0.0.1
port = 4172
connect-tag = TAG-0123456789abcdef
)";

// Walks one user through the longest path: a refused password, the right one, a passcode, the next
// token code, then desktops, two resets, a connection and the logout.
TEST(KelmScriptedBroker, PasswordThenSecurIdNextTokenThenDesktopsResetAndConnection)
{
    // Created before the session, so that the search at the end covers the log of the whole
    // conversation.
    BrokerLogCapture log;
    KelmBrokerSession session(kSecurIdScenario);
    auto client = session.new_client();
    session.connect(*client);

    AuthResult step = session.auth(*client, [&](AuthenticationHandler h) { client->get_authentication_configuration(h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_WINDOWS_PASSWORD);
    EXPECT_EQ(step.strings, (std::vector<std::string>{"CORP", "LAB"}));

    step = session.auth(*client, [&](AuthenticationHandler h) {
        client->send_password_authentication("alice", "wrong", "CORP", h);
    });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_INVALID_CREDENTIALS);
    EXPECT_EQ(step.message, "Unknown user name or incorrect password.");

    // Signs in with the second domain, to be found again in the recorded request at index 3.
    step = session.auth(*client, [&](AuthenticationHandler h) {
        client->send_password_authentication("alice", "Pa55&word<1>", "LAB", h);
    });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_SECURID);
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_securid_authentication("alice", "111222", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_SECURID_NEXT_TOKEN);
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_securid_token_code("333444", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_AUTHENTICATED);

    // One call, but two recorded requests: get-tunnel-connection and then get-desktops.
    auto [listed, list] = KelmBrokerSession::call<BrokerResult, DesktopListResult>(
        *client, [&](DesktopsListHandler h) { client->send_get_desktop_list_request(h); });
    ASSERT_FALSE(listed.is_error) << listed.message;
    ASSERT_EQ(list.value, DesktopListResult::DESKTOP_LIST_RECEIVED);
    ASSERT_EQ(list.desktops.size(), 2u);
    // The scenario names pool-b first, yet pool&a is expected first: the list does not keep the
    // scenario's order.
    EXPECT_EQ(list.desktops[0].id, "pool&a");
    EXPECT_EQ(list.desktops[0].name, "Pool <A>");
    EXPECT_TRUE(list.desktops[0].reset_allowed);
    EXPECT_EQ(list.desktops[1].id, "pool-b");
    EXPECT_FALSE(list.desktops[1].reset_allowed);

    auto [reset] = KelmBrokerSession::call<BrokerResult>(
        *client, [&](ResetDesktopHandler h) { client->send_reset_desktop("pool&a", h); });
    EXPECT_FALSE(reset.is_error) << reset.message;
    // A refused reset is a BrokerResult error with the user message as its text, unlike refused
    // credentials, which arrive as an AuthResult.
    auto [refused] = KelmBrokerSession::call<BrokerResult>(
        *client, [&](ResetDesktopHandler h) { client->send_reset_desktop("pool-b", h); });
    EXPECT_TRUE(refused.is_error);
    EXPECT_EQ(refused.message, "This desktop cannot be reset.");

    auto [connected, target] = KelmBrokerSession::call<BrokerResult, DesktopConnectionResult>(
        *client, [&](DesktopConnectHandler h) { client->send_connect_to_desktop("pool&a", h); });
    ASSERT_FALSE(connected.is_error) << connected.message;
    ASSERT_EQ(target.value, DesktopConnectionResult::DESKTOP_CONNECTED);
    EXPECT_EQ(target.target.ip_address, "127.0.0.1");
    EXPECT_EQ(target.target.port, "4172");
    EXPECT_EQ(target.target.connect_tag, "TAG-0123456789abcdef");
    // Follows enable-usb = false in the scenario.
    EXPECT_FALSE(target.usb_enabled);

    auto [logged_out] = KelmBrokerSession::call<BrokerResult>(
        *client, [&](LogoutHandler h) { client->send_do_logout(h); });
    EXPECT_FALSE(logged_out.is_error);
    client->disconnect_from_broker();

    const auto requests = session.broker().recorded_requests();
    // Twelve entries: the hello, the configuration, two password attempts, passcode, token code,
    // two for the desktop list, two resets, the connection and the logout. The disconnect adds
    // none.
    EXPECT_EQ(request_names(requests),
              (std::vector<std::string>{"set-locale/missing", "get-configuration/valid",
                                        "do-submit-authentication:windows-password/valid",
                                        "do-submit-authentication:windows-password/valid",
                                        "do-submit-authentication:securid-passcode/valid",
                                        "do-submit-authentication:securid-nexttokencode/valid",
                                        "get-tunnel-connection/valid", "get-desktops/valid", "reset-desktop/valid",
                                        "reset-desktop/valid", "get-desktop-connection/valid", "do-logout/valid"}));
    // Guards the indexing below, as the comparison above does not end the test when it fails.
    ASSERT_EQ(requests.size(), 12u);
    EXPECT_EQ(requests[0].field("locale"), "en_US");
    // The broker numbers the set-locale requests of a session, the hello being number 1.
    EXPECT_EQ(requests[0].field("keepalive"), "1");
    EXPECT_EQ(requests[3].field("version"), "4.5");
    EXPECT_EQ(requests[3].field("username"), "alice");
    EXPECT_EQ(requests[3].field("domain"), "LAB");
    // The record shows secrets as stars, so the right password is proven by the successful sign-in
    // and not by this field.
    EXPECT_EQ(requests[3].field("password"), "*****");
    EXPECT_EQ(requests[5].field("version"), "4.0");
    EXPECT_EQ(requests[6].field("bypass-tunnel"), "true");
    EXPECT_EQ(requests[8].field("desktop-id"), "pool&a");
    EXPECT_EQ(requests[10].field("desktop-id"), "pool&a");
    EXPECT_EQ(requests[10].field("info:TZID"), "Europe/Berlin");

    const std::string text = log.all();
    // The password is looked for both raw and escaped, since a log line could hold it from before
    // or after the XML was built. The connect tag is searched without its TAG- prefix, which finds
    // it also where only the rest was logged.
    for (const char* secret : {"Pa55&word", "Pa55&amp;word", "111222", "333444", "0123456789abcdef"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the log";
}

// The account names no domain, so the calls below pass an empty one.
const char* const kExpiredScenario = R"(
[account]
user = bob
password = Old-Pa55
password-expired = yes

[desktop]
id = d1
name = Desk
)";

// Takes an expired password through a rejected change and an accepted one, then proves with a
// second client that the broker really stored the new password.
TEST(KelmScriptedBroker, ExpiredPasswordIsChangedAfterARefusedAttempt)
{
    KelmBrokerSession session(kExpiredScenario);
    auto client = session.new_client();
    session.connect(*client);
    AuthResult step = session.auth(*client, [&](AuthenticationHandler h) { client->get_authentication_configuration(h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_WINDOWS_PASSWORD);
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_password_authentication("bob", "Old-Pa55", "", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_PASSWORD_EXPIRED);
    EXPECT_EQ(step.message, "Your password must be changed before logging on.");
    step = session.auth(*client, [&](AuthenticationHandler h) {
        // The two new passwords differ; the broker's refusal arrives as AUTH_RESULT_WEAK_PASSWORD,
        // and the change can be tried again in the same session.
        client->send_new_password("", "bob", "Old-Pa55", "New-1", "New-2", h);
    });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_WEAK_PASSWORD);
    EXPECT_EQ(step.message, "The new password was not accepted.");
    step = session.auth(*client, [&](AuthenticationHandler h) {
        client->send_new_password("", "bob", "Old-Pa55", "New-Pa55", "New-Pa55", h);
    });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_AUTHENTICATED);
    client->disconnect_from_broker();

    // A new conversation signs in with the new password at once.
    auto second = session.new_client();
    // The new client has to say hello and ask for the configuration itself, as nothing of the
    // first client's session is passed on.
    session.connect(*second);
    session.auth(*second, [&](AuthenticationHandler h) { second->get_authentication_configuration(h); });
    step = session.auth(*second, [&](AuthenticationHandler h) {
        second->send_password_authentication("bob", "New-Pa55", "", h);
    });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_AUTHENTICATED);

    const auto requests = session.broker().recorded_requests();
    ASSERT_GE(requests.size(), 5u);
    // Index 3 is the rejected change, after hello, configuration and the expired password.
    EXPECT_EQ(requests[3].field("screen"), "windows-password-expired");
    EXPECT_EQ(requests[3].field("oldPassword"), "*****");
    EXPECT_EQ(requests[3].field("newPassword1"), "*****");
    // The call was given "bob", but the request carries no user name: the broker knows the user
    // from the session.
    EXPECT_EQ(requests[3].field("username"), "");
}

// In a raw literal the \n stays a backslash and a letter; the broker turns it into the line break
// the test expects. The scenario also serves the keep-alive test, which needs no more than a
// broker that answers the hello.
const char* const kDisclaimerScenario = R"(
[account]
user = carol
password = Pw-1
disclaimer = Authorised use only.\nAll access is logged.
[kelm]
logout-on-cert-removal = False

[desktop]
id = d1
name = Desk
)";

// After the accepted disclaimer the configuration is asked for once more, to show that the broker
// then reports the user as signed in instead of offering a screen.
TEST(KelmScriptedBroker, ADisclaimerIsAcceptedAndTheSessionIsThenSignedIn)
{
    KelmBrokerSession session(kDisclaimerScenario);
    auto client = session.new_client();
    session.connect(*client);
    session.auth(*client, [&](AuthenticationHandler h) { client->get_authentication_configuration(h); });
    AuthResult step =
        session.auth(*client, [&](AuthenticationHandler h) { client->send_password_authentication("carol", "Pw-1", "", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_DISCLAIMER);
    EXPECT_EQ(step.disclaimer, "Authorised use only.\nAll access is logged.");
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_accept_disclaimer(true, h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_AUTHENTICATED);
    // The scenario's logout-on-cert-removal = False arrives inverted: no logout on removal means
    // that the card need not be watched.
    EXPECT_TRUE(step.stop_card_monitoring);
    step = session.auth(*client, [&](AuthenticationHandler h) { client->get_authentication_configuration(h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_ALREADY_AUTHENTICATED);
    EXPECT_EQ(step.message, "You are already signed in.");

    const auto requests = session.broker().recorded_requests();
    // Hello, configuration, password, disclaimer and the second configuration.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[3].field("screen"), "disclaimer");
    EXPECT_EQ(requests[3].field("accept"), "true");
}

// The passcode is the only screen, so the account needs no password. The two passcodes differ so
// that the test can tell whether the change of PIN took effect.
const char* const kNewPinScenario = R"(
[account]
user = dave
[kelm]
screens = securid-passcode
securid-mode = new-pin
passcode = 0000
new-pin-passcode = 4321
)";

// The first passcode leads to the new-PIN screen, a mismatched pair keeps the user there, a
// matching one leads to the wait screen, and the wait leads back to the passcode. Only the new
// passcode then signs in.
TEST(KelmScriptedBroker, SecurIdNewPinThenWaitThenTheNewPasscode)
{
    KelmBrokerSession session(kNewPinScenario);
    auto client = session.new_client();
    session.connect(*client);
    AuthResult step = session.auth(*client, [&](AuthenticationHandler h) { client->get_authentication_configuration(h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_SECURID);
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_securid_authentication("dave", "0000", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_SECURID_NEW_PIN);
    EXPECT_EQ(step.message, "Choose a new PIN of 4 to 8 digits.");
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_securid_pinchange("12", "13", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_SECURID_NEW_PIN);
    EXPECT_EQ(step.message, "The PINs do not match.");
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_securid_pinchange("4321", "4321", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_SECURID_WAIT);
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_securid_wait(h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_SECURID);
    // The old passcode no longer works after the change. The step type is AUTH_RESULT_ERROR, while
    // the BrokerResult checked inside auth() is still free of error.
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_securid_authentication("dave", "0000", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_ERROR);
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_securid_authentication("dave", "4321", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_AUTHENTICATED);

    const auto requests = session.broker().recorded_requests();
    ASSERT_GE(requests.size(), 5u);
    // Index 3 is the first, mismatched pin change, after hello, configuration and passcode. Its
    // version 1.0 is that of the pin-change request alone.
    EXPECT_EQ(requests[3].field("version"), "1.0");
    EXPECT_EQ(requests[3].field("pin1"), "*****");
}

// Two failures reach the limit. The maintenance error belongs to the desktop d1, while the
// injected one replaces the answer to get-desktops.
const char* const kErrorScenario = R"(
[account]
user = erin
password = pw
[kelm]
max-failures = 2

[desktop]
id = d1
name = Desk
connect-error = DESKTOP_MAINTENANCE_ERROR
connect-user-message = Back at noon.

[inject]
protocol = kelm
request = get-desktops
error = DESKTOPS_ERROR
user-message = The pool is offline.
)";

// Shows that known error codes come back as values of the result types, with the broker's user
// message as their text, and not as a BrokerResult error.
TEST(KelmScriptedBroker, BrokerErrorCodesReachTheCallerAsTheirResults)
{
    KelmBrokerSession session(kErrorScenario);
    auto client = session.new_client();
    session.connect(*client);
    // Asked before signing in: the message is the one about signing in and not the injected one,
    // which is seen only in the second call below.
    auto [unsigned_result, unsigned_list] = KelmBrokerSession::call<BrokerResult, DesktopListResult>(
        *client, [&](DesktopsListHandler h) { client->send_get_desktop_list_request(h); });
    EXPECT_FALSE(unsigned_result.is_error);
    EXPECT_EQ(unsigned_list.value, DesktopListResult::DESKTOP_LIST_NO_USER);
    EXPECT_EQ(unsigned_list.message, "Please sign in first.");

    session.auth(*client, [&](AuthenticationHandler h) { client->get_authentication_configuration(h); });
    AuthResult step =
        session.auth(*client, [&](AuthenticationHandler h) { client->send_password_authentication("erin", "x", "", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_INVALID_CREDENTIALS);
    // The second failure reaches max-failures = 2, so the type changes from invalid credentials to
    // access denied.
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_password_authentication("erin", "y", "", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_ACCESS_DENIED);
    EXPECT_EQ(step.message, "Too many failed attempts.");
    // The broker still accepts the right password after the denial, which lets the test go on to
    // the desktop errors.
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_password_authentication("erin", "pw", "", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_AUTHENTICATED);

    auto [listed, list] = KelmBrokerSession::call<BrokerResult, DesktopListResult>(
        *client, [&](DesktopsListHandler h) { client->send_get_desktop_list_request(h); });
    EXPECT_EQ(list.value, DesktopListResult::DESKTOP_LIST_ERROR);
    EXPECT_EQ(list.message, "The pool is offline.");
    auto [connected, refusal] = KelmBrokerSession::call<BrokerResult, DesktopConnectionResult>(
        *client, [&](DesktopConnectHandler h) { client->send_connect_to_desktop("d1", h); });
    EXPECT_FALSE(connected.is_error);
    EXPECT_EQ(refusal.value, DesktopConnectionResult::DESKTOP_MAINTENANCE);
    EXPECT_EQ(refusal.message, "Back at noon.");
}

// The first injection changes only the result text of the hello. The second puts its error at the
// top level of the reply instead of inside the tunnel node, so that the client's general check
// meets it first.
const char* const kCertificateScenario = R"(
[account]
user = CN=frank
[kelm]
screens = cert-auth

[inject]
protocol = kelm
request = set-locale
result = OK

[inject]
protocol = kelm
request = get-tunnel-connection
error = SESSION_EXPIRED
error-message = idle too long
user-message = Your session has expired.
top-level = yes
)";

TEST(KelmScriptedBroker, CertificateConfirmationSendsTheUsersChoice)
{
    KelmBrokerSession session(kCertificateScenario);
    auto client = session.new_client();
    // Connects without the session's connect(), because that one requires a successful hello and
    // this scenario makes the hello fail.
    auto [result, cert] = KelmBrokerSession::call<BrokerResult, CertResult>(*client, [&](BrokerConnectedHandler h) {
        client->connect_to_broker(session.broker().url(), "p", "1", "Linux", "en_US", Security::MODE_STRICT, "",
                                  false, h);
    });
    ASSERT_FALSE(result.is_error) << result.message;
    // "OK" is not "ok": the broker's hello answer is an error.
    auto [hello, locale, none] = KelmBrokerSession::call<BrokerResult, HelloResult, AuthResult>(
        *client, [&](SendHelloResponseHandler h) { client->send_hello(h); });
    EXPECT_TRUE(hello.is_error);
    EXPECT_EQ(hello.title, "parsing hello reply");

    // The failed hello does not end the conversation: the configuration is still answered.
    AuthResult step = session.auth(*client, [&](AuthenticationHandler h) { client->get_authentication_configuration(h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_CONFIRM_CERT);
    step = session.auth(*client, [&](AuthenticationHandler h) { client->send_certificate_confirmation(true, "", "", h); });
    EXPECT_EQ(step.type, AuthResult::AUTH_RESULT_AUTHENTICATED);

    auto [expired, list] = KelmBrokerSession::call<BrokerResult, DesktopListResult>(
        *client, [&](DesktopsListHandler h) { client->send_get_desktop_list_request(h); });
    // A top-level error is a BrokerResult error whatever the request was. The user message becomes
    // the text with severity 3, while code and error message go into the detail.
    EXPECT_EQ(describe_result(expired), "3 Your session has expired. | Generic broker error | "
                                        "Error-Code: SESSION_EXPIRED. Message: idle too long. ");

    const auto requests = session.broker().recorded_requests();
    // Hello, configuration, confirmation and tunnel request: after the tunnel error the client
    // does not go on to get-desktops.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].field("screen"), "cert-auth");
    EXPECT_EQ(requests[2].field("accept"), "true");
}

// Leaves a connected client alone, without polling it, until the broker has recorded three
// set-locale requests.
TEST(KelmScriptedBroker, AnIdleClientKeepsItsBrokerSessionAliveWithSetLocale)
{
    KelmBrokerSession session(kDisclaimerScenario);
    auto client = session.new_client(20ms);
    session.connect(*client);
    // The broker process counts them; its record is the only way to see them.
    std::vector<RecordedRequest> requests;
    while ((requests = session.broker().recorded_requests()).size() < 3)
        std::this_thread::sleep_for(5ms);
    client->disconnect_from_broker();
    // Entry 0 is the hello from connect(), sent without a session; entries 1 and 2 are keep-alives
    // within it. The broker's count runs 1, 2, 3, so they all belong to the same session. More may
    // have been recorded by now and are not looked at.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].request, "set-locale");
        EXPECT_EQ(requests[i].field("keepalive"), std::to_string(i + 1));
        EXPECT_EQ(requests[i].field("session"), i == 0 ? "missing" : "valid");
    }
}

// The hand-over of a session posts the logout without waiting for it,
// disconnects and lets the client go at once, as does a client that quits
// right after. The logout still reaches the broker, also when it waits
// behind a request still under way; a broker that does not answer in time
// is given up on, and the log says so.
TEST(KelmScriptedBroker, ALogoutPostedAtTheEndReachesTheBrokerBeforeTheClientGoes)
{
    struct Row
    {
        const char* name;
        // Completes the [inject] section that the scenario below leaves open; the \n here is a
        // real line break between two settings.
        const char* injection;
        std::chrono::milliseconds limit;
        bool answered_in_time;
        int connects;  // a second connect shares the first one's keep-alive worker
    };
    // In the first two rows the 300 ms delay lies far within the 30 s limit, so the logout must
    // get through. In the last one the answer takes 600 ms against a limit of 50 ms, so the client
    // has to give up.
    const Row rows[] = {
        {"behind a slow reset", "request = reset-desktop\ndelay-ms = 300", 30s, true, 1},
        {"behind a slow reset, connected twice", "request = reset-desktop\ndelay-ms = 300", 30s, true, 2},
        {"to a broker that answers late", "request = do-logout\ndelay-ms = 600", 50ms, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One capture per row, so that a give-up message from one row cannot count for another.
        BrokerLogCapture log;
        KelmBrokerSession session(std::string(R"(
[account]
user = dave
password = Pa55

[desktop]
id = d1
name = Desk
reset-allowed = true

[inject]
protocol = kelm
)") + row.injection + "\n");
        // With a period of an hour no keep-alive is posted after the logout, which therefore stays
        // the last request.
        auto client = session.new_client(1h, row.limit);
        for (int i = 0; i < row.connects; ++i)
            session.connect(*client);
        session.auth(*client, [&](AuthenticationHandler h) { client->get_authentication_configuration(h); });
        AuthResult step = session.auth(*client, [&](AuthenticationHandler h) {
            client->send_password_authentication("dave", "Pa55", "", h);
        });
        ASSERT_EQ(step.type, AuthResult::AUTH_RESULT_AUTHENTICATED);

        // Neither this request nor the logout is followed by an update(), so the logout is posted
        // while the slow reset is still under way.
        client->send_reset_desktop("d1", [](BrokerResult) {});
        client->send_do_logout([](BrokerResult) {});
        client->disconnect_from_broker();
        // The limit applies to the end of the client: the logout is given at most that long to be
        // sent and answered.
        client.reset();

        std::vector<std::string> names;
        // Read once, without polling: the logout must be in the broker's record by the time
        // reset() has returned.
        for (const RecordedRequest& request : session.broker().recorded_requests())
            names.push_back(request.request);
        // For the late broker nothing is asserted about the record, since giving up leaves open
        // how far the logout got.
        if (row.answered_in_time) {
            EXPECT_NE(std::find(names.begin(), names.end(), "do-logout"), names.end())
                << "the broker never saw the logout";
        }
        const bool given_up = log.all().find("The <do-logout/> posted last was not sent and answered within " +
                                             std::to_string(row.limit.count()) + " ms") != std::string::npos;
        // Checks both directions: the message must appear when the limit passed and must be absent
        // when the logout was answered.
        EXPECT_EQ(!row.answered_in_time, given_up) << log.all();
    }
}

} // namespace
