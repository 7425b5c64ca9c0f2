// The key methods of OpenSSL (RSA_METHOD, EC_KEY_METHOD) are how this key
// signs on the card, rather than a provider: OpenSSL 3.0, as Debian 12 ships
// it, routes every operation of a key whose method is not its own ("foreign")
// through that method, in TLS 1.2 and 1.3 alike, whatever providers are
// loaded. A provider's key is signed by the provider that fetches the
// signature first, which in 3.0 is the default one unless a property query
// steers the whole SSL_CTX; and a provider needs its own key management for
// both key types. The methods are deprecated in 3.0 but supported.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "broker_https_xml_client/SmartCardKey.h"

#include <algorithm>
#include <memory>

#include "broker_client_utils/broker_log.h"
#include "broker_client_utils/text_utils.h"
#include "common/event/include/halv_types.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// External key, and signing and verifying through the method's own operations.
const int kRsaExternalKeyFlags = RSA_FLAG_EXT_PKEY | 0x0040;

// PKCS#1 v1.5 first, which every RSA card signs; PSS where TLS 1.3 or the
// server allows nothing else (the card then signs raw RSA).
const char kRsaSignatureAlgorithms[] =
    "RSA+SHA256:RSA+SHA384:RSA+SHA512:rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:rsa_pss_rsae_sha512:RSA+SHA1";
// In TLS 1.3 OpenSSL keeps to the one named for the key's curve.
const char kEcdsaSignatureAlgorithms[] = "ECDSA+SHA256:ECDSA+SHA384:ECDSA+SHA512";

// Where an EC key keeps the object whose handler signs for it (an
// EC_KEY_METHOD, unlike an RSA_METHOD, has no data of its own).
int ec_key_owner_index()
{
    static const int index = EC_KEY_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

bool curve_signs_on_cards(int nid)
{
    return nid == NID_X9_62_prime256v1 || nid == NID_secp384r1;
}

std::string describe_key(EVP_PKEY* key)
{
    const char* type = EVP_PKEY_get0_type_name(key);
    std::string text = type ? type : "unknown";
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_EC) {
        char curve[64] = {};
        size_t length = 0;
        if (EVP_PKEY_get_group_name(key, curve, sizeof curve, &length) == 1)
            text += std::string(" ") + curve;
    } else if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        text += " " + std::to_string(EVP_PKEY_get_bits(key));
    }
    return text;
}

// Whether OpenSSL's own rules (its security level among them) let a client
// present `certificate` at all.
bool openssl_allows(X509* certificate)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    const bool allowed = context && SSL_CTX_use_certificate(context.get(), certificate) == 1;
    ERR_clear_error();
    return allowed;
}

}  // namespace

// OpenSSL's entry points into the key; each finds its SmartCardKey and hands
// the bytes to its handler.
struct SmartCardKeyCallbacks {
    static SmartCardKey* owner(const RSA* rsa)
    {
        return static_cast<SmartCardKey*>(RSA_meth_get0_app_data(RSA_get_method(rsa)));
    }

    // PKCS#1 v1.5: OpenSSL hands over the digest (`type` names its hash).
    static int rsa_sign(int, const unsigned char* m, unsigned int m_length, unsigned char* sigret,
                        unsigned int* siglen, const RSA* rsa)
    {
        SmartCardKey* self = owner(rsa);
        if (self == nullptr || siglen == nullptr)
            return 0;
        // OpenSSL gives a buffer of the key's size; the handler learns the room.
        *siglen = static_cast<unsigned int>(RSA_size(rsa));
        const CardSignatureInput input{CardSignatureInput::Scheme::RsaPkcs1, m, m_length};
        return self->sign(input, sigret, siglen);
    }

