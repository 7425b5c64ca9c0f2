#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

// Takes a certificate a test put into the user's system store out again.
// Deleting through the store is not written out by every system (Wine keeps
// the certificate), so the certificate's registry key goes too.
inline void remove_from_system_store(const char* store_name, const std::vector<unsigned char>& der)
{
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), DWORD(der.size()));
    if (wanted == nullptr)
        return;
    HCERTSTORE store = CertOpenSystemStoreA(0, store_name);
    if (store != nullptr) {
        PCCERT_CONTEXT found =
            CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
        if (found != nullptr)
            CertDeleteCertificateFromStore(found);  // also frees the context
        CertCloseStore(store, 0);
    }
    BYTE hash[20];
    DWORD size = sizeof hash;
    if (CertGetCertificateContextProperty(wanted, CERT_SHA1_HASH_PROP_ID, hash, &size)) {
        std::string key = std::string("Software\\Microsoft\\SystemCertificates\\") + store_name + "\\Certificates\\";
        for (DWORD i = 0; i < size; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", hash[i]);
            key += hex;
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    }
    CertFreeCertificateContext(wanted);
}
