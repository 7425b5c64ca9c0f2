/*
 * Turns an OpenSSL certificate into texts for display and logging. load_from_cert drives the work:
 * it reads subject and issuer entry by entry, then formats the serial number, the three digests
 * and the validity dates. The free functions at the end share the same helpers, so a fingerprint
 * taken there has the same form as the one in a loaded record. Nothing here keeps or frees the
 * certificate passed in.
 */
#include "broker_client_utils/X509CertInfo.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "broker_client_utils/broker_log.h"
#include "broker_client_utils/text_utils.h"

namespace Security {
namespace {

const int kNameBufferSize = 256;

// Value of the last entry of `name` with this NID, as UTF-8. Read from the
// name itself: its printed one-line form escapes "/" inside a value, so
// splitting that line lets one value pose as further entries.
std::optional<std::string> entry_text(X509_name_st* name, int nid)
{
    int found = -1;
    // Each search starts after the index given, so -1 begins at the front and the loop ends on the
    // last match: for CN=a followed by CN=b the result is "b".
    for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0; i = X509_NAME_get_index_by_NID(name, nid, i))
        found = i;
    if (found < 0)
        return std::nullopt;
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, found));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    std::string text;
    if (length >= 0 && utf8 != nullptr)
        text.assign(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
    else if (data != nullptr)  // not convertible: keep what can be shown of its bytes
        text.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                    static_cast<size_t>(ASN1_STRING_length(data)));
    // The UTF-8 buffer was allocated by ASN1_STRING_to_UTF8 and is ours to free; after a failed
    // conversion it is still null, which OPENSSL_free accepts.
    OPENSSL_free(utf8);
    if (text.empty())
        return std::nullopt;
    return valid_utf8(text);
}

void take_entry(X509_name_st* name, int nid, std::string& field)
{
    // A missing or empty entry leaves the field alone, which is how "<Unknown>" survives in a
    // fresh record.
    if (auto text = entry_text(name, nid))
        field = *text;
}

std::string fingerprint(x509_st* cert, const EVP_MD* digest)
{
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, digest, bytes, &length) != 1)
        return std::string();
    std::string text;
    // Two digits, a blank and the terminator. Every byte brings its blank, so the bytes AB 01
    // become "AB 01 " with one at the end; texts to be compared must both have it.
    char hex[4];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        text += hex;
    }
    return text;
}

std::string serial_text(x509_st* cert)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || i2a_ASN1_INTEGER(bio.get(), X509_get0_serialNumber(cert)) < 0)
        return std::string();
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    // The memory belongs to the BIO and has no terminator, so it is copied by length before the
    // BIO is released on return.
    return std::string(data, static_cast<size_t>(length));
}

void log_name(X509_name_st* name, const char* label)
{
    char line[kNameBufferSize] = {};
    X509_NAME_oneline(name, line, kNameBufferSize);
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "%s: %s", label, line);
}

// Fills the three name fields from `name`; without a name they stay as they are.
void take_name(X509_name_st* name, const char* label, std::string& common_name, std::string& organization,
               std::string& unit)
{
    if (name == nullptr)
        return;
    log_name(name, label);
    take_entry(name, NID_commonName, common_name);
    take_entry(name, NID_organizationName, organization);
    take_entry(name, NID_organizationalUnitName, unit);
}

}  // namespace

// The placeholders stay visible wherever load_from_cert finds nothing to put in a name field.
// sha256_fingerprint is not in the list and starts empty.
X509CertInfo::X509CertInfo()
    : issued_to_common_name("<Unknown>"), issued_to_organization("<Unknown>"),
      issued_to_organizational_unit("<Unknown>"), serial_number("<Unknown>"),
      issued_by_common_name("<Unknown>"), issued_by_organization("<Unknown>"),
      issued_by_organizational_unit("<Unknown>"), valid_not_before("<Unknown>"),
      valid_not_after("<Unknown>"), sha1_fingerprint("<Unknown>"), md5_fingerprint("<Unknown>")
{
}

