#pragma once

#include <string>
#include <vector>

// The certificates of the current user's system stores that the TLS library
// is to trust. The TLS side, which decodes each into the TLS library's own
// objects, waits for a Windows build of that library; this is the walk.
class CertExtractorWin {
public:
    struct EncodedCertificate {
        std::string store;                // "CA" or "ROOT"
        std::vector<unsigned char> der;   // the certificate as the store holds it
    };

    // Every certificate of "CA", then of "ROOT", each in its store's order; a
    // store that cannot be opened is skipped. A certificate held by both
    // stores comes twice.
    static std::vector<EncodedCertificate> GetEncodedCertificates();
};
