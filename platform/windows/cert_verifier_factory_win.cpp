/*
 * Supplies a newly allocated, already initialized verifier, the same kind for either flag value,
 * and delegates certificate collection to CertExtractorWin.
 */
#include "broker_client_utils/CertVerifierFactory.h"
#include "platform/windows/AlwaysBadCertVerifier.h"
#include "platform/windows/CertExtractorWin.h"

ICertVerifier* CertVerifierFactory::createCertificateVerifier(bool)
{
    ICertVerifier* verifier = new AlwaysBadCertVerifier();
    verifier->initialize();
    return verifier;
}

void ExtractCertificates(std::vector<x509_st*>& certs)
{
    CertExtractorWin::GetCertificates(certs);
}
