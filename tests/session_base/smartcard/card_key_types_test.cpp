// Every key type a card holds signs a real handshake on the card (SoftHSM2):
// RSA with PKCS#1 v1.5 and PSS, ECDSA on P-256 and P-384, TLS 1.2 and 1.3,
// against a server that asks for a certificate and one that insists. The
// server verifies the card's signature with the certificate.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "broker_https_xml_client/SmartCardKey.h"
#include "session_base/secret/SecretString.h"
#include "session_base/smartcard/SmartcardToken.h"
#include "session_base/smartcard/card_signing_handler.h"
#include "tests/fixtures/smartcard/soft_hsm_token.h"
#include "tests/fixtures/tls/ClientAuthTlsServer.h"

namespace {

using Cert = ClientAuthTlsServer::ClientCert;

// One row of the parameterised test. The name becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores, and it also goes into the certificate's
// common name.
struct KeyRow {
    const char* name;
    const char* key_type;  // "RSA" or a curve
    // Given to the server as its highest version. The client sets no limit, so this is also the
    // version the handshake must end up with.
    int version;
    Cert mode;
    // Tells the RSA paddings apart: TLS 1.3 allows only PSS for handshake signatures, so its RSA
    // rows expect NID_rsassaPss, while the TLS 1.2 rows expect PKCS#1 v1.5. For ECDSA the value is
    // the same on both curves.
    int signature_nid;  // as the server saw it
};

// Any string other than "RSA" is taken as a curve name, such as "P-256". If OpenSSL cannot make
// the key, the returned pointer is null.
std::shared_ptr<EVP_PKEY> make_key(const std::string& type)
{
    if (type == "RSA")
        return std::shared_ptr<EVP_PKEY>(EVP_RSA_gen(2048), EVP_PKEY_free);
    return std::shared_ptr<EVP_PKEY>(EVP_EC_gen(type.c_str()), EVP_PKEY_free);
}

// One handshake with the card's certificate; true when the client's side completed.
bool handshake(const std::string& port, SmartCardKey& key, X509* certificate)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // The key and certificate must be on the SSL object before SSL_connect, which may have to
    // answer a certificate request. If applying them fails, no handshake is tried. The socket is
    // blocking, so SSL_connect returns only when the client's side has completed or failed.
    bool done = key.apply_to(ssl, certificate) && SSL_connect(ssl) == 1;
    if (done)
        SSL_shutdown(ssl);
    // OpenSSL's error queue belongs to the thread. Entries left by a failed handshake could be
    // taken for errors of the next one, so it is emptied here.
    ERR_clear_error();
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
    close(fd);
    return done;
}

class CardKeyTypes : public ::testing::TestWithParam<KeyRow> {};

TEST_P(CardKeyTypes, TheCardSignsAHandshakeTheServerVerifies)
{
    const KeyRow& row = GetParam();
    halv_test::SoftHsmToken soft;
    halv_test::CardIdentity identity;
    // The row's name in the common name lets the check on peer_common_name prove that the server
    // saw this very certificate.
    identity.common_name = std::string("Card User ") + row.name;
    identity.key = make_key(row.key_type);
    soft.add_identity(identity);
    std::string error;
    std::shared_ptr<SmartcardToken> token = open_smartcard_token("", error);
    ASSERT_TRUE(token) << error;
    ASSERT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);
    const auto certificates = token->certificates_with_keys();
    ASSERT_EQ(certificates.size(), 1u);
    const unsigned char* der = certificates[0].der.data();
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        d2i_X509(nullptr, &der, static_cast<long>(certificates[0].der.size())), X509_free);
    ASSERT_TRUE(certificate);

    const auto& pki = halv_test::test_pki();
    const auto server_identity = pki.identity(pki.leaf);
    ClientAuthTlsServer::Options options;
    options.chain_pem = server_identity.chain_pem;
    options.key_pem = server_identity.key_pem;
    options.client_cert = row.mode;
    options.acceptable_authorities = {pki.ca.cert.get()};
    // The identity sets no issuer, so its certificate comes from the test PKI's CA, which the
    // server has to trust to accept it.
    options.trusted_ca = pki.ca.cert.get();
    options.max_version = row.version;
    ClientAuthTlsServer server(options);

    SmartCardKey key;
    int signatures = 0;
    const RsaSigningHandler card = card_signing_handler(token, certificates[0].id);
    // The wrapper only counts and then passes the call on to the card, so the signature the server
    // verifies is the token's own.
    key.set_rsa_signing_handler([&](const CardSignatureInput& input, unsigned char* signature, unsigned int* length) {
        ++signatures;
        return card(input, signature, length);
    });

    EXPECT_TRUE(handshake(server.port(), key, certificate.get()));
    // Under TLS 1.3 the client can finish before the server has checked the certificate and the
    // signature, so the verdict has to come from the server's side.
    const auto handshakes = server.wait_for_handshakes(1);
    EXPECT_TRUE(handshakes[0].ok);
    EXPECT_EQ(handshakes[0].version, row.version);
    EXPECT_EQ(handshakes[0].peer_common_name, identity.common_name);
    EXPECT_EQ(handshakes[0].peer_signature_nid, row.signature_nid);
    EXPECT_EQ(signatures, 1);
}

