// Splitting a broker address into host and port, including addresses long
// enough to exhaust the stack of a recursive matcher.

#include <gtest/gtest.h>

#include "broker_https_xml_client/server_url.h"

namespace {

struct UrlRow {
    // Becomes the suffix of the test's name through the lambda at the end, so it must be unique
    // and hold only letters, digits and underscores.
    const char* name;
    std::string url;
    bool accepted;
    // Host and port are compared only for accepted rows; refused rows leave them empty.
    std::string host;
    std::string port;
};

// GoogleTest finds this by the row's namespace. Printing the name alone keeps the hundred-kilobyte
// addresses out of the test output.
void PrintTo(UrlRow const& row, std::ostream* out) { *out << row.name; }

class ServerUrlSplit : public ::testing::TestWithParam<UrlRow> {};

TEST_P(ServerUrlSplit, GivesHostAndPortOrRefuses)
{
    // Filled beforehand so that a refusal which still writes either field shows up below.
    ServerUrl out{"untouched", "untouched"};
    // "443" is the default port, expected back when the address names none or ends in a bare
    // colon.
    const bool accepted = parse_server_url(GetParam().url, "443", out);

    ASSERT_EQ(accepted, GetParam().accepted);
    EXPECT_EQ(out.host, accepted ? GetParam().host : "untouched");
    EXPECT_EQ(out.port, accepted ? GetParam().port : "untouched");
}

// Leaves room for five characters: with ":4433" the address is exactly kMaxBrokerAddressLength
// long, with ":44330" one more.
const std::string kLongest(kMaxBrokerAddressLength - 5, 'h');

INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerUrlSplit,
    ::testing::Values(UrlRow{"bare_host", "broker.example", true, "broker.example", "443"},
                      UrlRow{"https_with_port", "https://broker.example:8443", true, "broker.example", "8443"},
                      UrlRow{"http_scheme", "http://10.0.0.1", true, "10.0.0.1", "443"},
                      UrlRow{"empty_port", "broker.example:", true, "broker.example", "443"},
                      UrlRow{"path_is_part_of_the_host", "broker.example/x", true, "broker.example/x", "443"},
                      UrlRow{"letters_after_port", "broker.example:44a", false, "", ""},
                      UrlRow{"second_colon", "broker.example:44:45", false, "", ""},
                      UrlRow{"empty", "", false, "", ""},
                      UrlRow{"scheme_only", "https://", false, "", ""},
                      UrlRow{"upper_case_scheme_is_a_host_with_bad_port", "HTTPS://h", false, "", ""},
                      UrlRow{"longest_taken", kLongest + ":4433", true, kLongest, "4433"},
                      UrlRow{"one_character_too_long", kLongest + ":44330", false, "", ""},
                      UrlRow{"hundred_kilobytes", std::string(100000, 'a'), false, "", ""},
                      UrlRow{"hundred_kilobytes_of_port", "h:" + std::string(100000, '1'), false, "", ""}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace
