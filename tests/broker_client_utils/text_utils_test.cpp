/*
 * Checks the text helpers by comparing what they return, or log, with literal strings. The
 * escaping, UTF-8 and line-break tests share one row type, and each runs its own table of rows
 * through a parameterized fixture. The certificate and error tests drive OpenSSL directly and
 * depend on its error queue, which has to be empty before the first message is compared. Tests of
 * the log read back what a LogCapture collected while it was in scope.
 */
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "broker_client_utils/BrokerClientOauth.h"
#include "broker_client_utils/text_utils.h"
#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/tls/test_certs.h"
#include "tests/fixtures/param_name.h"

using namespace transport_test;

namespace {

// Both sides are std::string, so a row can hold a NUL byte, as the "nul\0ok" row with its explicit
// length of 6 does.
struct TextRow {
    std::string in;
    std::string out;
};

class HtmlEncode : public ::testing::TestWithParam<TextRow> {};

TEST_P(HtmlEncode, EscapesTheFiveCharacters)
{
    EXPECT_EQ(html_encode(GetParam().in), GetParam().out);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextRow.
void PrintTo(const TextRow& row, std::ostream* out)
{
    *out << halv_test::param_name(row.in);
}

// An ampersand is escaped even where it already starts an entity, so "a&amp;b" becomes
// "a&amp;amp;b" and encoding twice is not the same as encoding once. Bytes above ASCII pass
// through.
INSTANTIATE_TEST_SUITE_P(Texts, HtmlEncode,
                         ::testing::Values(TextRow{"", ""}, TextRow{"plain text", "plain text"},
                                           TextRow{"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
                                           TextRow{"a&amp;b", "a&amp;amp;b"},
                                           TextRow{"P@ss <w0rd>", "P@ss &lt;w0rd&gt;"},
                                           TextRow{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}));

// Outside text goes into UTF-8-only places (the harness's messages): every
// byte that is not part of a well-formed sequence becomes U+FFFD.
class ValidUtf8 : public ::testing::TestWithParam<TextRow> {};

TEST_P(ValidUtf8, ReplacesEveryIllFormedByte)
{
    EXPECT_EQ(valid_utf8(GetParam().in), GetParam().out);
    // Bytes in place (a parsed reply's text) come out the same.
    EXPECT_EQ(valid_utf8(GetParam().in.data(), GetParam().in.size()), GetParam().out);
}

const std::string kFffd = "\xEF\xBF\xBD";

// Replacement goes byte by byte, not sequence by sequence: the encoded surrogate ED A0 80 gives
// three marks, F4 90 80 80 (above U+10FFFF) gives four, and the cut E6 97 gives two while the "x"
// after it survives. The literal "a\xFF" "b" is split because the hex escape would otherwise take
// in the b.
INSTANTIATE_TEST_SUITE_P(
    Texts, ValidUtf8,
    ::testing::Values(TextRow{"", ""}, TextRow{"plain", "plain"}, TextRow{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
                      TextRow{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, TextRow{"a\xFF" "b", "a" + kFffd + "b"},
                      TextRow{"cut \xC3", "cut " + kFffd}, TextRow{"\xC0\xAF", kFffd + kFffd},
                      TextRow{"\xED\xA0\x80", kFffd + kFffd + kFffd}, TextRow{"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
                      TextRow{"\xE6\x97x", kFffd + kFffd + "x"},
                      TextRow{"\xc3\xa9 then \xFF", "\xc3\xa9 then " + kFffd}, TextRow{"ascii then \xc3\xa9", "ascii then \xc3\xa9"},
                      TextRow{"\xc3\xa9\xc3", "\xc3\xa9" + kFffd}, TextRow{std::string("nul\0ok", 6), std::string("nul\0ok", 6)}));

TEST(UnsendableCharacter, FindsControlCharactersXmlCannotCarry)
{
    EXPECT_EQ(find_unsendable_character("tab\tLF\nCR\r fine"), std::string::npos);
    EXPECT_EQ(find_unsendable_character("\xc3\xa9 utf-8 \x7f"), std::string::npos);
    // The length is given because a plain literal would end at the NUL; the result is the index of
    // the offending byte, here 2.
    EXPECT_EQ(find_unsendable_character(std::string("ab\0c", 4)), 2u);
    EXPECT_EQ(find_unsendable_character("x\x01"), 1u);
    EXPECT_EQ(find_unsendable_character("\x1b[0m"), 0u);
    EXPECT_EQ(find_unsendable_character("\x0b"), 0u);
}

class CrToCrlf : public ::testing::TestWithParam<TextRow> {};

TEST_P(CrToCrlf, OnlyLoneCarriageReturnsGainALineFeed)
{
    EXPECT_EQ(cr_to_crlf(GetParam().in), GetParam().out);
}

// In "\r\r\n\r" the first and last returns stand alone and gain a line feed, while the pair in the
// middle is kept, which makes three CRLF breaks. A lone line feed is left as it is.
INSTANTIATE_TEST_SUITE_P(Texts, CrToCrlf,
                         ::testing::Values(TextRow{"", ""}, TextRow{"no breaks", "no breaks"},
                                           TextRow{"a\rb", "a\r\nb"}, TextRow{"a\r\nb", "a\r\nb"},
                                           TextRow{"\r\r\n\r", "\r\n\r\n\r\n"}, TextRow{"a\nb", "a\nb"}));

TEST(X509Text, SubjectIssuerAndSerialOfTheTestLeaf)
{
    X509* leaf = halv_test::test_pki().leaf.cert.get();
    EXPECT_EQ(GetX509SubjectName(leaf), "C=CA; O=Halvane Test; OU=Transport; CN=localhost");
    EXPECT_EQ(GetX509IssuerName(leaf), "C=CA; O=Halvane Test; OU=Test CA; CN=Halvane Test Intermediate CA");
    // The serial is expected in decimal. ASN1_INTEGER_get returns a long, so this comparison needs
    // a test serial that fits in one.
    EXPECT_EQ(GetX509SerialNumber(leaf), std::to_string(ASN1_INTEGER_get(X509_get0_serialNumber(leaf))));
}

TEST(X509Text, NameEntriesInCertificateOrder)
{
    X509_NAME* name = X509_NAME_new();
    // The first -1 takes the length from the C string, the second appends the entry at the end,
    // and 0 puts it in a set of its own, so the order of calls is the order in the name.
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("CA"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Org"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("srv"), -1, -1, 0);
    EXPECT_EQ(StringifyX509Name(name), "C=CA; O=Org; CN=srv");
    X509_NAME_free(name);
}

TEST(SslErrors, CallerTextThenEveryQueuedError)
{
    LogCapture log;
    // Errors left on this thread by earlier code would add lines to the first dump.
    ERR_clear_error();
    // The %s must come out untouched, which shows that the caller's text is not used as a format.
    dump_sll_errors_to_log("RSA_new failed %s");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"RSA_new failed %s"}));

    ERR_raise(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
    dump_sll_errors_to_log("EVP_PKEY_new failed");
    auto lines = log.lines();
    // The capture accumulates: one line from the first dump, then the caller's text and one queued
    // error from the second.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "EVP_PKEY_new failed");
    EXPECT_NE(lines[2].find("malloc failure"), std::string::npos) << lines[2];
    // Dumping also drains the queue, so the same error is not logged again by the next call.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(BrokerLog, NothingIsCalledWithoutAHook)
{
    {
        LogCapture log;
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, -500, "seen %d", 1);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"seen 1"}));
    }
    // The end of the block above destroyed the capture, and its hook must have gone with it. The
    // call that follows has no expectation of its own; it only has to return without a hook.
    EXPECT_EQ(get_broker_log_function(), nullptr);
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, -500, "not seen");
}

TEST(SmallHelpers, VersionAndOauthPlaceholder)
{
    EXPECT_STREQ(Vorix_Broker_Client_SDK_getVersion(), "r02_01@40317.122");
    std::string token = "unchanged";
    EXPECT_EQ(BrokerClientOauth::authenticate_via_oauth_code("", token), 4);
    EXPECT_EQ(token, "unchanged");
}

}  // namespace
