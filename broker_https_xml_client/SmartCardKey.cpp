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
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, 0,
                       "HttpsXmlClient::smart_card_init()");
    method_ = RSA_meth_dup(RSA_get_default_method());
    if (method_ == nullptr) {
        dump_sll_errors_to_log("RSA_meth_dup failed");
        return 0;
    }
    RSA_meth_set1_name(method_, "Halvane");
    RSA_meth_set0_app_data(method_, this);
    RSA_meth_set_sign(method_, &SmartCardKey::s_client_rsa_sign_cb);
    RSA_meth_set_priv_enc(method_, &refuse_private_operation);
    RSA_meth_set_priv_dec(method_, &refuse_private_operation);
    RSA_meth_set_flags(method_, RSA_meth_get_flags(method_) | RSA_METHOD_FLAG_NO_CHECK);

    RSA* rsa = RSA_new();
    if (rsa == nullptr) {
        dump_sll_errors_to_log("RSA_new failed");
        return 0;
    }
    RSA_set_method(rsa, method_);
    RSA_set_flags(rsa, kRsaExternalKeyFlags);

    key_ = EVP_PKEY_new();
    if (key_ == nullptr) {
        dump_sll_errors_to_log("EVP_PKEY_new failed");
        RSA_free(rsa);
        return 0;
    }
    rsa_ = rsa;
    if (EVP_PKEY_assign_RSA(key_, rsa) != 1) {
        dump_sll_errors_to_log("EVP_PKEY_assign_RSA failed");
        RSA_free(rsa);
        EVP_PKEY_free(key_);
        key_ = nullptr;
        rsa_ = nullptr;
        return 0;
    }
    return 1;
}

void SmartCardKey::smart_card_teardown()
{
    if (key_ != nullptr) {
        EVP_PKEY_free(key_);
        key_ = nullptr;
        rsa_ = nullptr;
    }
    if (method_ != nullptr) {
        RSA_meth_free(method_);
        method_ = nullptr;
    }
}

void SmartCardKey::set_rsa_signing_handler(const SigningHandler& handler)
{
    std::lock_guard<std::mutex> lock(handler_mutex_);
    handler_ = handler;
}

bool SmartCardKey::apply_to(ssl_st* ssl, x509_st* certificate)
{
    if (key_ == nullptr || ssl == nullptr || certificate == nullptr)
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
        RSA_set0_key(rsa_, n_copy, e_copy, nullptr) != 1) {
        BN_free(n_copy);
        BN_free(e_copy);
        dump_sll_errors_to_log("RSA_set0_key failed");
        return false;
    }

    const bool applied = SSL_use_certificate(ssl, certificate) == 1 &&
                         SSL_use_PrivateKey(ssl, key_) == 1 &&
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
        std::lock_guard<std::mutex> lock(handler_mutex_);
        handler = handler_;
    }
    if (!handler)
        return 0;
    const unsigned int room = *siglen;
    const int signed_ok = handler(m, m_length, sigret, siglen);
    return signed_ok != 0 && *siglen <= room ? 1 : 0;
}