    // PSS: OpenSSL pads the digest itself and asks for the raw operation on
    // a block of the key's size. Any other private operation would need key
    // material that is not here: it fails cleanly.
    static int rsa_private_encrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding)
    {
        SmartCardKey* self = owner(rsa);
        if (self == nullptr || padding != RSA_NO_PADDING || flen != RSA_size(rsa)) {
            RSAerr(0, RSA_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            return -1;
        }
        unsigned int length = static_cast<unsigned int>(RSA_size(rsa));
        const CardSignatureInput input{CardSignatureInput::Scheme::RsaRaw, from, static_cast<unsigned int>(flen)};
        if (self->sign(input, to, &length) != 1 || length != static_cast<unsigned int>(RSA_size(rsa)))
            return -1;
        return static_cast<int>(length);
    }

    static int refuse_rsa(int, const unsigned char*, unsigned char*, RSA*, int)
    {
        RSAerr(0, RSA_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -1;
    }

    static int ec_sign(int, const unsigned char* digest, int digest_length, unsigned char* sig, unsigned int* siglen,
                       const BIGNUM*, const BIGNUM*, EC_KEY* ec)
    {
        auto* self = static_cast<SmartCardKey*>(EC_KEY_get_ex_data(ec, ec_key_owner_index()));
        const EC_GROUP* group = EC_KEY_get0_group(ec);
        if (self == nullptr || siglen == nullptr || group == nullptr || digest_length < 0)
            return 0;
        // ECDSA uses as many leftmost bytes of the digest as the order has
        // (a card's CKM_ECDSA may refuse a longer input): P-256 signing a
        // SHA-384 digest in TLS 1.2.
        const int order_bytes = (EC_GROUP_order_bits(group) + 7) / 8;
        const CardSignatureInput input{CardSignatureInput::Scheme::Ecdsa, digest,
                                       static_cast<unsigned int>(std::min(digest_length, order_bytes))};
        *siglen = static_cast<unsigned int>(ECDSA_size(ec));
        return self->sign(input, sig, siglen);
    }

    static ECDSA_SIG* ec_sign_sig(const unsigned char* digest, int digest_length, const BIGNUM*, const BIGNUM*,
                                  EC_KEY* ec)
    {
        std::vector<unsigned char> der(static_cast<size_t>(std::max(ECDSA_size(ec), 0)));
        unsigned int length = static_cast<unsigned int>(der.size());
        if (der.empty() || ec_sign(0, digest, digest_length, der.data(), &length, nullptr, nullptr, ec) != 1)
            return nullptr;
        const unsigned char* in = der.data();
        return d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(length));
    }

    static int refuse_ec_setup(EC_KEY*, BN_CTX*, BIGNUM**, BIGNUM**)
    {
        ECerr(0, EC_R_OPERATION_NOT_SUPPORTED);
        return 0;
    }

    static int refuse_ec_derive(unsigned char**, size_t*, const EC_POINT*, const EC_KEY*)
    {
        ECerr(0, EC_R_OPERATION_NOT_SUPPORTED);
        return 0;
    }
};

SmartCardKey::SmartCardKey()
{
    build_methods();
}

SmartCardKey::~SmartCardKey()
{
    EVP_PKEY_free(m_key);
    if (m_rsa_method != nullptr)
        RSA_meth_free(m_rsa_method);
    if (m_ec_method != nullptr)
        EC_KEY_METHOD_free(m_ec_method);
}

bool SmartCardKey::build_methods()
{
    m_rsa_method = RSA_meth_dup(RSA_get_default_method());
    if (m_rsa_method == nullptr) {
        dump_sll_errors_to_log("RSA_meth_dup failed");
        return false;
    }
    RSA_meth_set1_name(m_rsa_method, "Halvane");
    RSA_meth_set0_app_data(m_rsa_method, this);
    RSA_meth_set_sign(m_rsa_method, &SmartCardKeyCallbacks::rsa_sign);
    RSA_meth_set_priv_enc(m_rsa_method, &SmartCardKeyCallbacks::rsa_private_encrypt);
    RSA_meth_set_priv_dec(m_rsa_method, &SmartCardKeyCallbacks::refuse_rsa);
    RSA_meth_set_flags(m_rsa_method, RSA_meth_get_flags(m_rsa_method) | RSA_METHOD_FLAG_NO_CHECK);

    m_ec_method = EC_KEY_METHOD_new(EC_KEY_get_default_method());
    if (m_ec_method == nullptr) {
        dump_sll_errors_to_log("EC_KEY_METHOD_new failed");
        return false;
    }
    EC_KEY_METHOD_set_sign(m_ec_method, &SmartCardKeyCallbacks::ec_sign, &SmartCardKeyCallbacks::refuse_ec_setup,
                           &SmartCardKeyCallbacks::ec_sign_sig);
    EC_KEY_METHOD_set_compute_key(m_ec_method, &SmartCardKeyCallbacks::refuse_ec_derive);
    return true;
}

void SmartCardKey::set_rsa_signing_handler(const SigningHandler& handler)
{
    std::lock_guard<std::mutex> lock(m_handler_mutex);
    m_handler = handler;
}

std::string SmartCardKey::refusal(x509_st* certificate)
{
    EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
    if (key == nullptr)
        return "no public key";
    bool signs = false;
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        signs = true;
        break;
    case EVP_PKEY_EC: {
        const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key);
        const EC_GROUP* group = ec ? EC_KEY_get0_group(ec) : nullptr;
        signs = group != nullptr && curve_signs_on_cards(EC_GROUP_get_curve_name(group));
        break;
    }
    default:
        break;
    }
    if (signs && openssl_allows(certificate))
        return std::string();
    return describe_key(key);
}

