// Connection set-up against the real TLS server: bad addresses, refused
// ports, time limits, abort, server name indication and local identity.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/tls/tls_test_server.h"

using namespace transport_test;
using halv_test::HandshakeMode;
using halv_test::TlsTestServer;
using Result = IHttpsXmlClient::ConnectResult;

namespace {

halv_test::ServerIdentity leaf_identity()
{
    return halv_test::test_pki().identity(halv_test::test_pki().leaf);
}

// A loopback port with nobody listening on it.
uint16_t closed_port()
{
    // The port in the zeroed address is 0, so bind lets the system pick a free one and getsockname
    // reads back which. The socket never listens and is closed before the return, so a connection
    // to that port is refused rather than left waiting.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // In and out: it must hold the buffer's size before getsockname, which overwrites it with the
    // size of the address.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class MalformedAddress : public ::testing::TestWithParam<std::string> {};

// The client first connects properly, so it has an earlier host it could wrongly fall back to. The
// server's connection count staying at 1 shows that the malformed address did not lead back there.
TEST_P(MalformedAddress, FailsTheLookupAndNeverReusesTheEarlierHost)
{
    // Declared before the client, so destroyed after it: the directory is there for the client's
    // whole life.
    TempDir home;
    TlsTestServer server(leaf_identity());
    auto client = make_client(home.path());
    // Asserted, not expected: without a first connection the count checked at the end would prove
    // nothing.
    ASSERT_EQ(connect_and_wait(*client, server.address(), Security::MODE_STRICT).result.value, Result::CONNECT_OK);
    client->disconnect();

    ConnectOutcome outcome = connect_and_wait(*client, GetParam(), Security::MODE_STRICT, std::chrono::seconds(60));

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.value, Result::CONNECT_ERROR);
    EXPECT_EQ(outcome.result.err_msg, "Error looking up connection broker");
    EXPECT_FALSE(outcome.result.cert_verified);
    EXPECT_FALSE(outcome.result.warning_only);
    EXPECT_EQ(server.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Addresses, MalformedAddress,
                         ::testing::Values("", "https://", "HTTPS://127.0.0.1", "127.0.0.1:443/path", "::1",
                                           "https://127.0.0.1:8443/vorix-broker",
                                           // long enough to exhaust the stack of a regular-expression split
                                           "https://" + std::string(100000, 'a'),
                                           "127.0.0.1:" + std::string(100000, '4')));

TEST(Connect, AddressFormsReachTheServer)
{
    TempDir home;
    TlsTestServer server(leaf_identity());
    auto client = make_client(home.path());
    const std::string port = std::to_string(server.port());
    for (std::string const& url : {"127.0.0.1:" + port, "https://127.0.0.1:" + port, "http://127.0.0.1:" + port}) {
        EXPECT_EQ(connect_and_wait(*client, url, Security::MODE_STRICT).result.value, Result::CONNECT_OK) << url;
        client->disconnect();
    }
    // No port in the address: the default port is used.
    ConnectOutcome outcome;
    // Calls connect directly to pass the server's own port as the default; the other direct calls
    // here pass "443". The callback writes to outcome by reference, so outcome has to outlive the
    // attempt.
    client->connect("127.0.0.1", Security::MODE_STRICT, [&](Result r) { ++outcome.calls; outcome.result = r; },
                    std::nullopt, port);
    client->update(true);
    EXPECT_EQ(outcome.result.value, Result::CONNECT_OK);
    // Three handshakes from the loop and one through the default port. The server counts them on
    // its own side, so the test waits before reading the number.
    server.wait_for_handshakes(4);
    EXPECT_EQ(server.handshakes(), 4);
}

TEST(Connect, RefusedPortGivesConnectError)
{
    TempDir home;
    auto client = make_client(home.path());
    ConnectOutcome outcome =
        connect_and_wait(*client, "127.0.0.1:" + std::to_string(closed_port()), Security::MODE_STRICT, std::chrono::seconds(60));

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.value, Result::CONNECT_ERROR);
    // The general message says which stage failed; the system's reason goes separately into
    // typ_msg.
    EXPECT_EQ(outcome.result.err_msg, "Error connecting to connection broker");
    EXPECT_EQ(outcome.result.typ_msg, "Connection refused");
}

TEST(Connect, StalledHandshakeTimesOutExactlyOnce)
{
    TempDir home;
    // The server never finishes the handshake, so only the 100 ms limit can end the attempt.
    TlsTestServer server(leaf_identity(), HandshakeMode::Stall);
    auto client = make_client(home.path());

    ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_WARN, std::chrono::milliseconds(100));
    // Two more updates, one of them waiting, give a leftover handler the chance to report a second
    // time.
    client->update(false);
    client->update(true);

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.value, Result::CONNECT_TIMEOUT);
    EXPECT_FALSE(outcome.result.cert_verified);
    // A timeout carries no message, unlike the lookup and connect failures above.
    EXPECT_EQ(outcome.result.err_msg, "");
    server.wait_for_closed_connections(1);  // the client gave the attempt up
}

