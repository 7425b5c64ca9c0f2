/*
 * Decides whether Windows trusts a certificate by building its chain and reading the chain's error
 * status. OpenSSL certificates are first turned into DER, then take the same path as certificates
 * that arrive encoded. Added certificates collect in a memory store that later verifications
 * search for missing links of the chain. Failures are logged here, and the caller learns only true
 * or false.
 */
#include "platform/windows/CertVerifierWin.h"

#include "broker_client_utils/broker_log.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <cstddef>

namespace {

// Serves both as the result of a failed verification and as the code logged with it.
const int kChainFailed = -500;

struct ChainProblem {
    DWORD flags;
    const char* text;
};

// In the order they are reported. An untrusted root is reported only when it
// is the chain's only problem, so it is handled apart.
const ChainProblem kChainProblems[] = {
    {CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED,
     "verify_certificate: Certificate or certificate chain has time-validity error"},
    {CERT_TRUST_IS_REVOKED, "verify_certificate: Certificate in chain has been revoked"},
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, "verify_certificate: Certificate in chain has invalid signature"},
    {CERT_TRUST_IS_CYCLIC, "verify_certificate: Certificate chain has a cycle"},
    {CERT_TRUST_IS_PARTIAL_CHAIN, "verify_certificate: Certificate chain is incomplete"},
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, "verify_certificate: A certificate in chain is not valid in its proposed usage"},
    {CERT_TRUST_REVOCATION_STATUS_UNKNOWN, "verify_certificate: The revocation status is unknown"},
    {CERT_TRUST_CTL_IS_NOT_TIME_VALID, "verify_certificate: A CTL used to create this chain was not time-valid"},
    {CERT_TRUST_CTL_IS_NOT_SIGNATURE_VALID,
     "verify_certificate: A CTL used to create this chain did not have a valid signature"},
    {CERT_TRUST_CTL_IS_NOT_VALID_FOR_USAGE,
     "verify_certificate: A CTL used to create this chain is not valid for this usage"},
};

void log_failure(const char* text)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, kChainFailed, "%s", text);
}

// The status is a set of bits, so one chain can log several lines. An untrusted root that is also
// expired logs only the time-validity line, because the first test wants an exact match. A bit
// found in neither place adds no line here.
void log_chain_problems(DWORD status)
{
    if (status == CERT_TRUST_IS_UNTRUSTED_ROOT)
        log_failure("verify_certificate: Certificate chain has an untrusted root");
    for (const ChainProblem& problem : kChainProblems)
        if (status & problem.flags)
            log_failure(problem.text);
}

// Null for input that is empty, too long for a DWORD or not decodable; otherwise the caller frees
// the context.
PCCERT_CONTEXT context_from(const unsigned char* der, size_t length)
{
    if (der == nullptr || length == 0 || length > MAXDWORD)
        return nullptr;
    return CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der, DWORD(length));
}

// The certificate's DER bytes, allocated by the TLS library; null when it
// cannot be encoded.
struct DerBytes {
    // The members' initialisers run before this body, so bytes is null here; that makes i2d_X509
    // allocate the buffer itself and leave bytes at its start.
    explicit DerBytes(X509* cert) { length = cert != nullptr ? i2d_X509(cert, &bytes) : -1; }
    ~DerBytes() { OPENSSL_free(bytes); }
    // A copy would free the same buffer a second time.
    DerBytes(const DerBytes&) = delete;
    DerBytes& operator=(const DerBytes&) = delete;
    // i2d_X509 reports failure with a length of zero or less.
    bool ok() const { return length > 0 && bytes != nullptr; }

    unsigned char* bytes = nullptr;
    int length = -1;
};

} // namespace

CertVerifierWin::~CertVerifierWin()
{
    if (m_store != nullptr)
        CertCloseStore(m_store, 0);
}

// The store is made when the first certificate is added and then kept until destruction.
bool CertVerifierWin::openStore()
{
    if (m_store == nullptr)
        m_store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    return m_store != nullptr;
}

bool CertVerifierWin::addEncodedCertificate(const unsigned char* der, size_t length)
{
    if (der == nullptr || length == 0 || length > MAXDWORD || !openStore())
        return false;
    // The store keeps its own copy, so the caller may free der afterwards. Adding a certificate it
    // already holds succeeds and leaves the held one in place.
    return CertAddEncodedCertificateToStore(m_store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der, DWORD(length),
                                            CERT_STORE_ADD_USE_EXISTING, nullptr) != FALSE;
}

bool CertVerifierWin::addCertificate(X509* cert)
{
    const DerBytes der(cert);
    return der.ok() && addEncodedCertificate(der.bytes, size_t(der.length));
}

bool CertVerifierWin::verifyCertificate(X509* cert)
{
    const DerBytes der(cert);
    return der.ok() && verifyEncodedCertificate(der.bytes, size_t(der.length));
}

bool CertVerifierWin::verifyEncodedCertificate(const unsigned char* der, size_t length)
{
    PCCERT_CONTEXT cert = context_from(der, length);
    if (cert == nullptr)
        return false;
    const bool verified = verify_certificate(cert) == 0;
    CertFreeCertificateContext(cert);
    return verified;
}

// Returns 0 for a valid chain and kChainFailed otherwise, including when no chain could be built.
int CertVerifierWin::verify_certificate(PCCERT_CONTEXT cert)
{
    char name[256] = "";
    // The returned length counts the terminating null, so 1 means an empty name.
    if (CertGetNameStringA(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, sizeof name) <= 1)
        lstrcpynA(name, "unknown", sizeof name);

    // The size without the exclusive-root fields, which every system version
    // accepts; the full size of newer headers is refused by older engines.
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveRoot);
    HCERTCHAINENGINE engine = nullptr;
    if (!CertCreateCertificateChainEngine(&config, &engine)) {
        log_failure("verify_certificate: Failed to create windows certificate chain engine!");
        return kChainFailed;
    }
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // Success here means only that a chain was built; whether it is trusted stands in its status.
    // m_store, null until a certificate is added, offers extra certificates to build with but does
    // not make them trusted roots. The null time stands for now.
    if (!CertGetCertificateChain(engine, cert, nullptr, m_store, &parameters, 0, nullptr, &chain)) {
        log_failure("verify_certificate: Failed to get certificate chain!");
        CertFreeCertificateChainEngine(engine);
        return kChainFailed;
    }
    // Taken out before the chain that holds it is freed.
    const DWORD status = chain->TrustStatus.dwErrorStatus;
    CertFreeCertificateChain(chain);
    CertFreeCertificateChainEngine(engine);

    if (status == CERT_TRUST_NO_ERROR) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK,
                           "verify_certificate: Certificate chain is valid, \"%s\" certificate is verified", name);
        return 0;
    }
    log_chain_problems(status);
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, kChainFailed,
                       "verify_certificate: Certificate \"%s\" fails verification", name);
    return kChainFailed;
}
