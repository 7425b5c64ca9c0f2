#include "broker_client_utils/X509CertInfo.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "broker_client_utils/broker_log.h"

namespace Security {
namespace {

const int kNameBufferSize = 256;

void take_entry(std::map<std::string, std::string> const& entries, const char* key, std::string& field)
{
    auto found = entries.find(key);
    if (found != entries.end())
        field = found->second;
}

std::string fingerprint(x509_st* cert, const EVP_MD* digest)
{
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, digest, bytes, &length) != 1)
        return std::string();
    std::string text;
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
    return std::string(data, static_cast<size_t>(length));
}

// The one-line form of `name`, logged after `label`, split into its entries.
std::map<std::string, std::string> logged_name_entries(X509_name_st* name, const char* label)
{
    char line[kNameBufferSize] = {};
    X509_NAME_oneline(name, line, kNameBufferSize);
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, 0, "%s: %s", label, line);
    return X509CertInfo::parse_X509_line(line, kNameBufferSize);
}

}  // namespace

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
    auto subject = logged_name_entries(X509_get_subject_name(cert), "Verifying");
    take_entry(subject, "CN", issued_to_common_name);
    take_entry(subject, "O", issued_to_organization);
    take_entry(subject, "OU", issued_to_organizational_unit);

    serial_number = serial_text(cert);

    auto issuer = logged_name_entries(X509_get_issuer_name(cert), "Issuer");
    take_entry(issuer, "CN", issued_by_common_name);
    take_entry(issuer, "O", issued_by_organization);
    take_entry(issuer, "OU", issued_by_organizational_unit);

    md5_fingerprint = fingerprint(cert, EVP_md5());
    sha1_fingerprint = fingerprint(cert, EVP_sha1());

    valid_not_before = ASN1_TIME_to_string(X509_get0_notBefore(cert));
    valid_not_after = ASN1_TIME_to_string(X509_get0_notAfter(cert));
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, 0, "Valid not before: %s", valid_not_before.c_str());
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, 0, "Valid not after: %s", valid_not_after.c_str());
}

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

bool self_issued_cert(x509_st* cert)
{
    if (cert == nullptr)
        return false;
    char subject[kNameBufferSize] = {};
    char issuer[kNameBufferSize] = {};
    X509_NAME_oneline(X509_get_subject_name(cert), subject, kNameBufferSize);
    X509_NAME_oneline(X509_get_issuer_name(cert), issuer, kNameBufferSize);
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, 0, "Subject name: %s", subject);
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, 0, "Issuer name: %s", issuer);
    return std::strncmp(subject, issuer, kNameBufferSize) == 0;
}

}  // namespace Security
