// Resumed TLS sessions against the real test server, which counts the
// handshakes that resumed: only the same host, port and name get one, the
// certificate decision of a resumed connection is the one a full handshake
// would make, and a refused connection leaves nothing to resume.

#include <gtest/gtest.h>

#include "broker_https_xml_client/server_cert_verification.h"
#include "broker_https_xml_client/tls_session_cache.h"
#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/tls/tls_test_server.h"

using namespace transport_test;
using halv_test::KeyAndCert;
using halv_test::TlsTestServer;
using Result = IHttpsXmlClient::ConnectResult;

namespace {

class SessionResumption : public ::testing::Test {
protected:
    void SetUp() override { trust_test_ca(); }

    // A new transport of the shared cache, as the factory makes for each
    // probe try and broker client.
    std::unique_ptr<HttpsXmlClient> transport()
    {
        HttpsXmlClient::Options options;
        options.cert_store_folder = home.path();
        options.session_cache = cache;
        return std::make_unique<HttpsXmlClient>(options);
    }

    // Connects a new transport, and posts once when connected: TLS 1.3
    // tickets arrive with the first reply.
    Result connect_and_post(TlsTestServer& server, std::string const& url, Security::Modes mode)
    {
        auto client = transport();
        ConnectOutcome outcome = connect_and_wait(*client, url, mode);
        const bool open = outcome.result.value == Result::CONNECT_OK ||
                          (outcome.result.value == Result::CONNECT_CERT_FAILURE && outcome.result.warning_only);
        if (open) {
            PostOutcome posted = post_and_wait(*client, "<hello/>");
            EXPECT_FALSE(posted.result.is_error) << posted.result.err_msg;
        }
        client->disconnect();
        server.wait_for_closed_connections(++closed);
        return outcome.result;
    }

