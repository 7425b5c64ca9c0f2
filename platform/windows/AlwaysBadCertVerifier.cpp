#include "platform/windows/AlwaysBadCertVerifier.h"

bool AlwaysBadCertVerifier::verifyCertificate(x509_st*)
{
    return false;
}

// Nothing is kept: there is nothing this verifier would use it for.
bool AlwaysBadCertVerifier::addCertificate(x509_st*)
{
    return true;
}
