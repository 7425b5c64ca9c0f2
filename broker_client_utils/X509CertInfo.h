#pragma once

#include <map>
#include <string>

struct x509_st;
struct asn1_string_st;

namespace Security {

// Displayable details of a server certificate, all as ready-made texts.
class X509CertInfo {
public:
    X509CertInfo();  // every field "<Unknown>"

    // Fills the record from `cert`; fields whose source is missing keep their value.
    void load_from_cert(x509_st* cert);

    // Splits OpenSSL's one-line name form ("/C=US/O=Org/CN=host") into entries.
    static std::map<std::string, std::string> parse_X509_line(const char* line, unsigned long size);
    // Date part of a UTCTime or GeneralizedTime, "<Error>" when unusable.
    static std::string ASN1_TIME_to_string(const asn1_string_st* time);

    std::string issued_to_common_name;
    std::string issued_to_organization;
    std::string issued_to_organizational_unit;
    std::string serial_number;
    std::string issued_by_common_name;
    std::string issued_by_organization;
    std::string issued_by_organizational_unit;
    std::string valid_not_before;
    std::string valid_not_after;
    std::string sha1_fingerprint;
    std::string md5_fingerprint;
    // Not shown: names the very certificate a user took after a warning.
    std::string sha256_fingerprint;
};

// True when the certificate's subject and issuer are the same name.
bool self_issued_cert(x509_st* cert);

// The certificate's SHA-256 fingerprint ("AB CD ... "), which tells one
// certificate from any other; empty without one.
std::string sha256_fingerprint(x509_st* cert);

}  // namespace Security