    TempDir home;
    std::shared_ptr<TlsSessionCache> cache = std::make_shared<TlsSessionCache>();
    size_t closed = 0;
};

const KeyAndCert& pki_leaf() { return halv_test::test_pki().leaf; }

std::unique_ptr<TlsTestServer> server_with(const KeyAndCert& cert)
{
    return std::make_unique<TlsTestServer>(halv_test::test_pki().identity(cert));
}

TEST_F(SessionResumption, SecondConnectionToTheSameHostAndPortResumes)
{
    auto server = server_with(pki_leaf());
    const std::string url = "localhost:" + std::to_string(server->port());
    ASSERT_EQ(connect_and_post(*server, url, Security::MODE_STRICT).value, Result::CONNECT_OK);
    Result second = connect_and_post(*server, url, Security::MODE_STRICT);
    EXPECT_EQ(second.value, Result::CONNECT_OK);
    EXPECT_TRUE(second.cert_verified);
    EXPECT_EQ(server->handshakes(), 2);
    EXPECT_EQ(server->resumed_handshakes(), 1);
    EXPECT_EQ(server->server_names(), (std::vector<std::string>{"localhost", "localhost"}));
}

TEST_F(SessionResumption, AnotherNameForTheSameServerGetsAFullHandshake)
{
    auto server = server_with(pki_leaf());
    const std::string port = std::to_string(server->port());
    ASSERT_EQ(connect_and_post(*server, "localhost:" + port, Security::MODE_STRICT).value, Result::CONNECT_OK);
    ASSERT_EQ(connect_and_post(*server, "127.0.0.1:" + port, Security::MODE_STRICT).value, Result::CONNECT_OK);
    EXPECT_EQ(server->resumed_handshakes(), 0);
    // Each name has its own session now.
    ASSERT_EQ(connect_and_post(*server, "127.0.0.1:" + port, Security::MODE_STRICT).value, Result::CONNECT_OK);
    EXPECT_EQ(server->resumed_handshakes(), 1);
}

TEST_F(SessionResumption, ServerRefusingResumptionGetsAFullHandshakeWithFullVerification)
{
    auto server = server_with(pki_leaf());
    const std::string url = "localhost:" + std::to_string(server->port());
    ASSERT_EQ(connect_and_post(*server, url, Security::MODE_STRICT).value, Result::CONNECT_OK);
    ASSERT_EQ(cache->size(), 1u);
    server->refuse_resumption();
    server->use_identity(halv_test::test_pki().identity(halv_test::test_pki().wrong_host));
    Result second = connect_and_post(*server, url, Security::MODE_STRICT);
    EXPECT_EQ(server->resumed_handshakes(), 0);
    EXPECT_EQ(second.value, Result::CONNECT_CERT_FAILURE) << "the new certificate was checked";
    EXPECT_EQ(second.err_msg, ServerCertVerification::kHostMismatchText);
}

struct VerdictRow {
    const char* name;
    const KeyAndCert& (*cert)();
    Security::Modes mode;
    bool cert_verified;
};

const VerdictRow kVerdictRows[] = {
    {"trusted strict", [] () -> const KeyAndCert& { return halv_test::test_pki().leaf; }, Security::MODE_STRICT, true},
    {"wrong host permissive", [] () -> const KeyAndCert& { return halv_test::test_pki().wrong_host; },
     Security::MODE_PERMISSIVE, false},
    {"expired permissive", [] () -> const KeyAndCert& { return halv_test::test_pki().expired; },
     Security::MODE_PERMISSIVE, false},
};

TEST_F(SessionResumption, ResumedConnectionReportsTheVerdictOfTheOneItResumes)
{
    for (const VerdictRow& row : kVerdictRows) {
        SCOPED_TRACE(row.name);
        auto server = server_with(row.cert());
        const std::string url = "localhost:" + std::to_string(server->port());
        closed = 0;
        Result first = connect_and_post(*server, url, row.mode);
        Result second = connect_and_post(*server, url, row.mode);
        EXPECT_EQ(server->resumed_handshakes(), 1);
        EXPECT_EQ(first.value, Result::CONNECT_OK);
        EXPECT_EQ(second.value, Result::CONNECT_OK);
        EXPECT_EQ(first.cert_verified, row.cert_verified);
        EXPECT_EQ(second.cert_verified, row.cert_verified);
    }
}

TEST_F(SessionResumption, RefusedOrWarnedConnectionLeavesNothingToResume)
{
    const struct {
        const char* name;
        Security::Modes mode;
        bool warning_only;
    } rows[] = {{"refused", Security::MODE_STRICT, false}, {"warned", Security::MODE_WARN, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto server = server_with(halv_test::test_pki().self_signed);
        const std::string url = "localhost:" + std::to_string(server->port());
        closed = 0;
        Result first = connect_and_post(*server, url, row.mode);
        ASSERT_EQ(first.value, Result::CONNECT_CERT_FAILURE);
        EXPECT_EQ(first.warning_only, row.warning_only);
        // The warned connection carried a post, so its tickets did arrive.
        EXPECT_EQ(cache->size(), 0u);
        Result second = connect_and_post(*server, url, row.mode);
        EXPECT_EQ(second.value, Result::CONNECT_CERT_FAILURE);
        EXPECT_EQ(server->resumed_handshakes(), 0);
    }
}

// The probe connects without any check; the broker client after it resumes
// that session, and the certificates the server showed then must pass the
// broker client's own checks.
TEST_F(SessionResumption, UncheckedSessionIsResumedOnlyThroughTheFullChecks)
{
    const struct {
        const char* name;
        const KeyAndCert& cert;
        int value;
        bool cert_verified;
    } rows[] = {
        {"trusted", halv_test::test_pki().leaf, Result::CONNECT_OK, true},
        {"wrong host", halv_test::test_pki().wrong_host, Result::CONNECT_CERT_FAILURE, false},
        {"self-signed", halv_test::test_pki().self_signed, Result::CONNECT_CERT_FAILURE, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto server = server_with(row.cert);
        const std::string url = "localhost:" + std::to_string(server->port());
        closed = 0;
        ASSERT_EQ(connect_and_post(*server, url, Security::MODE_NO_VERIFY).value, Result::CONNECT_OK);
        Result checked = connect_and_post(*server, url, Security::MODE_STRICT);
        EXPECT_EQ(server->resumed_handshakes(), 1);
        EXPECT_EQ(checked.value, row.value);
        EXPECT_EQ(checked.cert_verified, row.cert_verified);
        if (row.value != Result::CONNECT_OK) {
            // Refused: the next connection neither resumes nor passes.
            EXPECT_EQ(connect_and_post(*server, url, Security::MODE_STRICT).value, row.value);
            EXPECT_EQ(server->resumed_handshakes(), 1);
        }
    }
}

}  // namespace
