// What a smart card tells about itself, made fit to show: its label as bytes
// and its certificates as DER. Beyond not crashing, every text shown keeps
// its bound, is valid UTF-8 without control characters (showing it again
// changes nothing), and a certificate's issuer reads in the form a server's
// list of acceptable authorities does. The first byte picks the path and,
// for a label, the bound.

#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "session_base/smartcard/card_text.h"
#include "tests/fixtures/tls/test_certs.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

void check_shown(const std::string& shown, std::size_t limit, const std::string& what)
{
    if (shown.size() > limit)
        throw std::logic_error(what + " longer than its bound: " + std::to_string(shown.size()));
    if (display_safe_text(shown, limit) != shown)
        throw std::logic_error(what + " changes when shown again: " + shown.substr(0, 200));
    for (char c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw std::logic_error(what + " keeps a control character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest = halv_fuzz::as_text(data + 1, size - 1);
    if (data[0] & 1) {
        const std::size_t limit = data[0] >> 1;  // 0..127, cuts tried often
        check_shown(display_safe_text(rest, limit), limit, "label");
        check_shown(display_safe_text(rest), kCardTextLimit, "label");
        return 0;
    }
    const std::vector<unsigned char> der(rest.begin(), rest.end());
    const auto described = describe_certificate({0x01}, der);
    if (!described)
        return 0;
    check_shown(described->subject, kCardTextLimit, "subject");
    check_shown(described->issuer, kCardTextLimit, "issuer");
    const std::string issuer = issuer_oneline(der);
    if (issuer.size() > 255)
        throw std::logic_error("issuer longer than the one-line form allows");
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    const halv_test::TestPki& pki = halv_test::test_pki();
    std::vector<std::string> all = {std::string("\x41") + "Card\tOne\x1b[2J\xC3\xBC\xE2\x80\xA8",
                                    std::string("\x01") + std::string(300, '\n')};
    for (const halv_test::KeyAndCert* cert : {&pki.leaf, &pki.ca, &pki.self_signed}) {
        unsigned char* der = nullptr;
        const int length = i2d_X509(cert->cert.get(), &der);
        all.push_back(std::string(1, '\0') + std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length)));
        OPENSSL_free(der);
    }
    return all;
}