// A key with the certificate's public half, which OpenSSL needs to size
// signatures and to match the certificate; every private operation goes to
// this object's methods.
EVP_PKEY* SmartCardKey::delegating_key(EVP_PKEY* public_key)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_new(), EVP_PKEY_free);
    if (!key)
        return nullptr;
    if (EVP_PKEY_get_base_id(public_key) == EVP_PKEY_RSA) {
        const RSA* source = EVP_PKEY_get0_RSA(public_key);
        const BIGNUM* n = nullptr;
        const BIGNUM* e = nullptr;
        RSA_get0_key(source, &n, &e, nullptr);
        RSA* rsa = RSA_new();
        BIGNUM* n_copy = BN_dup(n);
        BIGNUM* e_copy = BN_dup(e);
        if (rsa == nullptr || n_copy == nullptr || e_copy == nullptr || RSA_set_method(rsa, m_rsa_method) != 1 ||
            RSA_set0_key(rsa, n_copy, e_copy, nullptr) != 1) {
            BN_free(n_copy);
            BN_free(e_copy);
            RSA_free(rsa);
            return nullptr;
        }
        RSA_set_flags(rsa, kRsaExternalKeyFlags);
        if (EVP_PKEY_assign_RSA(key.get(), rsa) != 1) {
            RSA_free(rsa);
            return nullptr;
        }
        return key.release();
    }
    const EC_KEY* source = EVP_PKEY_get0_EC_KEY(public_key);
    if (source == nullptr)
        return nullptr;
    EC_KEY* ec = EC_KEY_new();
    if (ec == nullptr || EC_KEY_set_method(ec, m_ec_method) != 1 ||
        EC_KEY_set_group(ec, EC_KEY_get0_group(source)) != 1 ||
        EC_KEY_set_public_key(ec, EC_KEY_get0_public_key(source)) != 1 ||
        EC_KEY_set_ex_data(ec, ec_key_owner_index(), this) != 1 || EVP_PKEY_assign_EC_KEY(key.get(), ec) != 1) {
        EC_KEY_free(ec);
        return nullptr;
    }
    return key.release();
}

bool SmartCardKey::prepare(ssl_st* ssl, x509_st* certificate)
{
    if (!usable() || ssl == nullptr || certificate == nullptr)
        return false;
    const std::string refused = refusal(certificate);
    if (!refused.empty()) {
        broker_category_log(eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE,
            "SmartCardKey: the client certificate %s has a key that cannot sign here (%s)",
            GetX509SubjectName(certificate).c_str(), refused.c_str());
        return false;
    }
    const bool rsa = EVP_PKEY_get_base_id(X509_get0_pubkey(certificate)) == EVP_PKEY_RSA;
    if (SSL_set1_client_sigalgs_list(ssl, rsa ? kRsaSignatureAlgorithms : kEcdsaSignatureAlgorithms) != 1) {
        dump_sll_errors_to_log("Setting the card's signature schemes failed");
        return false;
    }
    // The order of the list above wins over the server's, so that TLS 1.2
    // signs PKCS#1 v1.5 wherever the server allows it. On a client the
    // option decides nothing else.
    SSL_set_options(ssl, SSL_OP_CIPHER_SERVER_PREFERENCE);
    return true;
}

bool SmartCardKey::present(ssl_st* ssl, x509_st* certificate)
{
    if (!usable() || ssl == nullptr || certificate == nullptr)
        return false;
    EVP_PKEY* key = delegating_key(X509_get0_pubkey(certificate));
    if (key == nullptr) {
        dump_sll_errors_to_log("Making the card's key failed");
        return false;
    }
    EVP_PKEY_free(m_key);
    m_key = key;
    const bool applied = SSL_use_certificate(ssl, certificate) == 1 && SSL_use_PrivateKey(ssl, key) == 1;
    if (!applied)
        dump_sll_errors_to_log("Setting the client certificate failed");
    return applied;
}

int SmartCardKey::sign(const CardSignatureInput& input, unsigned char* signature, unsigned int* length)
{
    SigningHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_handler_mutex);
        handler = m_handler;
    }
    if (!handler)
        return 0;
    ++m_signatures;
    const unsigned int room = *length;
    const int signed_ok = handler(input, signature, length);
    return signed_ok != 0 && *length <= room ? 1 : 0;
}
