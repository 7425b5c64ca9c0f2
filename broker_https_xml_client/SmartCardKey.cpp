// The RSA_METHOD interface is the one way OpenSSL lets an application sign
// with a key it does not hold; it is deprecated in OpenSSL 3 but supported.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "broker_https_xml_client/SmartCardKey.h"

#include "broker_client_utils/broker_log.h"
#include "broker_client_utils/text_utils.h"
#include "common/event/include/halv_types.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// External key, and signing and verifying through the method's own operations.
const int kRsaExternalKeyFlags = RSA_FLAG_EXT_PKEY | 0x0040;

// PKCS#1 v1.5 only, the strongest digests first.
const char kCardSignatureAlgorithms[] = "RSA+SHA256:RSA+SHA384:RSA+SHA512:RSA+SHA1";

// The card key has no private exponent: every raw private operation fails
// cleanly instead of reading key material that is not there.
int refuse_private_operation(int, const unsigned char*, unsigned char*, RSA*, int)
{
    RSAerr(0, RSA_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
    return -1;
}

} // namespace

SmartCardKey::SmartCardKey()
{
    smart_card_init();
}

SmartCardKey::~SmartCardKey()
{
    smart_card_teardown();
}

int SmartCardKey::smart_card_init()
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, HALV_OK,
                       "HttpsXmlClient::smart_card_init()");
    m_method = RSA_meth_dup(RSA_get_default_method());
    if (m_method == nullptr) {
        dump_sll_errors_to_log("RSA_meth_dup failed");
        return 0;
    }
    RSA_meth_set1_name(m_method, "Halvane");
    RSA_meth_set0_app_data(m_method, this);
    RSA_meth_set_sign(m_method, &SmartCardKey::s_client_rsa_sign_cb);
    RSA_meth_set_priv_enc(m_method, &refuse_private_operation);
    RSA_meth_set_priv_dec(m_method, &refuse_private_operation);
    RSA_meth_set_flags(m_method, RSA_meth_get_flags(m_method) | RSA_METHOD_FLAG_NO_CHECK);

    RSA* rsa = RSA_new();
    if (rsa == nullptr) {
        dump_sll_errors_to_log("RSA_new failed");
        return 0;
    }
    RSA_set_method(rsa, m_method);
    RSA_set_flags(rsa, kRsaExternalKeyFlags);

    m_key = EVP_PKEY_new();
    if (m_key == nullptr) {
        dump_sll_errors_to_log("EVP_PKEY_new failed");
        RSA_free(rsa);
        return 0;
    }
    m_rsa = rsa;
    if (EVP_PKEY_assign_RSA(m_key, rsa) != 1) {
        dump_sll_errors_to_log("EVP_PKEY_assign_RSA failed");
        RSA_free(rsa);
        EVP_PKEY_free(m_key);
        m_key = nullptr;
        m_rsa = nullptr;
        return 0;
    }
    return 1;
}

void SmartCardKey::smart_card_teardown()
{
    if (m_key != nullptr) {
        EVP_PKEY_free(m_key);
        m_key = nullptr;
        m_rsa = nullptr;
    }
    if (m_method != nullptr) {
        RSA_meth_free(m_method);
        m_method = nullptr;
    }
}

void SmartCardKey::set_rsa_signing_handler(const SigningHandler& handler)
{
    std::lock_guard<std::mutex> lock(m_handler_mutex);
    m_handler = handler;
}

bool SmartCardKey::apply_to(ssl_st* ssl, x509_st* certificate)
{
    if (m_key == nullptr || ssl == nullptr || certificate == nullptr)
        return false;

    const RSA* public_key = EVP_PKEY_get0_RSA(X509_get0_pubkey(certificate));
    if (public_key == nullptr) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE,
                           "%s: client certificate has no RSA key", "SmartCardKey::apply_to");
        return false;
    }
    const BIGNUM* n = nullptr;
    const BIGNUM* e = nullptr;
    RSA_get0_key(public_key, &n, &e, nullptr);
    BIGNUM* n_copy = BN_dup(n);
    BIGNUM* e_copy = BN_dup(e);
    if (n_copy == nullptr || e_copy == nullptr ||
        RSA_set0_key(m_rsa, n_copy, e_copy, nullptr) != 1) {
        BN_free(n_copy);
        BN_free(e_copy);
        dump_sll_errors_to_log("RSA_set0_key failed");
        return false;
    }

    const bool applied = SSL_use_certificate(ssl, certificate) == 1 &&
                         SSL_use_PrivateKey(ssl, m_key) == 1 &&
                         SSL_set_max_proto_version(ssl, TLS1_2_VERSION) == 1 &&
                         SSL_set1_client_sigalgs_list(ssl, kCardSignatureAlgorithms) == 1;
    if (!applied)
        dump_sll_errors_to_log("Setting the client certificate failed");
    return applied;
}

int SmartCardKey::s_client_rsa_sign_cb(int, const unsigned char* m, unsigned int m_length,
                                       unsigned char* sigret, unsigned int* siglen,
                                       const RSA* rsa)
{
    auto* self = static_cast<SmartCardKey*>(RSA_meth_get0_app_data(RSA_get_method(rsa)));
    if (self == nullptr || siglen == nullptr)
        return 0;
    // OpenSSL gives a buffer of the key's size; the handler learns the room.
    *siglen = static_cast<unsigned int>(RSA_size(rsa));
    return self->sign(m, m_length, sigret, siglen);
}

int SmartCardKey::sign(const unsigned char* m, unsigned int m_length, unsigned char* sigret,
                       unsigned int* siglen)
{
    SigningHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_handler_mutex);
        handler = m_handler;
    }
    if (!handler)
        return 0;
    const unsigned int room = *siglen;
    const int signed_ok = handler(m, m_length, sigret, siglen);
    return signed_ok != 0 && *siglen <= room ? 1 : 0;
}
