/*
 * Escapes, checks and repairs text, reads names and serial numbers out of X.509 certificates, and
 * empties OpenSSL's error queue into the log. The text functions work on their arguments alone;
 * the one piece of shared state is the flag that lets the error strings load once. Both valid_utf8
 * overloads rest on the same sequence scanner, and the subject and issuer getters share one name
 * formatter. A null certificate or name gives an empty string.
 */
#include "broker_client_utils/text_utils.h"

#include <atomic>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "broker_client_utils/broker_log.h"

namespace {
std::atomic<bool> ssl_strings_loaded{false};
}

void dump_sll_errors_to_log(const char* text)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_SSL_ERROR, HALV_OK, "%s", text ? text : "");
    // exchange() returns the previous value, so when several threads arrive together just one of
    // them loads the strings.
    if (!ssl_strings_loaded.exchange(true))
        ERR_load_crypto_strings();
    // ERR_get_error() takes the oldest entry off the queue and returns 0 once it is empty, so no
    // old error is left to be blamed on a later call.
    while (unsigned long code = ERR_get_error()) {
        char buffer[1024] = {};
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (buffer[0] != '\0')
            BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_SSL_ERROR, HALV_OK, "%s", buffer);
        else
            BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_SSL_ERROR, HALV_OK, "SSL error code=%ld",
                               static_cast<long>(code));
    }
}

std::string html_encode(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string::size_type find_unsendable_character(const std::string& text)
{
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass for
        // control characters without this cast.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return i;
    }
    return std::string::npos;
}

namespace {

const char* const kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `i`, 0 when there is none
// (overlong forms, surrogates and values past U+10FFFF are not well formed).
size_t utf8_sequence_length(const char* text, size_t size, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    // Four lead bytes narrow this range: after E0 or F0 a lower second byte would be an overlong
    // form, after ED a higher one a surrogate, after F4 a value past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The size test must come first: it keeps byte(i + 1) inside the buffer when the text ends in
    // the middle of a sequence.
    if (i + length > size || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

}  // namespace

std::string valid_utf8(const char* data, size_t size)
{
    // Broker text is nearly always well formed: it is checked in place and
    // copied once; only from the first bad byte on is it rebuilt.
    size_t i = 0;
    // A length of 0 stops the loop with i on the first bad byte, so everything before i can be
    // copied unchanged.
    for (size_t length; i < size && (length = utf8_sequence_length(data, size, i)) != 0;)
        i += length;
    std::string out(data, i);
    if (i == size)
        return out;
    out.reserve(size);
    while (i < size) {
        const size_t length = utf8_sequence_length(data, size, i);
        // Just one byte is skipped, so a good character right after a bad byte survives. A cut-off
        // sequence gives one mark per byte: 41 E2 82 becomes "A" and two U+FFFD.
        if (length == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(data + i, length);
            i += length;
        }
    }
    return out;
}

std::string valid_utf8(const std::string& text)
{
    return valid_utf8(text.data(), text.size());
}

std::string cr_to_crlf(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // A CR at the very end counts as lone too: "a\rb\r\n" becomes "a\r\nb\r\n", and a final
        // "\r" becomes "\r\n".
        bool lone_cr = text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n');
        if (lone_cr)
            out += '\n';
    }
    return out;
}

std::string StringifyX509Name(X509_name_st* name)
{
    std::string out;
    if (name == nullptr)
        return out;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        if (!out.empty())
            out += "; ";
        const char* short_name = OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)));
        out += short_name ? short_name : "";
        out += "=";
        unsigned char* utf8 = nullptr;
        // OpenSSL allocates the converted value, which must be released with OPENSSL_free(). On
        // failure the length is negative and the entry keeps its name with nothing after the
        // equals sign.
        int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        if (length >= 0 && utf8 != nullptr)
            out.append(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
        OPENSSL_free(utf8);
    }
    return out;
}

std::string GetX509SubjectName(x509_st* cert)
{
    return cert ? StringifyX509Name(X509_get_subject_name(cert)) : std::string();
}

std::string GetX509IssuerName(x509_st* cert)
{
    return cert ? StringifyX509Name(X509_get_issuer_name(cert)) : std::string();
}

std::string GetX509SerialNumber(x509_st* cert)
{
    if (cert == nullptr)
        return std::string();
    return std::to_string(ASN1_INTEGER_get(X509_get0_serialNumber(cert)));
}

const char* Vorix_Broker_Client_SDK_getVersion()
{
    return "r02_01@40317.122";
}
