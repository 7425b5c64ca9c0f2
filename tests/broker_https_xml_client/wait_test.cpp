// The wait a polling loop uses instead of a fixed pause: it ends when the
// transport hands its owner a result, or at the caller's deadline.

#include <gtest/gtest.h>

#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/tls/tls_test_server.h"

using namespace transport_test;
using halv_test::Reply;
using halv_test::TlsTestServer;
using Clock = std::chrono::steady_clock;

namespace {

// Far enough away that a wait still running at it shows the fault as a hang
// of the test, not as a pass.
const auto kFarAway = std::chrono::minutes(2);

class TransportWait : public ::testing::Test {
protected:
    void SetUp() override { trust_test_ca(); }

    TempDir home;
    TlsTestServer server{halv_test::test_pki().identity(halv_test::test_pki().leaf)};
    std::unique_ptr<HttpsXmlClient> client = make_client(home.path());
};

TEST_F(TransportWait, IdleTransportHasNothingToWaitFor)
{
    EXPECT_FALSE(client->wait_for_work(Clock::now() + kFarAway));
    ASSERT_EQ(connect_and_wait(*client, server.address(), Security::MODE_STRICT).result.value,
              IHttpsXmlClient::ConnectResult::CONNECT_OK);
    EXPECT_FALSE(client->wait_for_work(Clock::now() + kFarAway)) << "connected, but no post in flight";
}

TEST_F(TransportWait, ConnectResultEndsTheWaitWithoutAnUpdate)
{
    int calls = 0;
    IHttpsXmlClient::ConnectResult result;
    client->connect(server.address(), Security::MODE_STRICT,
                    [&](IHttpsXmlClient::ConnectResult r) { ++calls, result = r; }, std::nullopt, "443");
    // Resolve, TCP connect and every handshake message are steps inside the
    // wait; only the result ends it.
    EXPECT_TRUE(client->wait_for_work(Clock::now() + kFarAway));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.value, IHttpsXmlClient::ConnectResult::CONNECT_OK);
}

TEST_F(TransportWait, ReplyEndsTheWaitAndRunsItsCompletion)
{
    ASSERT_EQ(connect_and_wait(*client, server.address(), Security::MODE_STRICT).result.value,
              IHttpsXmlClient::ConnectResult::CONNECT_OK);
    server.push_reply(Reply::chunked("<vorix-broker><hello-resp/></vorix-broker>", {3, 5, 7}, 4));
    int calls = 0;
    IHttpsXmlClient::PostResult result;
    client->http_post_with_xml_path("/vorix-broker/xml", "<hello/>",
                                    [&](IHttpsXmlClient::PostResult r) { ++calls, result = r; }, 30);
    EXPECT_TRUE(client->wait_for_work(Clock::now() + kFarAway));
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(result.is_error);
    EXPECT_EQ(root_name(result), "vorix-broker");
}

TEST_F(TransportWait, NoReplyLetsTheWaitEndAtTheDeadlineWithNothingRun)
{
    ASSERT_EQ(connect_and_wait(*client, server.address(), Security::MODE_STRICT).result.value,
              IHttpsXmlClient::ConnectResult::CONNECT_OK);
    server.push_reply(Reply::ok("<late/>").hold());
    int calls = 0;
    client->http_post_with_xml_path("/vorix-broker/xml", "<hello/>", [&](IHttpsXmlClient::PostResult) { ++calls; },
                                    30);
    server.wait_for_request(0);
    // A deadline already passed: the caller gets control back to poll its view.
    EXPECT_TRUE(client->wait_for_work(Clock::now() - std::chrono::milliseconds(1)));
    EXPECT_EQ(calls, 0);
    server.release();
    EXPECT_TRUE(client->wait_for_work(Clock::now() + kFarAway));
    EXPECT_EQ(calls, 1);
}

}  // namespace
