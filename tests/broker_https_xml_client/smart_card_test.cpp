/*
 * Runs SmartCardKey through TLS handshakes over loopback and checks the result at both ends. A
 * test builds a ClientAuthTlsServer from server_options, gives the key a signing handler and calls
 * connect_once, which applies key and certificate to a new SSL and connects. software_signer plays
 * the card and notes its calls in a vector the test owns, so what the card was asked can be
 * compared with what the server reports through wait_for_handshakes. The last two tests call
 * apply_to without making a connection.
 */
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
        // The issuer is the CA that server_options names as trusted_ca, so the server can verify
        // this certificate directly, without an intermediate.
        cert = halv_test::make_certificate(options, halv_test::make_rsa_key(),
                                           &halv_test::test_pki().ca);
    }
};

// Made on the first call and kept until the process ends, so the raw key and certificate pointers
// the tests take from it stay valid.
const CardIdentity& card()
{
    static const CardIdentity identity;
    return identity;
}

struct SignCall {
    CardSignatureInput::Scheme scheme;
    std::vector<unsigned char> digest;
    // The value of *signature_length on entry, which is the capacity offered and not the length of
    // the signature produced.
    unsigned int room = 0;
};

// The software card's signer, noting each input it is handed and the room
// left for the signature.
SmartCardKey::SigningHandler software_signer(std::vector<SignCall>& calls, EVP_PKEY* key = card().cert.key.get())
{
    const halv_test::CardSigner sign = halv_test::software_card_signer(key);
    // The vector is captured by reference and must outlive every signature made through this
    // handler; the signer itself is copied in.
    return [&calls, sign](const CardSignatureInput& input, unsigned char* signature,
                          unsigned int* signature_length) -> int {
        // Noted before signing, because the signer reports its result through the same
        // signature_length and the offered room would be lost.
        calls.push_back({input.scheme, std::vector<unsigned char>(input.data, input.data + input.length),
                         *signature_length});
        return sign(input, signature, signature_length);
    };
}

// version stays 0 unless the handshake succeeded, so a failed connection cannot be mistaken for a
// negotiated version.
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
    // The context keeps OpenSSL's default of not verifying the server, so the outcome turns on the
    // client's authentication and not on trust in the server's chain.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (key != nullptr && cert != nullptr) {
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(key->apply_to(ssl, cert));
    }
    // Under TLS 1.3 the client finishes before the server has checked the client's certificate and
    // signature. A true value here does not prove acceptance, so tests also look at the server's
    // own record.
    outcome.connected = SSL_connect(ssl) == 1;
    if (outcome.connected) {
        outcome.version = SSL_version(ssl);
        // Only after a successful handshake: OpenSSL does not allow SSL_shutdown on a connection
        // that met a fatal error.
        SSL_shutdown(ssl);
    }
    // The error queue belongs to the thread, so entries left by a failed handshake would otherwise
    // show up in the next connection's error handling.
    ERR_clear_error();
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
    close(fd);
    return outcome;
}

// The server presents the test leaf with its chain. The test CA serves twice: as the authority
// named in the certificate request and as the root that client certificates are verified against.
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

// Every key type a card holds, in both protocol versions, against a server
// that asks and one that insists: the server verifies the card's signature
// with the certificate and sees the scheme the version calls for.
struct KeyRow {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    // A function and not a key, so that building the table generates nothing; the key is made when
    // a row first runs.
    std::shared_ptr<EVP_PKEY> (*make_key)();
    // Caps the server only. The client offers up to TLS 1.3, so this is also the version the
    // handshake must settle on.
    int max_version;
    ClientAuthTlsServer::ClientCert mode;
    const char* server_sigalgs;  // what the server asks of the client; null: OpenSSL's list
    CardSignatureInput::Scheme scheme;
    int signature_nid;  // as the server saw it
    // RSA needs the modulus size, 256 bytes. ECDSA needs the longest DER form: for P-256 two
    // integers of 2 + 33 bytes and a 2-byte header, 72; for P-384 two of 2 + 49 and the header,
    // 104.
    unsigned int room;  // the room the card is given for the signature
};

// RSA generation is slow, so the RSA rows that run in one process share a single key.
std::shared_ptr<EVP_PKEY> rsa_key()
{
    static const std::shared_ptr<EVP_PKEY> key = halv_test::make_rsa_key();
    return key;
}
std::shared_ptr<EVP_PKEY> p256_key()
{
    static const std::shared_ptr<EVP_PKEY> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    return key;
}
std::shared_ptr<EVP_PKEY> p384_key()
{
    static const std::shared_ptr<EVP_PKEY> key(EVP_EC_gen("P-384"), EVP_PKEY_free);
    return key;
}

