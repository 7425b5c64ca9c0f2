/*
 * Decides, call by call, whether a TLS handshake may go on. After start sets the mode and host,
 * verify weighs OpenSSL's verdict, the platform verifier's and the host name, compares the leaf
 * with the stored certificates, and has decide turn the outcome into an answer for the mode. Marks
 * such as m_unverifiable and m_expired carry over between calls, so a later call is judged by what
 * earlier ones found.
 */
#include "broker_https_xml_client/server_cert_verification.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include "broker_client_utils/broker_log.h"

const char* const ServerCertVerification::kHostMismatchText = "the host name on the certificate is invalid or does not match.";
const char* const ServerCertVerification::kDiffersText =
    "the certificate is unverifiable and differs from the earlier unverifiable certificate.";

namespace {

bool is_ip_address(std::string const& host)
{
    // Sixteen bytes hold an IPv6 address, the larger of the two forms written here.
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool is_validity_error(int code)
{
    return code == X509_V_ERR_CERT_NOT_YET_VALID || code == X509_V_ERR_CERT_HAS_EXPIRED;
}

bool is_chain_error(int code)
{
    return code == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || code == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
           code == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || code == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE;
}

}  // namespace

// platform_verifier may be null and is then skipped; store is used untested at the leaf, so it
// must be set.
ServerCertVerification::ServerCertVerification(std::shared_ptr<Security::certificate_store> store,
                                               std::shared_ptr<ICertVerifier> platform_verifier)
    : m_store(std::move(store)), m_platform(std::move(platform_verifier))
{
}

// Must run before the handshake's first verify call, as the marks are otherwise left from the
// previous one.
void ServerCertVerification::start(Security::Modes mode, std::string const& host)
{
    m_mode = mode;
    m_host = host;
    m_accepted = true;
    m_verified = true;
    m_warning = false;
    m_unverifiable = false;
    m_expired = false;
    m_every_call_passed = true;
    m_problem.clear();
    m_store_problem.clear();
    m_cert_info = Security::X509CertInfo();
}

bool ServerCertVerification::host_matches(x509_st* cert, int depth) const
{
    // Only the leaf has to name the server; issuers pass.
    if (depth > 0)
        return true;
    if (is_ip_address(m_host))
        return X509_check_ip_asc(cert, m_host.c_str(), 0) == 1;
    return X509_check_host(cert, m_host.c_str(), m_host.size(), 0, nullptr) == 1;
}

bool ServerCertVerification::verify(bool preverified, x509_store_ctx_st* ctx)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, HALV_OK,
                       "HttpsXmlClient::verify_server( preverified=%s ), security_mode == %d",
                       preverified ? "TRUE" : "FALSE", static_cast<int>(m_mode));
    if (m_mode == Security::MODE_NO_VERIFY) {
        m_accepted = true;
        return true;
    }
    X509* cert = X509_STORE_CTX_get_current_cert(ctx);
    const int depth = X509_STORE_CTX_get_error_depth(ctx);
    const bool host_ok = cert != nullptr && host_matches(cert, depth);
    bool host_passed = host_ok;
    bool leaf_host_mismatch = false;
    bool ok = false;
    bool warnable = false;

    // The platform verifier is asked only about what OpenSSL rejected, and its approval does not
    // waive the host name check.
    if (preverified) {
        ok = true;
    } else if (m_platform && cert && m_platform->verifyCertificate(cert)) {
        ok = true;
    } else {
        const int code = X509_STORE_CTX_get_error(ctx);
        if (code == X509_V_ERR_UNABLE_TO_GET_CRL)
            return true;  // nothing loads CRLs; revocation is checked where the system provides them
        if (is_validity_error(code)) {
            // Expired and unverifiable together are too much for a warning, whichever comes first:
            // after a self-signed leaf set m_unverifiable, its expiry gives warnable = false, and
            // MODE_WARN refuses.
            warnable = !m_unverifiable;
            m_expired = true;
        } else if (is_chain_error(code) && depth == 0 && cert && Security::self_issued_cert(cert)) {
            warnable = !m_expired;
            m_unverifiable = true;
            // The user may accept an unverifiable certificate, but only knowing
            // whether it names the host at all.
            leaf_host_mismatch = !host_ok;
            if (!m_expired)
                host_passed = true;
        }
        m_problem = X509_verify_cert_error_string(code);
    }
    // The leaf's chain error was already judged in an earlier call, so a name mismatch does not
    // fail this one; it is carried on to the problem text instead.
    if (m_unverifiable && ok && depth == 0) {
        leaf_host_mismatch = leaf_host_mismatch || !host_ok;
        host_passed = true;
    }

    bool result = false;
    if (ok && host_passed) {
        result = true;
        if (m_platform && cert)
            m_platform->addCertificate(cert);
    } else if (ok) {
        m_problem = kHostMismatchText;
    }

    const int comparison = depth == 0 && cert ? check_store_at_leaf(cert, result, leaf_host_mismatch) : 0;
    // Runs after the store check, which may replace m_problem; the search keeps the mismatch text
    // from appearing twice.
    if (leaf_host_mismatch && m_problem.find(kHostMismatchText) == std::string::npos)
        m_problem += std::string(m_problem.empty() ? "" : "; ") + kHostMismatchText;

    const bool decision = decide(depth, comparison, warnable, result);
    m_accepted = decision;
    m_verified = result;
    // Stays false for the rest of the handshake, so a later passing call cannot make verified()
    // true again.
    if (!result)
        m_every_call_passed = false;
    if ((!decision || warnable) && cert)
        m_cert_info.load_from_cert(cert);
    return decision;
}

int ServerCertVerification::check_store_at_leaf(x509_st* cert, bool result, bool /*leaf_host_mismatch*/)
{
    const bool loaded = m_store->load();
    const int comparison = m_store->check_certificate(m_host, cert);
    // An unverifiable certificate that differs from an accepted one matches neither of the first
    // two cases and is recorded only if this call passed.
    bool record = false;
    if (m_unverifiable && comparison == Security::certificate_store::CERT_DIFFERS_FROM_UNACCEPTED) {
        m_problem = kDiffersText;
        record = true;
    } else if (m_unverifiable && comparison == Security::certificate_store::CERT_UNKNOWN_HOST) {
        record = true;
    } else if (result) {
        record = true;
    }
    // The file is rewritten (and synced) only when it gains a host or could
    // not be read; a certificate it already knows leaves it as it is.
    if (record && (m_store->add_certificate(m_host, cert, result) || !loaded) && !m_store->store())
        m_store_problem = m_store->get_cert_store_pathname();
    return comparison;
}

bool ServerCertVerification::decide(int depth, int comparison, bool warnable, bool result)
{
    switch (m_mode) {
    case Security::MODE_PERMISSIVE:
        return true;
    case Security::MODE_WARN:
        // Tested before warnable, since a changed certificate must be refused even where its chain
        // error alone would only warn.
        if (depth == 0 && m_unverifiable && comparison == Security::certificate_store::CERT_DIFFERS_FROM_ACCEPTED) {
            m_warning = false;
            return false;
        }
        if (warnable) {
            m_warning = true;
            return true;
        }
        return result;
    default:
        // Unlisted modes, MODE_UNSET included, get the strict answer.
        return result;
    }
}
