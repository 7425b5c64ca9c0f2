// Connecting, disconnecting, the factory and what the log may show.
#include "broker_client_tools/BrokerClientFactory.h"
#include "broker_client_utils/broker_log.h"
#include "broker_kelm_client/KelmBrokerRegistration.h"
#include "tests/broker_kelm_client/KelmHarness.h"
#include "tests/fixtures/transport/BrokerLogCapture.h"

namespace {

using ConnectCall = std::tuple<BrokerResult, CertResult>;

// Sets the transport's scripted outcome, then issues one connect call and hands back what the
// handler received as a tuple. The product, locale and version arguments are fixed filler, while
// the URL and the security mode are checked by the first test.
ConnectCall connect_with(KelmHarness& h, IHttpsXmlClient::ConnectResult result)
{
    return h.exchange_result<BrokerResult, CertResult>(
        [&](BrokerConnectedHandler handler) {
            // The outcome is set before the connect call, so the mock already holds it when the
            // client asks for a connection.
            h.transport->connect_result(result);
            h.client->connect_to_broker("https://broker.test", "Product", "1.0", "Linux", "en_US",
                                        Security::MODE_WARN, "9.9", true, handler);
        },
        IHttpsXmlClient::PostResult());
}

// Only the recorded arguments of the connect are checked, so a refused result serves as well as a
// good one and the returned tuple is dropped.
TEST(KelmConnection, ConnectStartsTheTransportWithTheConnectLimitOnPort443)
{
    KelmHarness h;
    connect_with(h, IHttpsXmlClient::ConnectResult("refused", "connecting"));
    // An assertion rather than an expectation, because the lines below index the first element.
    ASSERT_EQ(h.transport->connects.size(), 1u);
    EXPECT_EQ(h.transport->connects[0].url, "https://broker.test");
    EXPECT_EQ(h.transport->connects[0].mode, Security::MODE_WARN);
    // Comparing against an optional makes a missing limit fail as well as a wrong one; 30 seconds
    // converts to 30000 milliseconds.
    EXPECT_EQ(h.transport->connects[0].timeout, std::optional<std::chrono::milliseconds>(std::chrono::seconds(30)));
    EXPECT_EQ(h.transport->connects[0].default_port, "443");
}

// A failed certificate still yields an ok BrokerResult, with the failure carried by the CertResult
// alone. A refused connection or a timeout is the reverse: error 5 and no certificate failure.
TEST(KelmConnection, ConnectResultsBecomeTheCallersReport)
{
    IHttpsXmlClient::ConnectResult unverified;
    unverified.cert_verified = false;
    Security::X509CertInfo info;
    IHttpsXmlClient::ConnectResult warning(info, "self-signed", "broker.test", true);
    IHttpsXmlClient::ConnectResult refused(info, "expired", "broker.test", false);
    IHttpsXmlClient::ConnectResult timeout;
    // Only the value changes here, so the verified flag keeps its default of true. The expected
    // text still ends in "unverified", which means the flag must not be passed on when no
    // connection came about.
    timeout.value = IHttpsXmlClient::ConnectResult::CONNECT_TIMEOUT;
    struct Case {
        const char* name;
        IHttpsXmlClient::ConnectResult result;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"connected and verified", IHttpsXmlClient::ConnectResult(), "ok / verified"},
        {"connected, not verified", unverified, "ok / unverified"},
        {"refused connection", IHttpsXmlClient::ConnectResult("Connection refused", "connecting"),
         "error 5 Connection refused | connecting / unverified"},
        {"certificate warning", warning, "ok / failed self-signed broker.test can-continue"},
        {"certificate refused", refused, "ok / failed expired broker.test"},
        {"no handshake within the connect limit", timeout,
         "error 5 The connection broker did not answer in time. | connecting to connection broker / unverified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KelmHarness h;
        // Each case gets its own harness, so no connection state carries over from the case
        // before.
        const auto [result, cert] = connect_with(h, c.result);
        std::string text = describe(result) + " / ";
        // A failure hides the verified flag in the text. With "self-signed", "broker.test" and a
        // warning-only failure the part after the slash reads "failed self-signed broker.test
        // can-continue".
        if (cert.failed)
            text += "failed " + cert.message + " " + cert.host_name + (cert.warning_only ? " can-continue" : "");
        else
            text += cert.cert_verified ? "verified" : "unverified";
        EXPECT_EQ(text, c.expected);
    }
}

TEST(KelmConnection, OnlyASuccessfulConnectionPutsTheKeepAliveInFront)
{
    // Through the decorator the mock sees posts only from the worker; here,
    // after a refused certificate, the post reaches it directly.
    KelmHarness h;
    // The last argument marks this failure as one that may be continued from, so even the milder
    // kind of certificate failure must not count as a successful connection.
    connect_with(h, IHttpsXmlClient::ConnectResult(Security::X509CertInfo(), "expired", "h", true));
    h.client->get_authentication_configuration([](BrokerResult, AuthResult) {});
    // No update() runs between the request and this check, so the post has to reach the mock
    // within the call itself.
    EXPECT_EQ(h.transport->posts.size(), 1u);
}

TEST(KelmConnection, DisconnectReplacesTheTransportWithAFreshOne)
{
    // Declared before the client because the options keep a pointer to it; it is therefore
    // destroyed after the client.
    std::vector<std::shared_ptr<MockTransport>> fresh;
    auto transport = std::make_shared<MockTransport>();
    KelmBrokerClient client(transport, test_options(&fresh));
    client.disconnect_from_broker();
    EXPECT_EQ(transport->disconnects, 1);
    // Exactly one replacement is made by the disconnect itself, before any further request; the
    // indexing below depends on it.
    ASSERT_EQ(fresh.size(), 1u);
    // Both the polling and the next post must go to the replacement, and the old transport's
    // counters must stay at zero.
    client.update();
    EXPECT_EQ(fresh[0]->updates, 1);
    EXPECT_EQ(transport->updates, 0);
    client.send_do_logout([](BrokerResult) {});
    EXPECT_EQ(fresh[0]->posts.size(), 1u);
    EXPECT_TRUE(transport->posts.empty());
}

TEST(KelmConnection, NameAndTypeCode)
{
    KelmHarness h;
    EXPECT_EQ(h.client->name(), "Kelm");
    EXPECT_EQ(h.client->broker_type(), make_broker_type_code("KELM"));
    EXPECT_EQ(KelmBrokerClient::StaticType, make_broker_type_code("KELM"));
}

// Registers the creator, makes and destroys one client, then repeats the creation with a changed
// type code. The type code and the creator table outlive this test, so both are put back at the
// end.
TEST(KelmConnection, TheFactoryMakesKelmClientsOnlyWhileTheTypeCodeHolds)
{
    ASSERT_TRUE(register_kelm_broker_client());
    ConnectionBrokerClient* client = BrokerClientFactory::create(BrokerTypeValues::BROKER_KELM);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->name(), "Kelm");
    // The factory hands out a raw pointer, and the client is given back through the factory rather
    // than deleted here.
    BrokerClientFactory::destroy(client);

