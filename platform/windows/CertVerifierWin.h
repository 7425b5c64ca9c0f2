#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>

#include "broker_client_utils/ICertVerifier.h"

// Lets Windows build and judge a certificate's chain, with certificates added
// beforehand as extra candidates. The client does not create it; it is the
// Windows alternative to trusting the copied system certificates. The TLS
// library's certificates are judged by their DER form.
class CertVerifierWin : public ICertVerifier {
public:
    CertVerifierWin() = default;
    ~CertVerifierWin() override;
    CertVerifierWin(const CertVerifierWin&) = delete;
    CertVerifierWin& operator=(const CertVerifierWin&) = delete;

    // Adds the certificate to the in-memory store (opened on first use);
    // true when the store took it.
    bool addCertificate(x509_st* cert) override;
    // True when Windows finds the certificate's chain free of errors.
    bool verifyCertificate(x509_st* cert) override;

    // Opens the in-memory store the added certificates go to; true when open.
    bool openStore();
    // Adds the certificate to that store (an identical one is reused); true
    // when the store took it.
    bool addEncodedCertificate(const unsigned char* der, size_t length);
    // True when Windows finds the certificate's chain free of errors; each
    // problem is logged through the broker logging hook.
    bool verifyEncodedCertificate(const unsigned char* der, size_t length);

private:
    int verify_certificate(PCCERT_CONTEXT cert);

    HCERTSTORE m_store = nullptr;
};
