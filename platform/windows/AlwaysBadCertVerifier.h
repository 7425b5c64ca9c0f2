#pragma once

#include "broker_client_utils/ICertVerifier.h"

// The Windows build's platform verifier: it never trusts a certificate on its
// own, so trust rests on the system certificates handed to the TLS library
// and on the user's accepted-certificate store.
class AlwaysBadCertVerifier : public ICertVerifier {
public:
    bool verifyCertificate(x509_st* cert) override;
    bool addCertificate(x509_st* cert) override;
};
