// A client certificate whose private key signs through the application's
// handler, as a smart card would, against a server that demands one.

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/tls/software_card_signer.h"
#include "tests/fixtures/tls/tls_test_server.h"

using namespace transport_test;
using Result = IHttpsXmlClient::ConnectResult;

namespace {

halv_test::KeyAndCert card_certificate()
{
    halv_test::CertOptions options;
    options.common_name = "card user";
    options.extended_key_usage = "clientAuth";
    return halv_test::make_certificate(options, halv_test::test_pki().self_signed.key, &halv_test::test_pki().ca);
}

TEST(ClientCertificate, HandlerSignsAndServerSeesTheCertificate)
{
    TempDir home;
    LogCapture log;
    const auto card = card_certificate();
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    server.require_client_certificate(halv_test::test_pki().ca.cert_pem());
    auto client = make_client(home.path());
    int calls = 0;
    client->set_rsa_signing_handler(halv_test::software_card_signer(card.key.get(), &calls));
    client->set_client_certificate(card.cert.get());

    ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_STRICT);
    post_and_wait(*client, "<a/>");

    EXPECT_EQ(outcome.result.value, Result::CONNECT_OK) << outcome.result.typ_msg << "\n" << log.joined();
    EXPECT_EQ(calls, 1);
    server.wait_for_handshakes(1);
    EXPECT_EQ(server.client_subjects(), (std::vector<std::string>{"card user"}));
}

TEST(ClientCertificate, NoHandlerFailsTheHandshakeAsAConnectError)
{
    TempDir home;
    const auto card = card_certificate();
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    server.require_client_certificate(halv_test::test_pki().ca.cert_pem());
    auto client = make_client(home.path());
    client->set_client_certificate(card.cert.get());

    ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_STRICT);

    EXPECT_EQ(outcome.result.value, Result::CONNECT_ERROR);
    EXPECT_EQ(server.handshakes(), 0);
}

TEST(ClientCertificate, NoneIsSentUnlessOneWasSet)
{
    TempDir home;
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    auto client = make_client(home.path());
    connect_and_wait(*client, server.address(), Security::MODE_STRICT);
    server.wait_for_handshakes(1);
    EXPECT_EQ(server.client_subjects(), (std::vector<std::string>{""}));
}

// A server that insists on a certificate of its own authority refuses the
// client's with an alert; the transport names OpenSSL's alert on the result
// the caller gets. With TLS 1.3 the alert arrives after the client's side of
// the handshake, on the first reply, and with TLS 1.2 inside the handshake.
struct RefusalRow {
    const char* name;
    bool tls12;
    bool card;             // false: no certificate is presented
    const char* issuer;    // the card's authority, never the one the server accepts
    Security::Modes mode;  // the probe connects unverified, the broker client strictly
    int alert;             // OpenSSL's reason for the expected alert; 0: none named
};

class RefusedCertificate : public ::testing::TestWithParam<RefusalRow> {};

std::string openssl_name_of(int reason)
{
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
    return reason == 0 ? std::string() : ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, reason));
}