// TLS 1.2 lets a P-256 key sign a SHA-384 digest, longer than the key's
// order: ECDSA uses its leftmost 32 bytes, and so does the card, which takes
// no longer input. The server verifies the signature over the whole digest.
TEST(CardKeyTypesCut, AP256CardSignsTheLeftmostBytesOfASha384Digest)
{
    halv_test::SoftHsmToken soft;
    // The test module then refuses any input over 32 bytes, so an uncut SHA-384 digest of 48 bytes
    // would fail on the card.
    soft.card().set("sign_input_max", "32");
    halv_test::CardIdentity identity;
    identity.common_name = "Card User P256 SHA-384";
    identity.key = make_key("P-256");
    soft.add_identity(identity);
    std::string error;
    std::shared_ptr<SmartcardToken> token = open_smartcard_token(halv_test::SoftHsmToken::test_card_module_path(), error);
    ASSERT_TRUE(token) << error;
    ASSERT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);
    const auto certificates = token->certificates_with_keys();
    ASSERT_EQ(certificates.size(), 1u);
    const unsigned char* der = certificates[0].der.data();
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        d2i_X509(nullptr, &der, static_cast<long>(certificates[0].der.size())), X509_free);
    ASSERT_TRUE(certificate);

    const auto& pki = halv_test::test_pki();
    const auto server_identity = pki.identity(pki.leaf);
    ClientAuthTlsServer::Options options;
    options.chain_pem = server_identity.chain_pem;
    options.key_pem = server_identity.key_pem;
    options.client_cert = Cert::Required;
    options.acceptable_authorities = {pki.ca.cert.get()};
    options.trusted_ca = pki.ca.cert.get();
    // TLS 1.3 ties P-256 to SHA-256, so the pairing with SHA-384 can only be had with TLS 1.2.
    options.max_version = TLS1_2_VERSION;
    // This is the only signature algorithm the server offers, which leaves the client no way to
    // choose SHA-256, whose 32 bytes would need no cut.
    options.client_sigalgs = "ECDSA+SHA384";
    ClientAuthTlsServer server(options);

    SmartCardKey key;
    std::vector<unsigned int> inputs;
    const RsaSigningHandler card = card_signing_handler(token, certificates[0].id);
    key.set_rsa_signing_handler([&](const CardSignatureInput& input, unsigned char* signature, unsigned int* length) {
        // The length is noted before the card's handler runs, so the value shows that SmartCardKey
        // has already cut the digest: 48 bytes become 32 and the last 16 are dropped.
        inputs.push_back(input.length);
        return card(input, signature, length);
    });

    EXPECT_TRUE(handshake(server.port(), key, certificate.get()));
    const auto handshakes = server.wait_for_handshakes(1);
    EXPECT_TRUE(handshakes[0].ok) << "the server verified the card's signature";
    EXPECT_EQ(handshakes[0].peer_signature_nid, EVP_PKEY_EC);
    EXPECT_EQ(inputs, std::vector<unsigned int>{32}) << "the card was handed the digest's leftmost 32 bytes";
    const auto calls = soft.card().journal();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "C_Sign refused an input longer than it takes"), 0);
}

// Each row becomes a test of its own, named by the function at the end, for example
// SmartcardKeys/CardKeyTypes.TheCardSignsAHandshakeTheServerVerifies/Rsa12Asking. A new row needs
// the signature type that fits its key and version.
INSTANTIATE_TEST_SUITE_P(
    SmartcardKeys, CardKeyTypes,
    ::testing::Values(KeyRow{"Rsa12Asking", "RSA", TLS1_2_VERSION, Cert::Asked, NID_rsaEncryption},
                      KeyRow{"Rsa12Insisting", "RSA", TLS1_2_VERSION, Cert::Required, NID_rsaEncryption},
                      KeyRow{"Rsa13Asking", "RSA", TLS1_3_VERSION, Cert::Asked, NID_rsassaPss},
                      KeyRow{"Rsa13Insisting", "RSA", TLS1_3_VERSION, Cert::Required, NID_rsassaPss},
                      KeyRow{"P256Tls12Asking", "P-256", TLS1_2_VERSION, Cert::Asked, EVP_PKEY_EC},
                      KeyRow{"P256Tls12Insisting", "P-256", TLS1_2_VERSION, Cert::Required, EVP_PKEY_EC},
                      KeyRow{"P256Tls13Asking", "P-256", TLS1_3_VERSION, Cert::Asked, EVP_PKEY_EC},
                      KeyRow{"P256Tls13Insisting", "P-256", TLS1_3_VERSION, Cert::Required, EVP_PKEY_EC},
                      KeyRow{"P384Tls12Insisting", "P-384", TLS1_2_VERSION, Cert::Required, EVP_PKEY_EC},
                      KeyRow{"P384Tls13Asking", "P-384", TLS1_3_VERSION, Cert::Asked, EVP_PKEY_EC},
                      KeyRow{"P384Tls13Insisting", "P-384", TLS1_3_VERSION, Cert::Required, EVP_PKEY_EC}),
    [](const ::testing::TestParamInfo<KeyRow>& info) { return std::string(info.param.name); });

}  // namespace