void X509CertInfo::load_from_cert(x509_st* cert)
{
    if (cert == nullptr)
        return;
    take_name(X509_get_subject_name(cert), "Verifying", issued_to_common_name, issued_to_organization,
              issued_to_organizational_unit);
    // Unlike the name fields, the serial number, fingerprints and dates are overwritten even on
    // failure: the first two become empty, a date becomes "<Error>".
    serial_number = serial_text(cert);
    take_name(X509_get_issuer_name(cert), "Issuer", issued_by_common_name, issued_by_organization,
              issued_by_organizational_unit);

    md5_fingerprint = fingerprint(cert, EVP_md5());
    sha1_fingerprint = fingerprint(cert, EVP_sha1());
    sha256_fingerprint = fingerprint(cert, EVP_sha256());

    valid_not_before = ASN1_TIME_to_string(X509_get0_notBefore(cert));
    valid_not_after = ASN1_TIME_to_string(X509_get0_notAfter(cert));
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "Valid not before: %s", valid_not_before.c_str());
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "Valid not after: %s", valid_not_after.c_str());
}

// Text gathers until a delimiter: "=" turns it into the key, "/" stores it as that key's value. In
// "/C=US/O=Org" the leading slash finds nothing to store, the next one stores C, and O is stored
// after the loop because no slash follows it. Empty values are dropped, and a repeated key keeps
// its last value.
std::map<std::string, std::string> X509CertInfo::parse_X509_line(const char* line, unsigned long size)
{
    std::map<std::string, std::string> entries;
    std::string key;
    std::string gathered;
    for (unsigned long i = 0; line != nullptr && i < size && line[i] != '\0'; ++i) {
        const char c = line[i];
        if (c == '=') {
            key = gathered;
            gathered.clear();
        } else if (c == '/') {
            if (!gathered.empty() && !key.empty())
                entries[key] = gathered;
            key.clear();
            gathered.clear();
        } else {
            gathered += c;
        }
    }
    if (!gathered.empty() && !key.empty())
        entries[key] = gathered;
    return entries;
}

std::string X509CertInfo::ASN1_TIME_to_string(const asn1_string_st* time)
{
    // Eight characters cover the furthest piece cut out below, substr(6, 2). The UTCTime
    // "260131120000Z" becomes "31/01/26 (DD/MM/YY)", the GeneralizedTime "20500131120000Z" becomes
    // "31/01/2050 (DD/MM/YYYY)".
    if (time == nullptr || ASN1_STRING_length(time) < 8)
        return "<Error>";
    const char* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(time));
    const std::string text(data, static_cast<size_t>(ASN1_STRING_length(time)));
    switch (ASN1_STRING_type(time)) {
    case V_ASN1_GENERALIZEDTIME:
        return text.substr(6, 2) + "/" + text.substr(4, 2) + "/" + text.substr(0, 4) + " (DD/MM/YYYY)";
    case V_ASN1_UTCTIME:
        return text.substr(4, 2) + "/" + text.substr(2, 2) + "/" + text.substr(0, 2) + " (DD/MM/YY)";
    default:
        return "<Error>";
    }
}

std::string sha256_fingerprint(x509_st* cert)
{
    return cert == nullptr ? std::string() : fingerprint(cert, EVP_sha256());
}

// Decided by the names alone; the signature plays no part. Both names are logged whatever the
// outcome.
bool self_issued_cert(x509_st* cert)
{
    if (cert == nullptr)
        return false;
    X509_name_st* subject = X509_get_subject_name(cert);
    X509_name_st* issuer = X509_get_issuer_name(cert);
    log_name(subject, "Subject name");
    log_name(issuer, "Issuer name");
    // Compared as names: printed lines are cut at 255 characters and could
    // make two different names look equal.
    return subject != nullptr && issuer != nullptr && X509_NAME_cmp(subject, issuer) == 0;
}

}  // namespace Security
