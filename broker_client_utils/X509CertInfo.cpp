#include "broker_client_utils/X509CertInfo.h"

namespace Security {

X509CertInfo::X509CertInfo()
    : issued_to_common_name("<Unknown>"), issued_to_organization("<Unknown>"),
      issued_to_organizational_unit("<Unknown>"), serial_number("<Unknown>"),
      issued_by_common_name("<Unknown>"), issued_by_organization("<Unknown>"),
      issued_by_organizational_unit("<Unknown>"), valid_not_before("<Unknown>"),
      valid_not_after("<Unknown>"), sha1_fingerprint("<Unknown>"), md5_fingerprint("<Unknown>")
{
}

void X509CertInfo::load_from_cert(x509_st*) {}

std::map<std::string, std::string> X509CertInfo::parse_X509_line(const char*, unsigned long) { return {}; }

std::string X509CertInfo::ASN1_TIME_to_string(const asn1_string_st*) { return "<Error>"; }

bool self_issued_cert(x509_st*) { return false; }

}  // namespace Security
