#include "broker_client_tools/QueryBrokerClient.h"

#include "tests/fixtures/tls/tls_test_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

using BT = BrokerTypeValues;

// Probes the in-process HTTPS server with the real transport, polling as the
// sign-in run loop does.
BT::BROKER_TYPE probe(const std::string& url, BT::BROKER_TYPE requested)
{
    std::optional<BT::BROKER_TYPE> found;
    QueryBrokerClient client(url, requested);
    client.get_broker_type([&](BT::BROKER_TYPE type) { found = type; });
    while (!found) {
        client.update();
        std::this_thread::yield();
    }
    client.disconnect_from_broker();
    return *found;
}

halv_test::ServerIdentity server_identity()
{
    const auto& pki = halv_test::test_pki();
    return pki.identity(pki.self_signed); // the probe checks no certificate
}

TEST(ProbeOverTls, ConnectionManagerAnswersItsOwnDocument)
{
    halv_test::TlsTestServer server(server_identity());
    server.push_reply(halv_test::Reply::ok("<?xml version=\"1.0\"?><vorix-broker version=\"2.1\"/>"));
    EXPECT_EQ(probe(server.address(), BT::BROKER_UNKNOWN), BT::BROKER_VORIX);
    const std::string request = server.wait_for_request(0);
    EXPECT_EQ(request.rfind("POST /vorix-broker/xml HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\n\r\n<?xml version=\"1.0\"?>\r\n<vorix-broker>\r\n</vorix-broker>\r\n"),
              std::string::npos) << request;
}

TEST(ProbeOverTls, KelmBrokerRefusesTheConnectionManagerPathAndAnswersItsOwn)
{
    halv_test::TlsTestServer server(server_identity());
    server.push_reply(halv_test::Reply::status(404, "Not Found"));
    server.push_reply(halv_test::Reply::ok("<?xml version=\"1.0\"?><broker version=\"9.0\"/>"));
    EXPECT_EQ(probe(server.address(), BT::BROKER_UNKNOWN), BT::BROKER_KELM);
    EXPECT_EQ(server.wait_for_request(0).rfind("POST /vorix-broker/xml ", 0), 0u);
    const std::string second = server.wait_for_request(1);
    EXPECT_EQ(second.rfind("POST /broker/xml HTTP/1.1\r\n", 0), 0u) << second;
    EXPECT_NE(second.find("\r\n\r\n<?xml version=\"1.0\"?>\r\n<broker>\r\n</broker>\r\n"),
              std::string::npos) << second;
    // Each try had a connection of its own.
    EXPECT_GE(server.connections(), 2);
}

TEST(ProbeOverTls, DirectHostIsConfirmedByTheHandshakeAlone)
{
    halv_test::TlsTestServer server(server_identity());
    EXPECT_EQ(probe(server.address(), BT::BROKER_HARDHOST), BT::BROKER_HARDHOST);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_GE(server.connections(), 1);
}

TEST(ProbeOverTls, RefusedConnectionEndsTheProbeAtOnce)
{
    int port;
    {
        halv_test::TlsTestServer closed(server_identity());
        port = closed.port();
    }
    EXPECT_EQ(probe("127.0.0.1:" + std::to_string(port), BT::BROKER_UNKNOWN),
              BT::BROKER_PROBE_FAILED);
}

} // namespace
