// Resumed TLS sessions against the real test server, which counts the
// handshakes that resumed: only the same host, port and name get one, the
// certificate decision of a resumed connection is the one a full handshake
// would make against the trust as it is at that moment, and a refused
// connection leaves nothing to resume.

#include <gtest/gtest.h>

#include <cstdlib>

#include "broker_https_xml_client/server_cert_verification.h"
#include "broker_https_xml_client/tls_client_context.h"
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
        options.tls_context = context;
        return std::make_unique<HttpsXmlClient>(options);
    }

    // Connects a new transport, and posts once when connected: TLS 1.3
    // tickets arrive with the first reply. Returns once the server has
    // ended the transport's `connections` (two where a resumed session is
    // refused and the transport connects again in full), so that what the
    // server counted of them is complete.
    Result connect_and_post(TlsTestServer& server, std::string const& url, Security::Modes mode,
                            size_t connections = 1)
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
        closed += connections;
        server.wait_for_closed_connections(closed);
        return outcome.result;
    }

    TempDir home;
    std::shared_ptr<TlsSessionCache> cache = std::make_shared<TlsSessionCache>();
    // Null: each transport makes its own.
    std::shared_ptr<TlsClientContext> context;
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
        // A refused resumed session is followed by a full handshake.
        const size_t connections = row.value == Result::CONNECT_OK ? 1 : 2;
        Result checked = connect_and_post(*server, url, Security::MODE_STRICT, connections);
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

// Puts SSL_CERT_DIR back as it was.
class TrustFolderKept {
public:
    TrustFolderKept() : m_folder(std::getenv("SSL_CERT_DIR") ? std::getenv("SSL_CERT_DIR") : "") {}
    ~TrustFolderKept() { ::setenv("SSL_CERT_DIR", m_folder.c_str(), 1); }
    TrustFolderKept(TrustFolderKept const&) = delete;
    TrustFolderKept& operator=(TrustFolderKept const&) = delete;

private:
    std::string m_folder;
};

// A revocation list for the server's certificate arrives after a session was
// made: a TLS 1.2 server resumes that session, and the connection is refused
// in strict and in warning mode, as a fresh OpenSSL client connecting at the
// same moment is. (An idle connection closed by the server is made again in
// the mode of the sign-in, so this is not only a second sign-in's case.)
TEST_F(SessionResumption, ResumedConnectionIsCheckedAgainstTheTrustAsItIsNow)
{
    for (const Security::Modes mode : {Security::MODE_STRICT, Security::MODE_WARN}) {
        SCOPED_TRACE(mode == Security::MODE_STRICT ? "strict" : "warning");
        const TrustFolderKept kept;
        const TempDir folder;
        ::setenv("SSL_CERT_DIR", folder.path().c_str(), 1);
        context = std::make_shared<TlsClientContext>();  // one per process, as the factory's
        cache->clear();
        auto server = server_with(pki_leaf());
        server->limit_to_tls12();
        const std::string url = "localhost:" + std::to_string(server->port());
        closed = 0;
        ASSERT_EQ(connect_and_post(*server, url, mode).value, Result::CONNECT_OK);
        ASSERT_EQ(cache->size(), 1u);

        const Crl list = list_revoking_the_leaf();
        const X509_NAME* issuer = X509_get_subject_name(halv_test::test_pki().intermediate.cert.get());
        write_file(folder.file(hash_of(issuer) + ".r0"), pem_of(list.get()));
        const FreshVerdict expected = fresh_openssl_verdict(server->port(), "localhost");
        server->wait_for_closed_connections(++closed);
        ASSERT_FALSE(expected.accepted) << "OpenSSL must refuse the revoked certificate";

        const Result resumed = connect_and_post(*server, url, mode, 2);
        EXPECT_EQ(server->resumed_handshakes(), 1) << "the second connection resumed the session";
        EXPECT_EQ(resumed.value, Result::CONNECT_CERT_FAILURE);
        EXPECT_FALSE(resumed.warning_only);
        EXPECT_EQ(resumed.err_msg, expected.problem);
        EXPECT_EQ(cache->size(), 0u) << "a refused session is not offered again";
    }
}

// A broker rotates its certificate and the old leaf is revoked: the session
// made with the old one no longer passes, and the very next connection goes
// on with a full handshake that shows the new certificate, instead of being
// refused once.
TEST_F(SessionResumption, AfterARotationAndARevocationTheNextConnectionSucceedsInFull)
{
    const TrustFolderKept kept;
    const TempDir folder;
    ::setenv("SSL_CERT_DIR", folder.path().c_str(), 1);
    context = std::make_shared<TlsClientContext>();
    auto server = server_with(pki_leaf());
    server->limit_to_tls12();
    const std::string url = "localhost:" + std::to_string(server->port());
    ASSERT_EQ(connect_and_post(*server, url, Security::MODE_STRICT).value, Result::CONNECT_OK);
    ASSERT_EQ(cache->size(), 1u);

    halv_test::CertOptions rotated_options;
    rotated_options.dns_names = {"localhost"};
    rotated_options.ip_addresses = {"127.0.0.1"};
    const KeyAndCert rotated =
        halv_test::make_certificate(rotated_options, halv_test::make_rsa_key(), &halv_test::test_pki().intermediate);
    server->use_identity(halv_test::test_pki().identity(rotated));
    const Crl list = list_revoking_the_leaf();
    const X509_NAME* issuer = X509_get_subject_name(halv_test::test_pki().intermediate.cert.get());
    write_file(folder.file(hash_of(issuer) + ".r0"), pem_of(list.get()));

    auto client = transport();
    const ConnectOutcome outcome = connect_and_wait(*client, url, Security::MODE_STRICT);
    EXPECT_EQ(outcome.result.value, Result::CONNECT_OK) << outcome.result.err_msg;
    EXPECT_TRUE(outcome.result.cert_verified);
    EXPECT_EQ(outcome.calls, 1);
    // The refused resumed connection is over, and counted.
    server->wait_for_closed_connections(2);
    EXPECT_EQ(server->resumed_handshakes(), 1) << "the session was offered and resumed first";
    PostOutcome posted = post_and_wait(*client, "<hello/>");
    EXPECT_FALSE(posted.result.is_error) << posted.result.err_msg;
}

}  // namespace
