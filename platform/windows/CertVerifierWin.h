#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>

// Lets Windows build and judge a certificate's chain, with certificates added
// beforehand as extra candidates. The client does not create it; it is the
// Windows alternative to trusting the copied system certificates. It works
// on DER bytes: the X509 entry points that encode a TLS-library certificate
// first wait for a Windows build of that library.
class CertVerifierWin {
public:
    CertVerifierWin() = default;
    ~CertVerifierWin();
    CertVerifierWin(const CertVerifierWin&) = delete;
    CertVerifierWin& operator=(const CertVerifierWin&) = delete;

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
