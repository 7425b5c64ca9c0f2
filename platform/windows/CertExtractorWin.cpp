#include "platform/windows/CertExtractorWin.h"

#include <windows.h>
#include <wincrypt.h>

std::vector<CertExtractorWin::EncodedCertificate> CertExtractorWin::GetEncodedCertificates()
{
    std::vector<EncodedCertificate> found;
    for (const char* name : {"CA", "ROOT"}) {
        HCERTSTORE store = CertOpenSystemStoreA(0, name);
        if (store == nullptr)
            continue;
        for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
             cert = CertEnumCertificatesInStore(store, cert)) {
            const unsigned char* bytes = cert->pbCertEncoded;
            found.push_back({name, std::vector<unsigned char>(bytes, bytes + cert->cbCertEncoded)});
        }
        CertCloseStore(store, 0);
    }
    return found;
}
