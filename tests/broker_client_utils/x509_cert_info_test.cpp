/*
 * Checks how certificate details are read into X509CertInfo and how its static parsers treat
 * one-line names and ASN.1 times. Certificates come from the shared test PKI, or are made on the
 * spot when a subject needs unusual characters. The parsers are also called directly with
 * hand-written input, so malformed names and times can be covered without a certificate that
 * carries them.
 */
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "broker_client_utils/X509CertInfo.h"
#include "tests/fixtures/tls/test_certs.h"
#include "tests/fixtures/param_name.h"

using Security::X509CertInfo;

namespace {

TEST(X509CertInfo, FreshRecordIsUnknownEverywhere)
{
    X509CertInfo info;
    // The fields are visited through pointers, so the list makes no copies; a field added to the
    // record is checked only once it is added here.
    for (std::string const* field :
         {&info.issued_to_common_name, &info.issued_to_organization, &info.issued_to_organizational_unit,
          &info.serial_number, &info.issued_by_common_name, &info.issued_by_organization,
          &info.issued_by_organizational_unit, &info.valid_not_before, &info.valid_not_after, &info.sha1_fingerprint,
          &info.md5_fingerprint})
        EXPECT_EQ(*field, "<Unknown>");
}

TEST(X509CertInfo, FilledFromTheTestLeaf)
{
    X509* leaf = halv_test::test_pki().leaf.cert.get();
    X509CertInfo info;
    info.load_from_cert(leaf);

    EXPECT_EQ(info.issued_to_common_name, "localhost");
    EXPECT_EQ(info.issued_to_organization, "Halvane Test");
    EXPECT_EQ(info.issued_to_organizational_unit, "Transport");
    EXPECT_EQ(info.issued_by_common_name, "Halvane Test Intermediate CA");
    EXPECT_EQ(info.issued_by_organizational_unit, "Test CA");
    // Each digest byte takes three characters, two hex digits and a space: 20 bytes of SHA-1 make
    // 60 and 16 bytes of MD5 make 48. The space after the last byte is kept.
    EXPECT_EQ(info.sha1_fingerprint.size(), 60u);
    EXPECT_EQ(info.md5_fingerprint.size(), 48u);
    EXPECT_EQ(info.sha1_fingerprint.back(), ' ');

    unsigned char digest[20];
    unsigned int length = 0;
    X509_digest(leaf, EVP_sha1(), digest, &length);
    // Room for two hex digits, the space and the terminating NUL.
    char first[4];
    snprintf(first, sizeof first, "%02X ", digest[0]);
    EXPECT_EQ(info.sha1_fingerprint.substr(0, 3), first);
    EXPECT_NE(info.valid_not_before.find(" (DD/MM/YY)"), std::string::npos);
}

// Names whose values hold the one-line form's separators: the details show
// each value as the certificate carries it, never a name made up from them.
struct SpoofRow {
    // Becomes the suffix of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    halv_test::CertOptions options;
    std::string common_name;
    std::string organization;
    std::string unit;
};

void PrintTo(SpoofRow const& row, std::ostream* out) { *out << row.name; }

halv_test::CertOptions with_names(std::string cn, std::string o, std::string ou)
{
    halv_test::CertOptions options;
    options.common_name = std::move(cn);
    options.organization = std::move(o);
    options.organizational_unit = std::move(ou);
    return options;
}

class SpoofedNames : public ::testing::TestWithParam<SpoofRow> {};

// The certificate is signed by the intermediate, so the issuer fields must stay the intermediate's
// own whatever the subject contains.
TEST_P(SpoofedNames, FieldsAreTheCertificatesOwnValues)
{
    const halv_test::TestPki& pki = halv_test::test_pki();
    halv_test::KeyAndCert cert = halv_test::make_certificate(GetParam().options, pki.leaf.key, &pki.intermediate);
    X509CertInfo info;
    info.load_from_cert(cert.cert.get());

    EXPECT_EQ(info.issued_to_common_name, GetParam().common_name);
    EXPECT_EQ(info.issued_to_organization, GetParam().organization);
    EXPECT_EQ(info.issued_to_organizational_unit, GetParam().unit);
    EXPECT_EQ(info.issued_by_common_name, "Halvane Test Intermediate CA");
}

// In the first row a one-line subject would contain "CN=attacker.example/CN=bank.example". Split
// at the slashes it has two CN entries, and as the later of two equal keys wins in
// parse_X509_line, the name would come out as bank.example. The record must give the whole value
// instead.
INSTANTIATE_TEST_SUITE_P(
    Names, SpoofedNames,
    ::testing::Values(
        SpoofRow{"slash_in_common_name", with_names("attacker.example/CN=bank.example", "Evil", "Ops"),
                 "attacker.example/CN=bank.example", "Evil", "Ops"},
        SpoofRow{"slash_in_organization", with_names("attacker.example", "Evil/O=Bank Inc/CN=bank.example", "Ops"),
                 "attacker.example", "Evil/O=Bank Inc/CN=bank.example", "Ops"},
        SpoofRow{"equals_in_unit", with_names("attacker.example", "Evil", "x=y/CN=bank.example"), "attacker.example",
                 "Evil", "x=y/CN=bank.example"},
        SpoofRow{"utf8_value", with_names("b\xC3\xA4nk.example", "\xE6\x97\xA5\xE6\x9C\xAC", "Ops"), "b\xC3\xA4nk.example",
                 "\xE6\x97\xA5\xE6\x9C\xAC", "Ops"}),
    [](auto const& info) { return std::string(info.param.name); });

struct LineRow {
    const char* line;
    std::map<std::string, std::string> entries;
};

class ParseLine : public ::testing::TestWithParam<LineRow> {};

TEST_P(ParseLine, SplitsIntoEntries)
{
    char buffer[256] = {};
    // The text is copied into a zeroed, writable buffer, and the size passed on is that of the
    // buffer, not of the text. A row longer than 255 characters would be cut here.
    snprintf(buffer, sizeof buffer, "%s", GetParam().line);
    EXPECT_EQ(X509CertInfo::parse_X509_line(buffer, 256), GetParam().entries);
}

void PrintTo(const LineRow& row, std::ostream* out)
{
    *out << halv_test::param_name(row.line);
}

// A repeated key keeps its last value (OU gives B), and an entry with an empty value is dropped. A
// second equals sign moves the key: "/CN=a=b" gives a with the value b and no CN at all.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLine,
    ::testing::Values(
        LineRow{"/C=US/O=Example Org/CN=host", {{"C", "US"}, {"O", "Example Org"}, {"CN", "host"}}},
        LineRow{"/C=CA/O=Org/OU=A/OU=B/CN=srv", {{"C", "CA"}, {"O", "Org"}, {"OU", "B"}, {"CN", "srv"}}},
        LineRow{"/CN=/O=Org", {{"O", "Org"}}},
        LineRow{"/CN=a=b", {{"a", "b"}}},
        LineRow{"", {}}));

