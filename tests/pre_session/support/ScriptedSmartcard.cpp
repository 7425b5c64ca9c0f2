/*
 * Plays a smartcard from a script and keeps the PINs and key ids it was given. The card's methods
 * here share one mutex, since the sign-in calls from worker threads while the test scripts the
 * card or reads its records. The free functions below use OpenSSL to build the DER certificates
 * and authority names that the card and the scripted broker present.
 */
#include "tests/pre_session/support/ScriptedSmartcard.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

SmartcardTokenInfo ScriptedSmartcard::info()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info;
}

SmartcardLoginResult ScriptedSmartcard::login(const SecretString& pin)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pins.emplace_back(pin.view());
    // The PIN is recorded before this, so refused logins are kept as well. With no step left the
    // card unlocks and its info stays as it was; a scripted step also replaces the info that the
    // next info() returns.
    if (m_logins.empty())
        return SmartcardLoginResult::Unlocked;
    LoginStep step = m_logins.front();
    m_logins.pop_front();
    m_info = step.info_after;
    return step.result;
}

std::vector<SmartcardCertificate> ScriptedSmartcard::certificates_with_keys()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_certificates;
}

bool ScriptedSmartcard::sign(const std::vector<unsigned char>& key_id, SmartcardSignature, const unsigned char*,
                             unsigned int, unsigned char* signature, unsigned int* signature_length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signing_keys.push_back(key_id);
    // The length holds the buffer's room on entry and the bytes written on return. The key id is
    // recorded even when the room is too small.
    if (*signature_length < 1)
        return false;
    signature[0] = 0x5a;
    *signature_length = 1;
    return true;
}

void ScriptedSmartcard::answer_logins(std::vector<LoginStep> steps)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces steps left over from an earlier script instead of adding to them.
    m_logins.assign(steps.begin(), steps.end());
}

void ScriptedSmartcard::set_info(const SmartcardTokenInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info = info;
}

void ScriptedSmartcard::add_certificate(const std::string& subject, const std::string& issuer, unsigned char id,
                                        EVP_PKEY* key)
{
    SmartcardCertificate certificate;
    certificate.id = {id};
    certificate.der = scripted_certificate_der(issuer, key);
    certificate.subject = subject;
    certificate.issuer = issuer;
    certificate.valid_until = "2031-01-01 00:00 UTC";
    // Locked only now, so building and signing the certificate does not hold up other threads
    // using the card.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_certificates.push_back(certificate);
}

std::vector<std::string> ScriptedSmartcard::pins_offered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pins;
}

std::vector<std::vector<unsigned char>> ScriptedSmartcard::signing_keys() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signing_keys;
}

namespace {

EVP_PKEY* scripted_key()
{
    // Made on the first call and shared from then on, because generating an RSA key is slow.
    // Initialising a function's static is thread-safe.
    static EVP_PKEY* key = EVP_RSA_gen(2048);
    return key;
}

}  // namespace

std::vector<unsigned char> scripted_certificate_der(const std::string& issuer_cn, EVP_PKEY* own_key)
{
    {
        EVP_PKEY* key = own_key ? own_key : scripted_key();
        X509* certificate = X509_new();
        // X.509 versions count from zero, so 2 means version 3.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        // Offsets are seconds from now: valid at once and for one hour.
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Card User"), -1,
                                   -1, 0);
        X509_NAME* issuer = X509_NAME_new();
        X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(issuer_cn.c_str()), -1, -1, 0);
        // The certificate takes a copy, so the name built here is freed next. The subject name
        // above belongs to the certificate and is not freed.
        X509_set_issuer_name(certificate, issuer);
        X509_NAME_free(issuer);
        // Signing comes last because the signature covers the fields set above.
        X509_sign(certificate, key, EVP_sha256());
        unsigned char* out = nullptr;
        // With a null pointer OpenSSL allocates the buffer, which is then released by
        // OPENSSL_free. A negative length gives an empty vector.
        const int length = i2d_X509(certificate, &out);
        std::vector<unsigned char> bytes(out, out + (length > 0 ? length : 0));
        OPENSSL_free(out);
        X509_free(certificate);
        return bytes;
    }
}

std::string scripted_authority_name(const std::string& common_name)
{
    X509_NAME* name = X509_NAME_new();
    // Built with the same arguments as the issuer in scripted_certificate_der, so one common name
    // gives the same DER bytes in both.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    unsigned char* out = nullptr;
    const int length = i2d_X509_NAME(name, &out);
    std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(length > 0 ? length : 0));
    OPENSSL_free(out);
    X509_NAME_free(name);
    return der;
}
