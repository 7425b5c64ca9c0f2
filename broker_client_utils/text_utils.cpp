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
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_SSL_ERROR, 0, "%s", text ? text : "");
    if (!ssl_strings_loaded.exchange(true))
        ERR_load_crypto_strings();
    while (unsigned long code = ERR_get_error()) {
        char buffer[1024] = {};
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (buffer[0] != '\0')
            BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_SSL_ERROR, 0, "%s", buffer);
        else
            BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_SSL_ERROR, 0, "SSL error code=%ld",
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

std::string cr_to_crlf(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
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