TEST_P(RefusedCertificate, TheResultNamesTheServersAlert)
{
    const RefusalRow& row = GetParam();
    TempDir home;
    LogCapture log;
    halv_test::CertOptions impostor_options;
    impostor_options.common_name = row.issuer;
    impostor_options.organizational_unit = "Test CA";
    impostor_options.is_ca = true;
    const auto impostor = halv_test::make_certificate(impostor_options, halv_test::test_pki().self_signed.key, nullptr);
    halv_test::CertOptions card_options;
    card_options.common_name = "card user";
    card_options.extended_key_usage = "clientAuth";
    const auto card = halv_test::make_certificate(card_options, halv_test::test_pki().self_signed.key, &impostor);

    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    server.require_client_certificate(halv_test::test_pki().ca.cert_pem());
    if (row.tls12)
        server.limit_to_tls12();
    auto client = make_client(home.path());
    int calls = 0;
    if (row.card) {
        client->set_rsa_signing_handler(halv_test::software_card_signer(card.key.get(), &calls));
        client->set_client_certificate(card.cert.get());
    }

    ConnectOutcome connected = connect_and_wait(*client, server.address(), row.mode);
    std::string alert = connected.result.certificate_alert;
    if (connected.result.value == Result::CONNECT_OK) {
        PostOutcome posted = post_and_wait(*client, "<a/>");
        EXPECT_TRUE(posted.result.is_error) << log.joined();
        alert = posted.result.certificate_alert;
    }

    EXPECT_EQ(alert, openssl_name_of(row.alert)) << log.joined();
    EXPECT_EQ(calls, row.card ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    ClientCertificate, RefusedCertificate,
    ::testing::Values(
        RefusalRow{"UnknownAuthorityTls13", false, true, "Other Card CA", Security::MODE_NO_VERIFY,
                   SSL_R_TLSV1_ALERT_UNKNOWN_CA},
        RefusalRow{"UnknownAuthorityTls12", true, true, "Other Card CA", Security::MODE_NO_VERIFY,
                   SSL_R_TLSV1_ALERT_UNKNOWN_CA},
        RefusalRow{"UnknownAuthorityTls12Strict", true, true, "Other Card CA", Security::MODE_STRICT,
                   SSL_R_TLSV1_ALERT_UNKNOWN_CA},
        // An authority with the accepted one's name and another key: the
        // signature on the card's certificate does not verify.
        RefusalRow{"ImpostorOfTheAcceptedAuthority", false, true, "Halvane Test Root CA", Security::MODE_NO_VERIFY,
                   SSL_R_TLSV1_ALERT_DECRYPT_ERROR},
        RefusalRow{"NoneWhereOneIsRequiredTls13", false, false, "", Security::MODE_NO_VERIFY,
                   SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED},
        // TLS 1.2 says only "handshake failure", which counts after a
        // certificate request.
        RefusalRow{"NoneWhereOneIsRequiredTls12", true, false, "", Security::MODE_NO_VERIFY,
                   SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE},
        RefusalRow{"NoneWhereOneIsRequiredTls12Strict", true, false, "", Security::MODE_STRICT,
                   SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE}),
    [](const ::testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); });

