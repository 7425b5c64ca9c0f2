#pragma once

#include <string>
#include <vector>

struct x509_st;

// The certificates of the current user's system stores that the TLS library
// is to trust: the Windows side of the system trust.
class CertExtractorWin {
public:
    // Appends one new TLS-library certificate (owned by the caller) per
    // certificate of "CA", then of "ROOT"; one that cannot be decoded is
    // logged and left out.
    static void GetCertificates(std::vector<x509_st*>& certificates);

    struct EncodedCertificate {
        std::string store;                // "CA" or "ROOT"
        std::vector<unsigned char> der;   // the certificate as the store holds it
    };

    // Every certificate of "CA", then of "ROOT", each in its store's order; a
    // store that cannot be opened is skipped. A certificate held by both
    // stores comes twice.
    static std::vector<EncodedCertificate> GetEncodedCertificates();
};