class EveryCardKey : public ::testing::TestWithParam<KeyRow> {};

TEST_P(EveryCardKey, SignsTheHandshakeTheServerVerifies)
{
    const KeyRow& row = GetParam();
    halv_test::CertOptions cert_options;
    // A name of its own for each row lets peer_common_name show that the server saw this very
    // certificate.
    cert_options.common_name = std::string("card user ") + row.name;
    // OpenSSL checks a peer's extended key usage against its role, so a client certificate
    // carrying the extension must list clientAuth.
    cert_options.extended_key_usage = "clientAuth";
    const auto identity = halv_test::make_certificate(cert_options, row.make_key(), &halv_test::test_pki().ca);
    ClientAuthTlsServer::Options options = server_options(row.mode);
    options.max_version = row.max_version;
    if (row.server_sigalgs != nullptr)
        options.client_sigalgs = row.server_sigalgs;
    ClientAuthTlsServer server(options);
    SmartCardKey key;
    ASSERT_TRUE(key.usable());
    EXPECT_EQ(SmartCardKey::refusal(identity.cert.get()), "");
    std::vector<SignCall> calls;
    // Signs with the row's key in place of the default card() key; a signature by any other key
    // would not match the certificate presented.
    key.set_rsa_signing_handler(software_signer(calls, identity.key.get()));

    const ClientOutcome outcome = connect_once(server.port(), &key, identity.cert.get());

    EXPECT_TRUE(outcome.connected);
    const auto handshakes = server.wait_for_handshakes(1);
    EXPECT_TRUE(handshakes[0].ok);
    EXPECT_EQ(handshakes[0].peer_common_name, cert_options.common_name);
    EXPECT_EQ(handshakes[0].version, row.max_version);
    EXPECT_EQ(handshakes[0].peer_signature_nid, row.signature_nid);
    // Fatal on a mismatch because the next lines index calls[0]. One handshake must ask the card
    // for exactly one signature.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].scheme, row.scheme);
    EXPECT_EQ(calls[0].room, row.room);
}

using Cert = ClientAuthTlsServer::ClientCert;
using Scheme = CardSignatureInput::Scheme;
// TLS 1.3 rules out PKCS#1 v1.5 for handshake signatures, so the RSA rows change from RsaPkcs1 to
// RsaRaw there: the PSS padding is applied before the card sees the block. ECDSA keeps one scheme
// in both versions.
INSTANTIATE_TEST_SUITE_P(
    SmartCardKey, EveryCardKey,
    ::testing::Values(
        // PKCS#1 v1.5 where TLS 1.2 allows it, which every RSA card signs.
        KeyRow{"Rsa12Asking", rsa_key, TLS1_2_VERSION, Cert::Asked, nullptr, Scheme::RsaPkcs1, NID_rsaEncryption, 256},
        KeyRow{"Rsa12Insisting", rsa_key, TLS1_2_VERSION, Cert::Required, nullptr, Scheme::RsaPkcs1, NID_rsaEncryption, 256},
        // A TLS 1.2 server that takes PSS alone.
        KeyRow{"Rsa12PssOnly", rsa_key, TLS1_2_VERSION, Cert::Required, "rsa_pss_rsae_sha256", Scheme::RsaRaw,
               NID_rsassaPss, 256},
        KeyRow{"Rsa13Asking", rsa_key, TLS1_3_VERSION, Cert::Asked, nullptr, Scheme::RsaRaw, NID_rsassaPss, 256},
        KeyRow{"Rsa13Insisting", rsa_key, TLS1_3_VERSION, Cert::Required, nullptr, Scheme::RsaRaw, NID_rsassaPss, 256},
        KeyRow{"P256Tls12", p256_key, TLS1_2_VERSION, Cert::Required, nullptr, Scheme::Ecdsa, EVP_PKEY_EC, 72},
        KeyRow{"P256Tls13Asking", p256_key, TLS1_3_VERSION, Cert::Asked, nullptr, Scheme::Ecdsa, EVP_PKEY_EC, 72},
        KeyRow{"P256Tls13", p256_key, TLS1_3_VERSION, Cert::Required, nullptr, Scheme::Ecdsa, EVP_PKEY_EC, 72},
        KeyRow{"P384Tls12", p384_key, TLS1_2_VERSION, Cert::Required, nullptr, Scheme::Ecdsa, EVP_PKEY_EC, 104},
        KeyRow{"P384Tls13", p384_key, TLS1_3_VERSION, Cert::Asked, nullptr, Scheme::Ecdsa, EVP_PKEY_EC, 104}),
    [](const ::testing::TestParamInfo<KeyRow>& info) { return std::string(info.param.name); });

