#include "broker_https_xml_client/SmartCardKey.h"

#include "tests/fixtures/tls/ClientAuthTlsServer.h"
#include "tests/fixtures/tls/software_card_signer.h"
#include "tests/fixtures/tls/test_certs.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A client certificate issued by the test CA, with its key kept in software
// so that a handler can sign as a card would.
struct CardIdentity {
    halv_test::KeyAndCert cert;

    CardIdentity()
    {
        halv_test::CertOptions options;
        options.common_name = "card user";
        cert = halv_test::make_certificate(options, halv_test::make_rsa_key(),
                                           &halv_test::test_pki().ca);
    }
};

const CardIdentity& card()
{
    static const CardIdentity identity;
    return identity;
}

struct SignCall {
    std::vector<unsigned char> digest;
    unsigned int room = 0;
};

// The software card's signer, noting each digest it is handed and the room
// left for the signature.
SmartCardKey::SigningHandler software_signer(std::vector<SignCall>& calls)
{
    const halv_test::CardSigner sign = halv_test::software_card_signer(card().cert.key.get());
    return [&calls, sign](const unsigned char* digest, unsigned int length, unsigned char* signature,
                          unsigned int* signature_length) -> int {
        calls.push_back({std::vector<unsigned char>(digest, digest + length), *signature_length});
        return sign(digest, length, signature, signature_length);
    };
}

struct ClientOutcome {
    bool connected = false;
    int version = 0;
};

// One TLS connection to the server with `key` presenting `cert` (or nothing).
ClientOutcome connect_once(const std::string& port, SmartCardKey* key, X509* cert)
{
    ClientOutcome outcome;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(std::stoi(port)));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return outcome;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (key != nullptr && cert != nullptr) {
        EXPECT_TRUE(key->apply_to(ssl, cert));
    }
    outcome.connected = SSL_connect(ssl) == 1;
    if (outcome.connected) {
        outcome.version = SSL_version(ssl);
        SSL_shutdown(ssl);
    }
    ERR_clear_error();
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fd);
    return outcome;
}

ClientAuthTlsServer::Options server_options(ClientAuthTlsServer::ClientCert mode)
{
    const auto& pki = halv_test::test_pki();
    ClientAuthTlsServer::Options options;
    const auto identity = pki.identity(pki.leaf);
    options.chain_pem = identity.chain_pem;
    options.key_pem = identity.key_pem;
    options.client_cert = mode;
    options.acceptable_authorities = {pki.ca.cert.get()};
    options.trusted_ca = pki.ca.cert.get();
    return options;
}

TEST(SmartCardKey, HandlerSigningWithASoftwareKeyCompletesAClientAuthenticatedHandshake)
{
    ClientAuthTlsServer server(server_options(ClientAuthTlsServer::ClientCert::Required));
    SmartCardKey key;
    ASSERT_TRUE(key.usable());
    std::vector<SignCall> calls;
    key.set_rsa_signing_handler(software_signer(calls));

    const ClientOutcome outcome = connect_once(server.port(), &key, card().cert.cert.get());
    EXPECT_TRUE(outcome.connected);
    EXPECT_EQ(outcome.version, TLS1_2_VERSION);
    const auto handshakes = server.wait_for_handshakes(1);
    EXPECT_TRUE(handshakes[0].ok);
    EXPECT_EQ(handshakes[0].peer_common_name, "card user");
    EXPECT_EQ(handshakes[0].version, TLS1_2_VERSION);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].digest.size(), 32u); // SHA-256, the first PKCS#1 choice
    EXPECT_EQ(calls[0].room, 256u);         // a 2048-bit key's signature
}

TEST(SmartCardKey, WithoutAHandlerTheHandshakeFailsCleanly)
{
    ClientAuthTlsServer server(server_options(ClientAuthTlsServer::ClientCert::Required));
    SmartCardKey key;
    EXPECT_FALSE(connect_once(server.port(), &key, card().cert.cert.get()).connected);
    EXPECT_FALSE(server.wait_for_handshakes(1)[0].ok);
}

TEST(SmartCardKey, AFailingHandlerFailsTheHandshake)
{
    ClientAuthTlsServer server(server_options(ClientAuthTlsServer::ClientCert::Required));
    SmartCardKey key;
    int calls = 0;
    key.set_rsa_signing_handler([&](const unsigned char*, unsigned int, unsigned char*,
                                    unsigned int*) { return ++calls, 0; });
    EXPECT_FALSE(connect_once(server.port(), &key, card().cert.cert.get()).connected);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(server.wait_for_handshakes(1)[0].ok);
}

TEST(SmartCardKey, ReplacedHandlerSignsTheNextHandshake)
{
    ClientAuthTlsServer server(server_options(ClientAuthTlsServer::ClientCert::Required));
    SmartCardKey key;
    std::vector<SignCall> first, second;
    key.set_rsa_signing_handler(software_signer(first));
    EXPECT_TRUE(connect_once(server.port(), &key, card().cert.cert.get()).connected);
    key.set_rsa_signing_handler(software_signer(second));
    EXPECT_TRUE(connect_once(server.port(), &key, card().cert.cert.get()).connected);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
    const auto handshakes = server.wait_for_handshakes(2);
    EXPECT_TRUE(handshakes[0].ok && handshakes[1].ok);
}

TEST(SmartCardKey, WithoutACertificateNoneIsSentAndNewerTlsStaysAvailable)
{
    ClientAuthTlsServer server(server_options(ClientAuthTlsServer::ClientCert::Asked));
    SmartCardKey key;
    const ClientOutcome outcome = connect_once(server.port(), &key, nullptr);
    EXPECT_TRUE(outcome.connected);
    EXPECT_EQ(outcome.version, TLS1_3_VERSION);
    const auto handshakes = server.wait_for_handshakes(1);
    EXPECT_TRUE(handshakes[0].ok);
    EXPECT_EQ(handshakes[0].peer_common_name, "");
}

TEST(SmartCardKey, RawPrivateOperationsFailWithoutTouchingMissingKeyMaterial)
{
    SmartCardKey key;
    EXPECT_FALSE(key.apply_to(nullptr, card().cert.cert.get()));
    // Give the key its public half, as presenting a certificate does.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    ASSERT_TRUE(key.apply_to(ssl, card().cert.cert.get()));

    const unsigned char digest[32] = {1, 2, 3};
    unsigned char signature[512];
    size_t length = sizeof signature;
    EVP_PKEY_CTX* pss = EVP_PKEY_CTX_new(key.private_key(), nullptr);
    ASSERT_NE(pss, nullptr);
    const bool signed_ok = EVP_PKEY_sign_init(pss) == 1 &&
                           EVP_PKEY_CTX_set_rsa_padding(pss, RSA_PKCS1_PSS_PADDING) == 1 &&
                           EVP_PKEY_CTX_set_signature_md(pss, EVP_sha256()) == 1 &&
                           EVP_PKEY_sign(pss, signature, &length, digest, sizeof digest) == 1;
    EXPECT_FALSE(signed_ok);
    EVP_PKEY_CTX_free(pss);
    ERR_clear_error();
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

TEST(SmartCardKey, CertificateWithoutRsaKeyIsRefused)
{
    SmartCardKey key;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    std::shared_ptr<EVP_PKEY> ec(EVP_EC_gen("P-256"), EVP_PKEY_free);
    halv_test::CertOptions options;
    options.common_name = "ec user";
    const auto ec_cert = halv_test::make_certificate(options, ec, &halv_test::test_pki().ca);
    EXPECT_FALSE(key.apply_to(ssl, ec_cert.cert.get()));
    ERR_clear_error();
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

} // namespace