struct TimeRow {
    int type;
    const char* data;
    std::string text;
};

class TimeText : public ::testing::TestWithParam<TimeRow> {};

TEST_P(TimeText, DatePartOnly)
{
    // Building the string by hand lets a row pair any ASN.1 type with any text, including pairs
    // that a checking time setter would refuse.
    ASN1_STRING* time = ASN1_STRING_type_new(GetParam().type);
    ASN1_STRING_set(time, GetParam().data, -1);
    EXPECT_EQ(X509CertInfo::ASN1_TIME_to_string(time), GetParam().text);
    ASN1_STRING_free(time);
}

void PrintTo(const TimeRow& row, std::ostream* out)
{
    *out << halv_test::param_name(row.type) + "_" + halv_test::param_name(row.data);
}

// "251231235959Z" is read as year 25, month 12, day 31 and printed day first; a GeneralizedTime
// keeps its four-digit year. Text that is too short is an error, and so is well-formed text under
// a type that is not a time.
INSTANTIATE_TEST_SUITE_P(Times, TimeText,
                         ::testing::Values(TimeRow{V_ASN1_UTCTIME, "251231235959Z", "31/12/25 (DD/MM/YY)"},
                                           TimeRow{V_ASN1_GENERALIZEDTIME, "20491231235959Z", "31/12/2049 (DD/MM/YYYY)"},
                                           TimeRow{V_ASN1_UTCTIME, "2512312", "<Error>"},
                                           TimeRow{V_ASN1_OCTET_STRING, "251231235959Z", "<Error>"}));

TEST(X509CertInfo, NullTimeIsAnError)
{
    EXPECT_EQ(X509CertInfo::ASN1_TIME_to_string(nullptr), "<Error>");
}

TEST(SelfIssued, SubjectEqualsIssuer)
{
    EXPECT_TRUE(Security::self_issued_cert(halv_test::test_pki().self_signed.cert.get()));
    // A root CA counts as self-issued just as a self-signed server certificate does.
    EXPECT_TRUE(Security::self_issued_cert(halv_test::test_pki().ca.cert.get()));
    EXPECT_FALSE(Security::self_issued_cert(halv_test::test_pki().leaf.cert.get()));
}

}  // namespace
