#pragma once

#include <vector>

#include "broker_client_utils/ICertVerifier.h"

class CertVerifierFactory {
public:
    // New verifier owned by the caller, already initialised. The flag has no effect.
    static ICertVerifier* createCertificateVerifier(bool unused);
};

// Certificates the platform wants added to the TLS library's trust store. On
// Linux system trust comes from OpenSSL's default verify paths instead, so this
// adds nothing.
void ExtractCertificates(std::vector<x509_st*>& certs);
