// A client certificate whose private key signs through the application's
// handler, as a smart card would, against a server that demands one.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "tests/broker_https_xml_client/transport_test_support.h"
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

// Signs PKCS#1 v1.5 with the software key, choosing the digest by its length.
RsaSigningHandler software_card(EVP_PKEY* key, int& calls)
{
    return [key, &calls](unsigned char const* digest, unsigned int length, unsigned char* signature,
                         unsigned int* signature_length) -> int {
        ++calls;
        const EVP_MD* md = length == 32 ? EVP_sha256() : length == 48 ? EVP_sha384() : length == 64 ? EVP_sha512()
                         : length == 20 ? EVP_sha1() : nullptr;
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        size_t out = *signature_length;
        const bool ok = md && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_signature_md(ctx, md) == 1 && EVP_PKEY_sign(ctx, signature, &out, digest, length) == 1;
        EVP_PKEY_CTX_free(ctx);
        *signature_length = static_cast<unsigned int>(out);
        return ok ? 1 : 0;
    };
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
    client->set_rsa_signing_handler(software_card(card.key.get(), calls));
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

}  // namespace
