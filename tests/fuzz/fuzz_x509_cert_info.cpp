// Certificate details read from a DER certificate a server presents.

#include <openssl/x509.h>

#include "broker_client_utils/X509CertInfo.h"
#include "broker_client_utils/text_utils.h"
#include "tests/fixtures/tls/test_certs.h"
#include "tests/fuzz/fuzz_target.h"

// Decodes the bytes as one certificate and runs the detail readers over it; bytes that do not
// decode are skipped. The readers' results are dropped, since only their behaviour on odd
// certificates matters here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // d2i_X509 moves the pointer it is given past what it read, so it gets a copy and data stays
    // put.
    const unsigned char* cursor = data;
    X509* cert = d2i_X509(nullptr, &cursor, static_cast<long>(size));
    if (cert == nullptr)
        return 0;
    Security::X509CertInfo info;
    info.load_from_cert(cert);
    (void)Security::self_issued_cert(cert);
    (void)GetX509SubjectName(cert);
    (void)GetX509IssuerName(cert);
    (void)GetX509SerialNumber(cert);
    X509_free(cert);
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    const halv_test::TestPki& pki = halv_test::test_pki();
    halv_test::CertOptions spoof;
    // The slash and "CN=" sit inside one name value, yet look like a field boundary once a name is
    // written out as text.
    spoof.common_name = "attacker.example/CN=bank.example";
    spoof.organization = "Evil/O=Bank";
    std::vector<std::string> all;
    for (const halv_test::KeyAndCert* cert : {&pki.leaf, &pki.ca, &pki.self_signed, &pki.expired}) {
        // Must be null on each pass: i2d_X509 then allocates the buffer, which OPENSSL_free
        // releases after the copy. A non-null pointer would be written through and advanced
        // instead.
        unsigned char* der = nullptr;
        const int length = i2d_X509(cert->cert.get(), &der);
        all.emplace_back(reinterpret_cast<char*>(der), static_cast<size_t>(length));
        OPENSSL_free(der);
    }
    halv_test::KeyAndCert spoofed = halv_test::make_certificate(spoof, pki.leaf.key, &pki.intermediate);
    unsigned char* der = nullptr;
    const int length = i2d_X509(spoofed.cert.get(), &der);
    all.emplace_back(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return all;
}