// apply_to still succeeds without a handler, as connect_once expects, so the failure comes when
// the handshake needs the signature.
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
    // The comma expression counts the call and then returns 0, the handler's failure value. The
    // count of 1 below shows that a failure is not retried.
    key.set_rsa_signing_handler([&](const CardSignatureInput&, unsigned char*, unsigned int*) { return ++calls, 0; });
    EXPECT_FALSE(connect_once(server.port(), &key, card().cert.cert.get()).connected);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(server.wait_for_handshakes(1)[0].ok);
}

// Each connect_once uses a new SSL_CTX, so the second connection cannot resume the first session
// and has to ask for a signature again. One entry in each vector shows that the old handler is no
// longer called.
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

// With a null certificate connect_once skips apply_to, so the server's request is answered with no
// certificate, which a server that only asks accepts.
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
    std::vector<SignCall> calls;
    key.set_rsa_signing_handler(software_signer(calls));
    EXPECT_FALSE(key.apply_to(nullptr, card().cert.cert.get()));
    // Give the key its public half, as presenting a certificate does.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // Never connected; it only gives apply_to something to install the key on.
    SSL* ssl = SSL_new(ctx);
    ASSERT_TRUE(key.apply_to(ssl, card().cert.cert.get()));

    // Only the raw operation PSS needs reaches the card; a padded one or a
    // decryption would need the private exponent.
    const unsigned char block[256] = {1, 2, 3};
    unsigned char out[512];
    size_t length = sizeof out;
    EVP_PKEY_CTX* padded = EVP_PKEY_CTX_new(key.private_key(), nullptr);
    ASSERT_NE(padded, nullptr);
    // The chain passes whichever step refuses, be it init, padding or the signing itself; what
    // counts is that no signature comes out.
    EXPECT_FALSE(EVP_PKEY_sign_init(padded) == 1 && EVP_PKEY_CTX_set_rsa_padding(padded, RSA_PKCS1_PADDING) == 1 &&
                 EVP_PKEY_sign(padded, out, &length, block, 32) == 1);
    EVP_PKEY_CTX_free(padded);
    // The length is both input and output, so it is set back to the full buffer before the next
    // operation.
    length = sizeof out;
    EVP_PKEY_CTX* decrypt = EVP_PKEY_CTX_new(key.private_key(), nullptr);
    ASSERT_NE(decrypt, nullptr);
    EXPECT_FALSE(EVP_PKEY_decrypt_init(decrypt) == 1 && EVP_PKEY_CTX_set_rsa_padding(decrypt, RSA_NO_PADDING) == 1 &&
                 EVP_PKEY_decrypt(decrypt, out, &length, block, sizeof block) == 1);
    EVP_PKEY_CTX_free(decrypt);
    // Neither attempt may have reached the handler, even though one is set.
    EXPECT_TRUE(calls.empty());
    ERR_clear_error();
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

// Keys a card may hold that the client cannot sign a handshake with are
// named, and never presented.
TEST(SmartCardKey, KeysThatCannotSignHereAreRefusedByName)
{
    struct Row {
        const char* expected;
        std::shared_ptr<EVP_PKEY> key;
    };
    const Row rows[] = {
        {"EC secp521r1", std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-521"), EVP_PKEY_free)},
        {"ED25519", std::shared_ptr<EVP_PKEY>(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free)},
        {"RSA 1024", std::shared_ptr<EVP_PKEY>(EVP_RSA_gen(1024), EVP_PKEY_free)},
    };
    for (const Row& row : rows) {
        // Key, context and SSL are new for each row, so the null certificate checked below cannot
        // be owed to an earlier pass.
        SmartCardKey key;
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL* ssl = SSL_new(ctx);
        halv_test::CertOptions options;
        options.common_name = "odd key user";
        const auto cert = halv_test::make_certificate(options, row.key, &halv_test::test_pki().ca);
        EXPECT_EQ(SmartCardKey::refusal(cert.cert.get()), row.expected);
        EXPECT_FALSE(key.apply_to(ssl, cert.cert.get())) << row.expected;
        // A refusal must leave the SSL untouched, not with a certificate installed that has no
        // usable key.
        EXPECT_EQ(SSL_get_certificate(ssl), nullptr) << row.expected;
        ERR_clear_error();
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
}

} // namespace
