/*
 * Copies the encoded certificates out of the Windows system stores, then decodes each copy into an
 * OpenSSL object. The stores are closed again before decoding starts, as the first step hands over
 * plain bytes. A store that does not open or a certificate that does not decode costs only itself.
 */
#include "platform/windows/CertExtractorWin.h"

#include <windows.h>
#include <wincrypt.h>

#include <climits>

#include <openssl/x509.h>

#include "broker_client_utils/broker_log.h"
#include "broker_client_utils/text_utils.h"
#include "common/event/include/halv_types.h"

void CertExtractorWin::GetCertificates(std::vector<X509*>& certificates)
{
    for (const EncodedCertificate& encoded : GetEncodedCertificates()) {
        const unsigned char* bytes = encoded.der.data();
        // A long has 32 bits on Windows, so a larger size is turned away before the cast could
        // change it. d2i_X509 moves the pointer it is given, hence the separate variable.
        X509* cert = encoded.der.size() <= size_t(LONG_MAX) ? d2i_X509(nullptr, &bytes, long(encoded.der.size()))
                                                             : nullptr;
        if (cert == nullptr) {
            BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_ERR_FAILURE,
                               "CertExtractorWin::GetCertificates(): COULDN'T extract encoded certificate.");
            continue;
        }
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_DETAIL, HALV_OK,
                           "CertExtractorWin::GetCertificates(): Extracted certificate:");
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_DETAIL, HALV_OK, "    Subject = \"%s\"",
                           GetX509SubjectName(cert).c_str());
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_DETAIL, HALV_OK, "    Issuer = \"%s\"",
                           GetX509IssuerName(cert).c_str());
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_DETAIL, HALV_OK, "    Serial number = \"%s\"",
                           GetX509SerialNumber(cert).c_str());
        certificates.push_back(cert);
    }
}

std::vector<CertExtractorWin::EncodedCertificate> CertExtractorWin::GetEncodedCertificates()
{
    std::vector<EncodedCertificate> found;
    for (const char* name : {"CA", "ROOT"}) {
        HCERTSTORE store = CertOpenSystemStoreA(0, name);
        if (store == nullptr)
            continue;
        // Each call frees the context passed to it, so a loop that runs to the end has none left
        // to free; leaving it early would leak the current one.
        for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert != nullptr;
             cert = CertEnumCertificatesInStore(store, cert)) {
            const unsigned char* bytes = cert->pbCertEncoded;
            // The bytes belong to the context, which the next step of the loop frees, so they are
            // copied.
            found.push_back({name, std::vector<unsigned char>(bytes, bytes + cert->cbCertEncoded)});
        }
        CertCloseStore(store, 0);
    }
    return found;
}