    // StaticType is a mutable static shared by the whole process; the old value is saved so that
    // later users see the right code.
    const uint32_t kept = KelmBrokerClient::StaticType;
    KelmBrokerClient::StaticType = make_broker_type_code("VORI");
    // This is an expectation and not an assertion, so a failure here still lets the restoring
    // lines below run.
    EXPECT_EQ(BrokerClientFactory::create(BrokerTypeValues::BROKER_KELM), nullptr);
    KelmBrokerClient::StaticType = kept;
    // Deleting null must do nothing; the check is simply that the call returns.
    DeleteKelmBrokerClient(nullptr);
    BrokerClientFactory::register_creator(BrokerTypeValues::BROKER_KELM, nullptr);
}

// A token of four characters shows none of itself, since a four-character prefix would be the
// whole token. From five on, the first four appear, so "ABCDE" is logged as ABCD, the censor mark
// and length 5.
TEST(KelmConnection, TheConnectTagIsLoggedAsAtMostFourCharactersAndItsLength)
{
    struct Case {
        std::string token;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"ABCD", "session tag is: <censored> (length 4)"},
        {"ABCDE", "session tag is: ABCD<censored> (length 5)"},
        {"ABCDEFGHIJKLMNOPQRST", "session tag is: ABCD<censored> (length 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        // The capture is created before the harness, so it also covers whatever the client logs
        // while being built.
        BrokerLogCapture log;
        KelmHarness h;
        h.exchange<BrokerResult, DesktopConnectionResult>(
            [&](DesktopConnectHandler handler) { h.client->send_connect_to_desktop("d", handler); },
            reply_doc("<desktop-connection><result>ok</result><address>a</address><port>1</port>"
                      "<protocol-settings><token>" + c.token + "</token></protocol-settings></desktop-connection>"));
        const std::string text = log.all();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        // For "ABCDE" the rest is the single letter E, which ordinary log lines contain. For the
        // 20-character token it is the 16 characters from E to T, which can only come from the
        // token.
        if (c.token.size() > 8) { // long enough that its rest is no common word
            EXPECT_EQ(text.find(c.token.substr(4)), std::string::npos) << text;
        }
    }
}

// No replies are supplied, so this covers what is logged while the requests are made and sent.
// Every secret is a distinctive string, so a hit in the log can only be a leak.
TEST(KelmConnection, SecretsOfTheSignInNeverReachTheLog)
{
    BrokerLogCapture log;
    KelmHarness h;
    h.client->send_password_authentication("user", "Pa55-secret", "D", [](BrokerResult, AuthResult) {});
    h.client->send_securid_authentication("user", "PASSCODE-77", [](BrokerResult, AuthResult) {});
    h.client->send_securid_token_code("TOKEN-88", [](BrokerResult, AuthResult) {});
    h.client->send_securid_pinchange("PIN-1234", "PIN-1234", [](BrokerResult, AuthResult) {});
    h.client->send_new_password("D", "user", "Old-secret", "New-secret", "New-secret", [](BrokerResult, AuthResult) {});
    const std::string text = log.all();
    for (const char* secret : {"Pa55-secret", "PASSCODE-77", "TOKEN-88", "PIN-1234", "Old-secret", "New-secret"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    // Shows that the capture did record something; with an empty log the searches above would pass
    // without proving anything.
    EXPECT_NE(text.find("ENTRY: "), std::string::npos);
}

} // namespace
