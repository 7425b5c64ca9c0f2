#include "broker_client_utils/CertVerifierFactory.h"

namespace {

// Linux has no trust service beside OpenSSL's own store, which the transport
// already consults through the default verify paths: this verifier never adds
// trust of its own.
class NullCertVerifier : public ICertVerifier {
public:
    bool verifyCertificate(x509_st*) override { return false; }
    bool addCertificate(x509_st*) override { return true; }
};

}  // namespace

ICertVerifier* CertVerifierFactory::createCertificateVerifier(bool)
{
    ICertVerifier* verifier = new NullCertVerifier();
    verifier->initialize();
    return verifier;
}

void ExtractCertificates(std::vector<x509_st*>&)
{
}
