#pragma once

struct x509_st;

// The operating system's second opinion on a server certificate.
class ICertVerifier {
public:
    virtual ~ICertVerifier() = default;
    virtual void initialize() {}
    // True when the platform trusts the certificate.
    virtual bool verifyCertificate(x509_st* cert) = 0;
    // Records a certificate for later evaluations; true when recorded.
    virtual bool addCertificate(x509_st* cert) = 0;
};
