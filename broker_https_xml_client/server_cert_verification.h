#pragma once

#include <memory>
#include <string>

#include "broker_client_utils/ICertVerifier.h"
#include "broker_client_utils/SecurityModes.h"
#include "broker_client_utils/X509CertInfo.h"
#include "broker_client_utils/certificate_store.h"

struct x509_store_ctx_st;

// The certificate decision of one TLS handshake: OpenSSL's chain verdict, the
// host-name check, the platform verifier, the accepted-certificate store and
// the security mode together. OpenSSL calls `verify` once per problem and once
// per certificate; the marks it leaves build the connection result.
class ServerCertVerification {
public:
    ServerCertVerification(std::shared_ptr<Security::certificate_store> store,
                           std::shared_ptr<ICertVerifier> platform_verifier);

    // Every connection starts from clean marks, so nothing one server showed
    // can weaken the checks on the next.
    void start(Security::Modes mode, std::string const& host);

    bool verify(bool preverified, x509_store_ctx_st* ctx);

    bool accepted() const { return m_accepted; }
    // True only when every call of this handshake passed its checks.
    bool verified() const { return m_verified && m_every_call_passed; }
    bool warning() const { return m_warning; }
    std::string const& problem_text() const { return m_problem; }
    // Set when the accepted-certificate store had to record this server's
    // certificate and could not be written: the user is told, since the
    // certificate will not be known next time.
    std::string const& store_problem() const { return m_store_problem; }
    Security::X509CertInfo const& cert_info() const { return m_cert_info; }

    static const char* const kHostMismatchText;
    static const char* const kDiffersText;

private:
    bool host_matches(x509_st* cert, int depth) const;
    int check_store_at_leaf(x509_st* cert, bool result, bool leaf_host_mismatch);
    bool decide(int depth, int comparison, bool warnable, bool result);

    std::shared_ptr<Security::certificate_store> m_store;
    std::shared_ptr<ICertVerifier> m_platform;
    Security::Modes m_mode = Security::MODE_UNSET;
    std::string m_host;

    bool m_accepted = true;
    bool m_verified = true;
    bool m_warning = false;
    bool m_unverifiable = false;
    bool m_expired = false;
    bool m_every_call_passed = true;
    std::string m_problem;
    std::string m_store_problem;
    Security::X509CertInfo m_cert_info;
};
