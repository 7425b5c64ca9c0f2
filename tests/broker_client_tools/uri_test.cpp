/*
 * Pins down how an address is split into scheme, host and port. Each table row is parsed by the
 * constructor and compared field by field; the remaining tests parse a second address into a used
 * object and split a host of about a million characters.
 */
#include "broker_client_tools/Uri.h"
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

namespace {

struct UriCase {
    std::string address;
    std::string scheme;
    std::string host;
    std::string port;
};

class UriTable : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriTable, SplitsAddress)
{
    const UriCase& c = GetParam();
    Uri uri(c.address);
    EXPECT_EQ(uri.scheme, c.scheme) << c.address;
    EXPECT_EQ(uri.host, c.host) << c.address;
    EXPECT_EQ(uri.port, c.port) << c.address;
}

void PrintTo(const UriCase& row, std::ostream* out)
{
    *out << halv_test::param_name(row.address);
}

// In these rows only lower-case http and https before :// count as a scheme; otherwise the host
// runs to the first colon. A port is the digits right after the colon, so 12ab gives 12 and abc
// gives nothing. A path after the port is dropped.
INSTANTIATE_TEST_SUITE_P(
    Addresses, UriTable,
    ::testing::Values(
        UriCase{"", "", "", ""},
        UriCase{"https://", "https", "", ""},
        UriCase{"http://", "http", "", ""},
        UriCase{"https://broker.example:8443/path?x=1", "https", "broker.example", "8443"},
        UriCase{"http://host:80", "http", "host", "80"},
        UriCase{"broker.example", "", "broker.example", ""},
        UriCase{"HTTPS://broker.example", "", "HTTPS", ""},
        UriCase{"broker.example/path/more", "", "broker.example/path/more", ""},
        UriCase{"broker.example:abc", "", "broker.example", ""},
        UriCase{"broker.example:", "", "broker.example", ""},
        UriCase{"broker.example:12ab", "", "broker.example", "12"},
        UriCase{"[::1]:443", "", "[", ""},
        UriCase{"ftp://host:21", "", "ftp", ""},
        UriCase{"https://host\nline:7", "https", "host\nline", "7"}));

TEST(Uri, ParseReplacesEveryField)
{
    Uri uri("https://first:1");
    uri.parse("second");
    EXPECT_EQ(uri.scheme, "");
    EXPECT_EQ(uri.host, "second");
    EXPECT_EQ(uri.port, "");
}

TEST(Uri, VeryLongAddressIsSplitWithoutFault)
{
    const std::string host(1 << 20, 'a');
    Uri uri("https://" + host + ":443/x");
    EXPECT_EQ(uri.host, host);
    EXPECT_EQ(uri.port, "443");
}

} // namespace
