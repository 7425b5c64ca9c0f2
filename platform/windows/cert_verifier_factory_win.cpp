#include "broker_client_utils/CertVerifierFactory.h"
#include "platform/windows/AlwaysBadCertVerifier.h"

ICertVerifier* CertVerifierFactory::createCertificateVerifier(bool)
{
    ICertVerifier* verifier = new AlwaysBadCertVerifier();
    verifier->initialize();
    return verifier;
}
