// Connecting, the local identity it collects, and the client's registration.
#include "tests/broker_vorix_client/ClientHarness.h"

#include "broker_client_tools/BrokerClientFactory.h"
#include "broker_vorix_client/VorixBrokerRegistration.h"

namespace {

// The address already names port 8443, and 443 travels separately as the default port. The test
// stops between the connect call and its result to show that the handler stays silent until the
// transport answers.
TEST(Connection, ConnectsWithTheConnectLimitOnPort443AndSetsTheClientLogId)
{
    // The last argument keeps the harness from completing the connection itself, so the test can
    // deliver the result when it wants to.
    ClientHarness harness("2.1", false, "en_US", fixed_identity(), false);
    ASSERT_EQ(harness.transport->connects.size(), 1u);
    const auto& connect = harness.transport->connects[0];
    EXPECT_EQ(connect.url, "https://127.0.0.1:8443");
    EXPECT_EQ(connect.mode, Security::MODE_WARN);
    // Compared as an optional, so a connect call made without any limit would fail here as well.
    EXPECT_EQ(connect.timeout, std::optional<std::chrono::milliseconds>(std::chrono::seconds(30)));
    EXPECT_EQ(connect.default_port, "443");
    EXPECT_FALSE(harness.connected);

    // The result is only handed over here; the handler is expected to have run once the update
    // below is done.
    harness.transport->connect_result(IHttpsXmlClient::ConnectResult());
    harness.client->update();
    ASSERT_TRUE(harness.connected);
    EXPECT_FALSE(std::get<0>(*harness.connected).is_error);
    EXPECT_FALSE(std::get<1>(*harness.connected).failed);
    EXPECT_TRUE(std::get<1>(*harness.connected).cert_verified);
    EXPECT_EQ(harness.transport->client_log_ids, std::vector<std::string>{"log-id-for-AA:BB:CC:DD:EE:01"});
}

// Certificate trouble and connection errors take separate ways to the caller. A refused
// certificate leaves the broker result "ok" and sets failed, with the reason and host in the
// certificate result. A refused connection or a timeout is a broker error, and failed stays false.
TEST(Connection, ResultTable)
{
    using CR = IHttpsXmlClient::ConnectResult;
    CR unverified;
    unverified.cert_verified = false;
    // Gets its own wording from the client, since the result holds no message, only the timeout
    // value.
    CR timed_out;
    timed_out.value = CR::CONNECT_TIMEOUT;
    timed_out.cert_verified = false;
    Security::X509CertInfo info;
    const struct {
        const char* name;
        CR result;
        std::string broker;
        bool failed, verified, warning_only;
        std::string message, host;
    } cases[] = {
        {"ok", CR(), "ok", false, true, false, "", ""},
        {"ok, not verified", unverified, "ok", false, false, false, "", ""},
        {"error", CR("Error connecting to connection broker", "Connection refused"),
         "error 5 Error connecting to connection broker | Connection refused", false, false, false, "", ""},
        {"certificate refused", CR(info, "certificate has expired", "broker.example", false), "ok", true, false, false,
         "certificate has expired", "broker.example"},
        {"certificate warning", CR(info, "self-signed", "broker.example", true), "ok", true, false, true, "self-signed",
         "broker.example"},
        {"no handshake in time", timed_out,
         "error 5 The connection broker did not answer in time. | connecting to connection broker", false, false, false,
         "", ""},
    };
    for (const auto& c : cases) {
        ClientHarness harness("2.1", false, "en_US", fixed_identity(), false);
        harness.transport->connect_result(c.result);
        harness.client->update();
        // Stops the test if the handler was not called, because the next line dereferences the
        // stored results.
        ASSERT_TRUE(harness.connected) << c.name;
        const auto& [broker, cert] = *harness.connected;
        EXPECT_EQ(describe(broker), c.broker) << c.name;
        EXPECT_EQ(cert.failed, c.failed) << c.name;
        EXPECT_EQ(cert.cert_verified, c.verified) << c.name;
        EXPECT_EQ(cert.warning_only, c.warning_only) << c.name;
        EXPECT_EQ(cert.message, c.message) << c.name;
        EXPECT_EQ(cert.host_name, c.host) << c.name;
        EXPECT_EQ(harness.transport->client_log_ids.size(), 1u) << c.name << ": identity collected whatever the outcome";
    }
}

// Addresses belong to one connection and the host name does not. After disconnecting, an
// allocation still contains both address elements, but empty, while the hello request keeps its
// host name.
TEST(Connection, DisconnectForgetsAddressesAndTheNextAllocationShowsIt)
{
    ClientHarness harness;
    harness.client->disconnect_from_broker();
    EXPECT_EQ(harness.transport->disconnects, 1);
    harness.client->send_connect_to_desktop("d", [](BrokerResult, DesktopConnectionResult) {});
    EXPECT_NE(harness.last_request().find("<ip-address></ip-address>\r\n<mac-address></mac-address>"),
              std::string::npos);
    harness.client->send_hello([](BrokerResult, HelloResult, AuthResult) {});
    EXPECT_NE(harness.last_request().find("<hostname>client-host</hostname>"), std::string::npos)
        << "the host name stays";
}

// Destroys the client while a request is outstanding and then lets the transport answer. The
// harness still holds the transport, so the reply does reach it, and the handler must not run for
// a client that no longer exists.
TEST(Connection, AReplyAfterTheClientIsGoneIsDropped)
{
    ClientHarness harness;
    bool called = false;
    harness.client->send_get_desktop_list_request([&](BrokerResult, DesktopListResult) { called = true; });
    harness.client.reset();
    harness.transport->reply(reply_doc("<r><result><result-id>LIST_FAILED_NO_USER</result-id><result-str/></result></r>"));
    // The transport is driven directly because there is no client left to do it.
    harness.transport->update(false);
    EXPECT_FALSE(called);
}

TEST(Registration, TheFactoryMakesThisClientForTheConnectionManager)
{
    // Comes before the create call, which depends on this broker type being known to the factory.
    ASSERT_TRUE(register_vorix_broker_client());
    ConnectionBrokerClient* client = BrokerClientFactory::create(BrokerTypeValues::BROKER_VORIX);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->broker_type(), make_broker_type_code("VORI"));
    EXPECT_EQ(client->name(), "Vorix");
    // The type code and name could be copied by another class; the cast confirms that the object
    // really is this client.
    EXPECT_NE(dynamic_cast<VorixBrokerClient*>(client), nullptr);
    // The object goes back through the factory that made it instead of being deleted here.
    BrokerClientFactory::destroy(client);
    // Deleting a null client has to be accepted without effect.
    DeleteVorixBrokerClient(nullptr);
}

} // namespace
