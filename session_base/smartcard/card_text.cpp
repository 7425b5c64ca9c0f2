#include "session_base/smartcard/card_text.h"

#include "broker_client_utils/X509CertInfo.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";
const char kCut[] = "...";

using X509Pointer = std::unique_ptr<X509, decltype(&X509_free)>;

X509Pointer parse(const std::vector<unsigned char>& der)
{
    const unsigned char* cursor = der.data();
    X509* certificate = der.empty() ? nullptr : d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    // Trailing bytes after the certificate mean it is not one DER object.
    if (certificate != nullptr && cursor != der.data() + der.size()) {
        X509_free(certificate);
        certificate = nullptr;
    }
    return X509Pointer(certificate, &X509_free);
}

// Length of the UTF-8 sequence at `at` and its code point; 0 when invalid.
std::size_t decode(const std::string& text, std::size_t at, unsigned long& code_point)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code_point = (code_point << 6) | (byte(at + i) & 0x3F);
    }
    static const unsigned long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0;
    return length;
}

bool shown_as_replacement(unsigned long code_point)
{
    return code_point < 0x20 || code_point == 0x7F || (code_point >= 0x80 && code_point <= 0x9F) ||
           code_point == 0x2028 || code_point == 0x2029;
}

// Characters that change how the text around them is shown without being
// seen themselves: the bidirectional controls (an override shows "alice
// \u202Eexe.cod" as "alice doc.exe") and the invisible ones that make two
// different names look the same. They are shown as their code, "<U+202E>".
bool shown_as_code(unsigned long code_point)
{
    return code_point == 0x00AD || code_point == 0x034F || code_point == 0x061C || code_point == 0x180E ||
           (code_point >= 0x200B && code_point <= 0x200F) || (code_point >= 0x202A && code_point <= 0x202E) ||
           (code_point >= 0x2060 && code_point <= 0x206F) || code_point == 0xFEFF ||
           (code_point >= 0xFFF9 && code_point <= 0xFFFB);
}

std::string code_text(unsigned long code_point)
{
    char text[16];
    std::snprintf(text, sizeof text, "<U+%04lX>", code_point);
    return text;
}

std::string name_text(const X509_NAME* name)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    if (!out)
        return std::string();
    // UTF-8 as it is, RFC 2253 order reversed into the familiar "C=.., CN=.." reading.
    const unsigned long flags = (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT;
    if (X509_NAME_print_ex(out.get(), name, 0, flags) < 0)
        return std::string();
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// The name's common names in UTF-8, in the order the name holds them, joined
// by ", ": whom the certificate names, as a user knows the holder.
std::string common_names(const X509_NAME* name)
{
    std::string names;
    for (int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1); at >= 0;
         at = X509_NAME_get_index_by_NID(name, NID_commonName, at)) {
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
        if (length < 0)
            continue;
        if (!names.empty())
            names += ", ";
        names.append(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
        OPENSSL_free(utf8);
        if (names.size() > kCardTextLimit)
            break;
    }
    return names;
}

std::string date_text(const ASN1_TIME* time)
{
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return std::string();
    char text[32];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts) > 0 ? std::string(text) : std::string();
}

}  // namespace

std::string display_safe_text(const std::string& text, std::size_t limit)
{
    std::string shown;
    shown.reserve(std::min(text.size(), limit));
    bool cut = false;
    for (std::size_t at = 0; at < text.size();) {
        unsigned long code_point = 0;
        const std::size_t length = decode(text, at, code_point);
        const bool replaced = length == 0 || shown_as_replacement(code_point);
        const std::string code = !replaced && shown_as_code(code_point) ? code_text(code_point) : std::string();
        const char* const shown_piece = replaced ? kReplacement : !code.empty() ? code.c_str() : &text[at];
        const std::size_t piece = replaced ? sizeof kReplacement - 1 : !code.empty() ? code.size() : length;
        if (shown.size() + piece > limit) {
            cut = true;
            break;
        }
        shown.append(shown_piece, piece);
        at += length == 0 ? 1 : length;
    }
    if (!cut)
        return shown;
    // Whole characters only, then the mark that says the text goes on.
    const std::size_t room = limit > sizeof kCut - 1 ? limit - (sizeof kCut - 1) : 0;
    while (shown.size() > room) {
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80)
            shown.pop_back();
        if (!shown.empty())
            shown.pop_back();
    }
    shown += kCut;
    shown.resize(std::min(shown.size(), limit));  // a bound too small for the mark keeps what fits of it
    return shown;
}

std::optional<SmartcardCertificate> describe_certificate(const std::vector<unsigned char>& id,
                                                         const std::vector<unsigned char>& der)
{
    X509Pointer certificate = parse(der);
    if (!certificate)
        return std::nullopt;
    SmartcardCertificate described;
    described.id = id;
    described.der = der;
    described.subject = display_safe_text(name_text(X509_get_subject_name(certificate.get())));
    described.issuer = display_safe_text(name_text(X509_get_issuer_name(certificate.get())));
    described.valid_until = date_text(X509_get0_notAfter(certificate.get()));
    described.holder = display_safe_text(common_names(X509_get_subject_name(certificate.get())));
    return described;
}

std::string short_fingerprint(const std::vector<unsigned char>& der)
{
    // The broker certificate pages' fingerprint ("3F 9A 0C ..."), its first
    // eight bytes joined by colons.
    X509Pointer certificate = parse(der);
    const std::string full = certificate ? Security::sha256_fingerprint(certificate.get()) : std::string();
    constexpr std::size_t kShownBytes = 8;
    if (full.size() < kShownBytes * 3)
        return std::string();
    std::string text = full.substr(0, kShownBytes * 3 - 1);
    std::replace(text.begin(), text.end(), ' ', ':');
    return text;
}

std::string issuer_oneline(const std::vector<unsigned char>& der)
{
    X509Pointer certificate = parse(der);
    if (!certificate)
        return std::string();
    char line[256];
    if (X509_NAME_oneline(X509_get_issuer_name(certificate.get()), line, sizeof line) == nullptr)
        return std::string();
    return line;
}