// A server that answered a request on a connection and keeps it asks for a
// certificate in a new handshake when the next request arrives, and refuses
// the one it gets, or the lack of one, with an alert: that request ends with
// the alert named, at once, and is not sent again on a new connection, where
// the verdict would be the same or be lost.
TEST(ClientCertificate, AnAlertOnAKeptConnectionEndsTheRequestThere)
{
    struct Row {
        const char* name;
        bool card;
        int alert;
    };
    const Row rows[] = {
        {"no certificate: TLS 1.2's handshake failure, after the request", false, SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE},
        {"the card's certificate refused", true, SSL_R_SSLV3_ALERT_BAD_CERTIFICATE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir home;
        LogCapture log;
        const auto card = card_certificate();
        halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
        server.limit_to_tls12();
        server.push_reply(halv_test::Reply::ok("<first/>"));
        server.push_reply(halv_test::Reply().refusing_a_certificate());
        server.push_reply(halv_test::Reply::ok("<sent-again/>"));
        auto client = make_client(home.path());
        if (row.card) {
            client->set_rsa_signing_handler(halv_test::software_card_signer(card.key.get()));
            client->set_client_certificate(card.cert.get());
        }
        ASSERT_EQ(connect_and_wait(*client, server.address(), Security::MODE_STRICT).result.value, Result::CONNECT_OK);
        const PostOutcome first = post_and_wait(*client, "<one/>");
        ASSERT_FALSE(first.result.is_error) << first.result.err_msg << "\n" << log.joined();

        const PostOutcome second = post_and_wait(*client, "<two/>");

        EXPECT_EQ(second.calls, 1);
        EXPECT_TRUE(second.result.is_error) << root_name(second.result);
        EXPECT_EQ(second.result.certificate_alert, openssl_name_of(row.alert)) << log.joined();
        EXPECT_EQ(server.connections(), 1) << "the request went again on a new connection";
        EXPECT_EQ(server.requests().size(), 2u);
    }
}

// With TLS 1.3 the client's side of the handshake ends before the server
// judges the certificate: the connection is handed over, and the server's
// refusal waits on it, unread, until the first request. That alert is the
// server's verdict, found before anything is sent: the request ends with it
// named, and no new connection is made (it would show the card again, and
// sign again, to meet the same verdict).
TEST(ClientCertificate, AnAlertWaitingOnTheIdleConnectionEndsTheRequestBeforeItIsSent)
{
    struct Row {
        const char* name;
        bool card;
        int alert;
    };
    const Row rows[] = {
        {"the card's certificate of an unknown authority", true, SSL_R_TLSV1_ALERT_UNKNOWN_CA},
        {"no certificate where one is required", false, SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir home;
        LogCapture log;
        halv_test::CertOptions other_ca_options;
        other_ca_options.common_name = "Other Card CA";
        other_ca_options.is_ca = true;
        const auto other_ca = halv_test::make_certificate(other_ca_options, halv_test::test_pki().self_signed.key, nullptr);
        halv_test::CertOptions card_options;
        card_options.common_name = "card user";
        card_options.extended_key_usage = "clientAuth";
        const auto card = halv_test::make_certificate(card_options, halv_test::test_pki().self_signed.key, &other_ca);
        halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
        server.require_client_certificate(halv_test::test_pki().ca.cert_pem());
        auto client = make_client(home.path());
        int signatures = 0;
        if (row.card) {
            client->set_rsa_signing_handler(halv_test::software_card_signer(card.key.get(), &signatures));
            client->set_client_certificate(card.cert.get());
        }
        ASSERT_EQ(connect_and_wait(*client, server.address(), Security::MODE_STRICT).result.value, Result::CONNECT_OK)
            << log.joined();
        server.wait_for_refused_handshakes(1);

        const PostOutcome posted = post_and_wait(*client, "<a/>");

        EXPECT_EQ(posted.calls, 1);
        EXPECT_TRUE(posted.result.is_error);
        EXPECT_EQ(posted.result.certificate_alert, openssl_name_of(row.alert)) << log.joined();
        EXPECT_EQ(server.connections(), 1) << "a new connection was made to meet the same verdict";
        EXPECT_EQ(signatures, row.card ? 1 : 0);
        EXPECT_TRUE(server.requests().empty());
    }
}

// The same alert before any certificate request (no cipher suite in common)
// is not about a certificate.
TEST(ClientCertificate, AHandshakeFailureWithoutACertificateRequestNamesNoAlert)
{
    TempDir home;
    LogCapture log;
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    server.require_client_certificate(halv_test::test_pki().ca.cert_pem());
    server.limit_to_tls12();
    server.limit_ciphers("PSK-AES128-CBC-SHA");
    auto client = make_client(home.path());

    ConnectOutcome connected = connect_and_wait(*client, server.address(), Security::MODE_NO_VERIFY);
    if (connected.result.value == Result::CONNECT_OK) {
        PostOutcome posted = post_and_wait(*client, "<a/>");
        EXPECT_TRUE(posted.result.is_error);
        EXPECT_EQ(posted.result.certificate_alert, "") << log.joined();
    }
    EXPECT_EQ(connected.result.certificate_alert, "") << log.joined();
    EXPECT_NE(log.joined().find("handshake failure"), std::string::npos) << log.joined();
}

// Setting the certificate the transport already holds, when it holds the
// only reference, keeps it.
TEST(ClientCertificate, TheSameCertificateSetTwiceIsStillPresented)
{
    TempDir home;
    const auto card = card_certificate();
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    server.require_client_certificate(halv_test::test_pki().ca.cert_pem());
    auto client = make_client(home.path());
    client->set_rsa_signing_handler(halv_test::software_card_signer(card.key.get()));
    X509* only = X509_dup(card.cert.get());
    client->set_client_certificate(only);
    X509_free(only);  // the transport's is the only reference now
    client->set_client_certificate(only);

    ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_STRICT);
    post_and_wait(*client, "<a/>");

    EXPECT_EQ(outcome.result.value, Result::CONNECT_OK) << outcome.result.typ_msg;
    server.wait_for_handshakes(1);
    EXPECT_EQ(server.client_subjects(), (std::vector<std::string>{"card user"}));
}

// The user chose the card's certificate: a connection never goes on
// without it, whether its key cannot sign here at all or the server allows
// no scheme it signs. A server that merely asks would take the connection
// without a certificate.
TEST(ClientCertificate, NoConnectionGoesOnWithoutTheChosenCertificate)
{
    struct Row {
        const char* name;
        const char* key;         // "RSA" or a curve
        const char* server_asks; // signature schemes the server allows; null: OpenSSL's
    };
    const Row rows[] = {
        {"a P-521 key, which no card here signs with", "P-521", nullptr},
        {"an RSA key where the server allows ECDSA alone", "RSA", "ECDSA+SHA256:ECDSA+SHA384"},
        {"a P-256 key where the server allows RSA alone", "P-256", "RSA+SHA256:rsa_pss_rsae_sha256"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir home;
        LogCapture log;
        std::shared_ptr<EVP_PKEY> key(std::string(row.key) == "RSA" ? EVP_RSA_gen(2048) : EVP_EC_gen(row.key),
                                      EVP_PKEY_free);
        halv_test::CertOptions options;
        options.common_name = "card user";
        options.extended_key_usage = "clientAuth";
        const auto card = halv_test::make_certificate(options, key, &halv_test::test_pki().ca);
        halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
        server.ask_for_client_certificate(halv_test::test_pki().ca.cert_pem());
        if (row.server_asks != nullptr)
            server.ask_for_signature_schemes(row.server_asks);
        auto client = make_client(home.path());
        int calls = 0;
        client->set_rsa_signing_handler(halv_test::software_card_signer(card.key.get(), &calls));
        client->set_client_certificate(card.cert.get());

        ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_STRICT);

        EXPECT_EQ(outcome.result.value, Result::CONNECT_ERROR) << log.joined();
        EXPECT_EQ(calls, 0);
        PostOutcome posted = post_and_wait(*client, "<a/>");
        EXPECT_TRUE(posted.result.is_error);
        EXPECT_TRUE(server.requests().empty()) << "a request reached the server without the card";
    }
}

// The card's certificate goes only to a broker whose certificate the client
// has accepted: verified, or taken by the user after the warning. Before
// that the server sees no certificate and nothing is signed; once the user
// has taken it, the next request connects again with the card.
struct AcceptanceRow {
    const char* name;
    bool self_signed;  // else the test CA's leaf, which verifies
    bool insisting;
    bool tls12;
    Security::Modes mode;
    bool withheld;  // the first connection keeps the card back
    // The server certificate the user took at the warning (a probe's
    // connection is told): none, the server's own, or another one.
    enum Taken { None, TheServers, Another } taken = None;
};

class TrustBeforeIdentity : public ::testing::TestWithParam<AcceptanceRow> {};

TEST_P(TrustBeforeIdentity, TheCardGoesOnlyToAnAcceptedBroker)
{
    const AcceptanceRow& row = GetParam();
    TempDir home;
    LogCapture log;
    const auto card = card_certificate();
    const auto& pki = halv_test::test_pki();
    halv_test::TlsTestServer server(pki.identity(row.self_signed ? pki.self_signed : pki.leaf));
    if (row.insisting)
        server.require_client_certificate(pki.ca.cert_pem());
    else
        server.ask_for_client_certificate(pki.ca.cert_pem());
    if (row.tls12)
        server.limit_to_tls12();
    auto client = make_client(home.path());
    int calls = 0;
    client->set_rsa_signing_handler(halv_test::software_card_signer(card.key.get(), &calls));
    client->set_client_certificate(card.cert.get());
    if (row.taken != AcceptanceRow::None)
        client->set_server_certificate_taken(Security::sha256_fingerprint(
            (row.taken == AcceptanceRow::TheServers ? pki.self_signed : pki.other_self_signed).cert.get()));

    ConnectOutcome connected = connect_and_wait(*client, server.address(), row.mode);
    EXPECT_EQ(calls, row.withheld ? 0 : 1) << log.joined();
    if (row.mode == Security::MODE_WARN && row.self_signed) {
        EXPECT_EQ(connected.result.value, Result::CONNECT_CERT_FAILURE) << log.joined();
        EXPECT_TRUE(connected.result.warning_only) << "the user decides about the server first";
    }
    // The caller goes on (the user took the warning): the request travels
    // with the card, or, where nobody can take the server, not at all.
    PostOutcome posted = post_and_wait(*client, "<a/>");
    const bool user_can_accept = row.mode == Security::MODE_WARN;
    if (!row.withheld || user_can_accept) {
        EXPECT_FALSE(posted.result.is_error) << posted.result.err_msg << "\n" << log.joined();
        EXPECT_EQ(calls, 1);
        ASSERT_FALSE(server.client_subjects().empty());
        EXPECT_EQ(server.client_subjects().back(), "card user") << "the request went with the card";
    } else {
        EXPECT_TRUE(posted.result.is_error);
        EXPECT_TRUE(connected.result.certificate_withheld || posted.result.certificate_withheld) << log.joined();
        EXPECT_EQ(calls, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClientCertificate, TrustBeforeIdentity,
    ::testing::Values(
        AcceptanceRow{"WarningAskingTls13", true, false, false, Security::MODE_WARN, true},
        AcceptanceRow{"WarningAskingTls12", true, false, true, Security::MODE_WARN, true},
        AcceptanceRow{"WarningInsistingTls13", true, true, false, Security::MODE_WARN, true},
        AcceptanceRow{"WarningInsistingTls12", true, true, true, Security::MODE_WARN, true},
        AcceptanceRow{"WarningVerifiedBroker", false, true, false, Security::MODE_WARN, false},
        // The broker-type probe checks nothing itself: the card goes only to
        // a broker OpenSSL verifies, or to the certificate the user took at
        // the warning.
        AcceptanceRow{"UncheckedSelfSignedTls13", true, true, false, Security::MODE_NO_VERIFY, true},
        AcceptanceRow{"UncheckedSelfSignedTls12", true, true, true, Security::MODE_NO_VERIFY, true},
        AcceptanceRow{"UncheckedVerifiedBroker", false, true, false, Security::MODE_NO_VERIFY, false},
        AcceptanceRow{"UncheckedTakenByTheUserTls13", true, true, false, Security::MODE_NO_VERIFY, false,
                      AcceptanceRow::TheServers},
        AcceptanceRow{"UncheckedTakenByTheUserTls12", true, true, true, Security::MODE_NO_VERIFY, false,
                      AcceptanceRow::TheServers},
        AcceptanceRow{"UncheckedAnotherTakenByTheUser", true, true, false, Security::MODE_NO_VERIFY, true,
                      AcceptanceRow::Another},
        AcceptanceRow{"PermissiveSelfSigned", true, false, false, Security::MODE_PERMISSIVE, true}),
    [](const ::testing::TestParamInfo<AcceptanceRow>& info) { return std::string(info.param.name); });

}  // namespace