TEST(Connect, CompletedConnectionWithTimeLimitReportsOnce)
{
    TempDir home;
    TlsTestServer server(leaf_identity());
    auto client = make_client(home.path());

    ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_STRICT, std::chrono::seconds(60));
    // Nothing is left to wait for: the limit died with the result.
    client->update(true);

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.value, Result::CONNECT_OK);
}

TEST(Connect, AbortBeforeHandshakeEndsWithAborted)
{
    TempDir home;
    TlsTestServer server(leaf_identity());
    auto client = make_client(home.path());
    ConnectOutcome outcome;
    client->connect(server.address(), Security::MODE_STRICT, [&](Result r) { ++outcome.calls; outcome.result = r; },
                    std::nullopt, "443");
    // Comes before any update, so the attempt is aborted before its handlers have run; the update
    // after it delivers the result.
    client->abort_connection();
    client->update(true);

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.value, Result::CONNECT_ABORTED);
    // An aborted attempt reports true although no handshake took place, where a timeout reports
    // false. The flag means something only together with the result value.
    EXPECT_TRUE(outcome.result.cert_verified);
    server.wait_for_closed_connections(1);
}

// In this mode CONNECT_OK does not prove that a TLS session exists: the server hangs up at once
// and the caller still gets it. Only cert_verified and the log tell the difference.
TEST(Connect, NoVerifyModeReportsFailedHandshakeAsConnected)
{
    TempDir home;
    LogCapture log;
    TlsTestServer server(leaf_identity(), HandshakeMode::CloseAtOnce);
    auto client = make_client(home.path());

    ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_NO_VERIFY);

    EXPECT_EQ(outcome.result.value, Result::CONNECT_OK);
    EXPECT_FALSE(outcome.result.cert_verified);
    EXPECT_TRUE(log.contains(", Ignoring error: e.category="));
}

// The same hang-up as in the test before, but strict mode turns it into an error.
TEST(Connect, FailedHandshakeAfterAcceptedCertificateIsAConnectError)
{
    TempDir home;
    TlsTestServer server(leaf_identity(), HandshakeMode::CloseAtOnce);
    auto client = make_client(home.path());

    ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_STRICT);

    EXPECT_EQ(outcome.result.value, Result::CONNECT_ERROR);
    EXPECT_EQ(outcome.result.err_msg, "Error making a secure connection to the Kelm Connection Server");
}

TEST(Connect, HostNamesAreSentAsServerNameAddressesAreNot)
{
    TempDir home;
    TlsTestServer server(leaf_identity());
    auto client = make_client(home.path());
    const std::string port = std::to_string(server.port());

    connect_and_wait(*client, "127.0.0.1:" + port, Security::MODE_STRICT);
    client->disconnect();
    ConnectOutcome by_name = connect_and_wait(*client, "localhost:" + port, Security::MODE_STRICT);

    EXPECT_EQ(by_name.result.value, Result::CONNECT_OK);
    server.wait_for_handshakes(2);
    // One entry for each handshake, in order. The empty one is the connection by address: TLS
    // server name indication carries host names only, not literal addresses.
    EXPECT_EQ(server.server_names(), (std::vector<std::string>{"", "localhost"}));
}

TEST(Connect, LocalIdentityIsRecordedAtHandshake)
{
    TempDir home;
    TlsTestServer server(leaf_identity());
    auto client = make_client(home.path());
    EXPECT_EQ(client->get_connection_ip_address(), "");
    EXPECT_EQ(client->get_hostname(), "");

    // An id set before the connection is dropped, not kept for later: the request below has no
    // such header at all.
    client->set_client_log_id("set-too-early");
    connect_and_wait(*client, server.address(), Security::MODE_STRICT);
    // Zeroed and passed one byte short, so the name stays terminated even if gethostname cuts it
    // off.
    char name[1024] = {};
    ::gethostname(name, sizeof name - 1);

    EXPECT_EQ(client->get_connection_ip_address(), "127.0.0.1");
    EXPECT_EQ(client->get_hostname(), name);
    post_and_wait(*client, "<a/>");
    EXPECT_EQ(server.wait_for_request(0).find("Client-Log-Id"), std::string::npos);
}

TEST(Connect, ClientLogIdWithLineBreakIsNotSent)
{
    TempDir home;
    TlsTestServer server(leaf_identity());
    auto client = make_client(home.path());
    connect_and_wait(*client, server.address(), Security::MODE_STRICT);

    // Set after connecting, since an earlier id would be dropped anyway and the test would pass
    // for the wrong reason. Sent as it stands, the line break would end the header and start a
    // second one.
    client->set_client_log_id("id\r\nX-Injected: 1");
    post_and_wait(*client, "<a/>");

    EXPECT_EQ(server.wait_for_request(0).find("X-Injected"), std::string::npos);
}

TEST(Connect, DestroyingAConnectingTransportCallsNothing)
{
    TempDir home;
    TlsTestServer server(leaf_identity(), HandshakeMode::Stall);
    // Lives outside the client's block, so a callback made during destruction would still be
    // counted here.
    int calls = 0;
    {
        auto client = make_client(home.path());
        client->connect(server.address(), Security::MODE_STRICT, [&](Result) { ++calls; }, std::nullopt, "443");
        // Gets the attempt under way without waiting for it; the stalled server keeps it pending
        // when the block ends and the client is destroyed.
        client->update(false);
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
