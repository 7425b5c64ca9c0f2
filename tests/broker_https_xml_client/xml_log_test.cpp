// What the transport writes to the broker log for the documents it sends and
// receives: the masked, printed document, and never a planted secret.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "broker_https_xml_client/xml_log.h"
#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/tls/tls_test_server.h"

using namespace transport_test;
using halv_test::Reply;

namespace {

// The path whose documents are logged. It is also the default in logged_lines_of, so a test names
// a path only when the path is what it checks.
const char* const kConnectionManagerPath = "/vorix-broker/xml";

// Parses a copy of the document, logs it once and returns the captured lines. The capture is set
// up before log_xml_doc runs, so the heading comes first in the result and the document after it.
std::vector<std::string> logged_lines_of(std::string xml, int type, std::string const& path = kConnectionManagerPath)
{
    LogCapture log;
    rapidxml::xml_document<char> doc;
    // rapidxml parses in place: it needs writable text that ends in a zero byte, and its nodes
    // point into that text afterwards. The buffer must therefore stay alive and unchanged until
    // log_xml_doc has returned.
    std::vector<char> buffer(xml.begin(), xml.end());
    buffer.push_back('\0');
    doc.parse<0>(buffer.data());
    log_xml_doc(doc, type, path);
    return log.lines();
}

TEST(XmlLog, PrintsOneElementPerLineIndentedByTwoBlanks)
{
    // Parsing turns the entity in the name into a plain ampersand, so the expected line shows that
    // the printer escapes it again. An element with only text stays on one line, and an empty one
    // is printed in the short form.
    auto lines = logged_lines_of("<vorix-client version=\"2.1\"><hello><name>a&amp;b</name><empty/></hello></vorix-client>",
                                 MSG_SENDING);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Sending XML: -------------------------",
                         "XML: <vorix-client version=\"2.1\">",
                         "XML:   <hello>",
                         "XML:     <name>a&amp;b</name>",
                         "XML:     <empty/>",
                         "XML:   </hello>",
                         "XML: </vorix-client>",
                     }));
}

TEST(XmlLog, ReceivedDocumentsHaveTheirOwnHeading)
{
    // The direction picks the heading. A root without children takes a single line with no
    // indentation after the prefix.
    auto lines = logged_lines_of("<r/>", MSG_RECEIVED);
    EXPECT_EQ(lines, (std::vector<std::string>{"Received XML: ------------------------", "XML: <r/>"}));
}

// The value 7 stands for no direction. The error line replaces the whole output, so neither a
// heading nor the document follows it.
TEST(XmlLog, UnknownDirectionLogsOnlyTheError)
{
    EXPECT_EQ(logged_lines_of("<r/>", 7), (std::vector<std::string>{"ERROR - Unknown XML message type!"}));
}

// Whether a document reaches the log depends on the path it travels on, never
// on what its text looks like.
struct PathRow {
    const char* name;
    std::string path;
    std::string xml;
    int type;
    // True when at least one line is expected. The lines themselves are not compared.
    bool logged;
};

// GoogleTest finds this overload through the namespace of PathRow and shows a failing row by its
// name; without it the report would print the raw bytes of the struct.
void PrintTo(PathRow const& row, std::ostream* out) { *out << row.name; }

class LoggedByPath : public ::testing::TestWithParam<PathRow> {};

TEST_P(LoggedByPath, OnlyConnectionManagerDocumentsAreLogged)
{
    auto lines = logged_lines_of(GetParam().xml, GetParam().type, GetParam().path);
    EXPECT_EQ(!lines.empty(), GetParam().logged) << ::testing::PrintToString(lines);
}

// The Kelm rows vary the root's attributes, the quoting and the direction, and none may leave a
// line. The row with direction 7 shows that the path outranks the direction: not even the error
// line appears. The last row is the counterpart, a document with a Kelm-like root on the
// connection manager's path, which is logged all the same.
INSTANTIATE_TEST_SUITE_P(
    Paths, LoggedByPath,
    ::testing::Values(
        PathRow{"kelm_request", kKelmXmlPath, "<broker version=\"9.0\"><do-submit-authentication/></broker>",
                MSG_SENDING, false},
        PathRow{"kelm_reply", kKelmXmlPath, "<broker version=\"9.0\"><result>ok</result></broker>", MSG_RECEIVED,
                false},
        PathRow{"kelm_reply_without_version", kKelmXmlPath, "<broker><result>error</result></broker>", MSG_RECEIVED,
                false},
        PathRow{"kelm_reply_with_other_attributes", kKelmXmlPath,
                "<broker  version='4.0'><set-locale><result>ok</result></set-locale></broker>", MSG_RECEIVED, false},
        PathRow{"unknown_direction_on_kelm_path", kKelmXmlPath, "<broker/>", 7, false},
        PathRow{"connection_manager_request", kConnectionManagerPath, "<vorix-client version=\"2.1\"><hello/></vorix-client>",
                MSG_SENDING, true},
        PathRow{"connection_manager_reply", kConnectionManagerPath,
                "<vorix-broker version=\"2.1\"><hello-resp/></vorix-broker>", MSG_RECEIVED, true},
        PathRow{"connection_manager_document_looking_like_kelm", kConnectionManagerPath,
                "<broker version=\"4.0\"><result>ok</result></broker>", MSG_RECEIVED, true}));

// Each document plants a secret; the masked line must appear and the secret
// must not, whichever direction the document travels.
struct MaskRow {
    const char* name;
    std::string xml;
    // Text that must not occur anywhere in the output. Where the mask keeps the first characters,
    // this can be a later part of the value: for ABCDEFGHIJKLMNOPQRST it is EFGHIJ, because ABCD
    // may be shown.
    std::string secret;
    // One complete output line, with its prefix and indentation but without a line end.
    std::string masked_line;
};

void PrintTo(MaskRow const& row, std::ostream* out) { *out << row.name; }

class Masking : public ::testing::TestWithParam<MaskRow> {};

TEST_P(Masking, SecretNeverReachesTheLog)
{
    for (int type : {MSG_SENDING, MSG_RECEIVED}) {
        auto lines = logged_lines_of(GetParam().xml, type);
        // The lines are joined so that a secret is found in whichever line it lands. Each gets a
        // line end, so the match on the masked line also proves that nothing follows the mask.
        std::string all;
        for (auto const& line : lines)
            all += line + "\n";
        EXPECT_EQ(all.find(GetParam().secret), std::string::npos) << all;
        EXPECT_NE(all.find(GetParam().masked_line + "\n"), std::string::npos) << all;
    }
}

// Passwords and the OAuth code become five stars whatever their length, even when the value is
// CDATA, a child element or an attribute. Connect tags and gateway tickets keep a short start and
// their length: 20 characters leave ABCD, while the four of WXYZ leave only WX. A line end inside
// the value counts, so 8 + 1 + 8 gives length 17.
INSTANTIATE_TEST_SUITE_P(
    Secrets, Masking,
    ::testing::Values(
        MaskRow{"password", "<a><password>Hunter2Secret</password></a>", "Hunter2Secret", "XML:   <password>*****</password>"},
        MaskRow{"password_with_attribute", "<a><password type=\"x\">Hunter2Secret</password></a>", "Hunter2Secret",
                "XML:   <password type=\"x\">*****</password>"},
        MaskRow{"password_over_lines", "<a><password>Hunter2\nSecret</password></a>", "Secret",
                "XML:   <password>*****</password>"},
        MaskRow{"password_cdata", "<a><password><![CDATA[Hunter2Secret]]></password></a>", "Hunter2Secret",
                "XML:   <password>*****</password>"},
        MaskRow{"password_nested", "<a><password><v>Hunter2Secret</v></password></a>", "Hunter2Secret",
                "XML:   <password>*****</password>"},
        MaskRow{"password_attribute", "<a password=\"Hunter2Secret\"/>", "Hunter2Secret", "XML: <a password=\"*****\"/>"},
        MaskRow{"old_password", "<a><old-password>OldSecret9</old-password></a>", "OldSecret9",
                "XML:   <old-password>*****</old-password>"},
        MaskRow{"new_password", "<a><new-password>NewSecret9</new-password></a>", "NewSecret9",
                "XML:   <new-password>*****</new-password>"},
        MaskRow{"oauth_code", "<a><oauth-code>4/0AfJohXn9</oauth-code></a>", "0AfJohXn9",
                "XML:   <oauth-code>*****</oauth-code>"},
        MaskRow{"connect_tag", "<a><connect-tag>ABCDEFGHIJKLMNOPQRST</connect-tag></a>", "EFGHIJ",
                "XML:   <connect-tag>ABCD***** (length 20)</connect-tag>"},
        MaskRow{"connect_tag_short", "<a><connect-tag>WXYZ</connect-tag></a>", "WXYZ",
                "XML:   <connect-tag>WX***** (length 4)</connect-tag>"},
        MaskRow{"connect_tag_over_lines", "<a><connect-tag>ABCDEFGH\nIJKLMNOP</connect-tag></a>", "IJKLMNOP",
                "XML:   <connect-tag>ABCD***** (length 17)</connect-tag>"},
        MaskRow{"gateway_ticket", "<a><gateway-ticket id=\"1\">TICKET-0123456789</gateway-ticket></a>", "0123456789",
                "XML:   <gateway-ticket id=\"1\">TICK***** (length 17)</gateway-ticket>"}));

TEST(XmlLogOverTheWire, NoPlantedSecretInAnyCapturedLine)
{
    TempDir home;
    // The capture starts before the server and the client exist, so lines logged while connecting
    // are searched as well.
    LogCapture log;
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    server.push_reply(Reply::chunked(
        "<vorix-broker version=\"2.1\"><allocate-resp><target><connect-tag>CT-PLANTED-SECRET-1</connect-tag>"
        "<gateway-ticket>GW-PLANTED-SECRET-2</gateway-ticket></target></allocate-resp></vorix-broker>",
        {17, 33}, 5));
    auto client = make_client(home.path());
    connect_and_wait(*client, server.address(), Security::MODE_STRICT);
    PostOutcome outcome = post_and_wait(
        *client,
        "<vorix-client version=\"2.1\"><authenticate><user>u</user>\n<password type=\"plain\">PW-PLANTED\n-SECRET-3</password>"
        "<oauth-code>OA-PLANTED-SECRET-4</oauth-code></authenticate></vorix-client>");

    // Stops on a failed post, because the last check walks into the reply's document.
    ASSERT_EQ(outcome.result.value, IHttpsXmlClient::PostResult::POST_OK);
    const std::string all = log.joined();
    // PLANTED-SECRET is common to the connect tag, the gateway ticket and the OAuth code. The
    // password has a line end in its middle, so that text could not match it; its two halves are
    // searched for one by one.
    for (const char* secret : {"PLANTED-SECRET", "PW-PLANTED", "SECRET-3"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
    // CT-PLANTED-SECRET-1 has 19 characters, of which the first four stay. The element lies three
    // levels below the root, hence six blanks of indentation.
    EXPECT_NE(all.find("XML:       <connect-tag>CT-P***** (length 19)</connect-tag>"), std::string::npos) << all;
    // The document handed to the caller is untouched.
    EXPECT_STREQ(outcome.result.document->first_node()->first_node()->first_node()->first_node("connect-tag")->value(),
                 "CT-PLANTED-SECRET-1");
}

// A Kelm conversation and a connection-manager one over the same connection:
// only the connection-manager documents appear, the Kelm request (with its
// password) and its reply (even one without a version attribute) do not.
TEST(XmlLogOverTheWire, KelmDocumentsNeverReachTheLogWhateverTheirShape)
{
    TempDir home;
    LogCapture log;
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    // Replies are given out in the order they were pushed: this one answers the Kelm post, the
    // next one the connection manager's.
    server.push_reply(Reply::ok("<broker><submit-authentication><result>ok</result>"
                                "<connect-tag>KELM-REPLY-SECRET</connect-tag></submit-authentication></broker>"));
    server.push_reply(Reply::ok("<vorix-broker version=\"2.1\"><hello-resp/></vorix-broker>"));
    auto client = make_client(home.path());
    connect_and_wait(*client, server.address(), Security::MODE_STRICT);

    PostOutcome kelm = post_and_wait(*client,
                                     "<?xml version=\"1.0\"?>\r\n<broker version=\"4.5\">\r\n<do-submit-authentication>"
                                     "<password>KELM-PASSWORD</password></do-submit-authentication>\r\n</broker>\r\n",
                                     30, kKelmXmlPath);
    PostOutcome vorix = post_and_wait(*client, "<vorix-client version=\"2.1\"><hello/></vorix-client>", 30,
                                      kConnectionManagerPath);

    ASSERT_EQ(kelm.result.value, IHttpsXmlClient::PostResult::POST_OK);
    ASSERT_EQ(vorix.result.value, IHttpsXmlClient::PostResult::POST_OK);
    auto const requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // A search that may only match at position 0 is a starts-with test. The blank after the path
    // makes sure that the whole path is compared.
    EXPECT_EQ(requests[0].rfind("POST /broker/xml ", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("POST /vorix-broker/xml ", 0), 0u) << requests[1];

    // Keeps the document lines and the headings and drops whatever else was logged. Headings begin
    // with the direction, so they are recognised by the text in their middle. The exact comparison
    // then shows that the Kelm exchange left not even a heading.
    std::vector<std::string> xml_lines;
    for (auto const& line : log.lines())
        if (line.rfind("XML", 0) == 0 || line.find(" XML: ---") != std::string::npos)
            xml_lines.push_back(line);
    EXPECT_EQ(xml_lines, (std::vector<std::string>{
                             "Sending XML: -------------------------",
                             "XML: <vorix-client version=\"2.1\">",
                             "XML:   <hello/>",
                             "XML: </vorix-client>",
                             "Received XML: ------------------------",
                             "XML: <vorix-broker version=\"2.1\">",
                             "XML:   <hello-resp/>",
                             "XML: </vorix-broker>",
                         }));
    // Searches the whole log, not just the filtered lines. The opening bracket before broker keeps
    // the search from matching the vorix-broker root, which belongs there.
    const std::string all = log.joined();
    for (const char* kelm_text : {"KELM-PASSWORD", "KELM-REPLY-SECRET", "<broker", "submit-authentication"})
        EXPECT_EQ(all.find(kelm_text), std::string::npos) << kelm_text << " in\n" << all;
}

}  // namespace

namespace {

// Counts the blanks between the five-character prefix and the text: in the line for a child of the
// root the text starts at position 7, which gives 2. A line with nothing after the prefix counts
// as 0.
size_t leading_blanks(std::string const& line)
{
    const size_t text = line.find_first_not_of(' ', 5);  // after "XML: "
    return text == std::string::npos ? 0 : text - 5;
}

}  // namespace

// Each level used to add a tab to every line below it: a deep reply cost
// time and log space quadratic in its depth.
TEST(XmlLogBounds, IndentationStopsGrowingAfterSixteenLevels)
{
    auto lines = logged_lines_of(halv_test::deeply_nested_xml(60), MSG_RECEIVED);

    // The heading, 59 opening tags, the innermost element and 59 closing tags make 120 lines.
    ASSERT_EQ(lines.size(), 1u + 2 * 60 - 1) << "one line per tag, the innermost element on one line";
    size_t widest = 0;
    // Starts at 1 because the heading has no prefix to skip.
    for (size_t i = 1; i < lines.size(); ++i)
        widest = std::max(widest, leading_blanks(lines[i]));
    EXPECT_EQ(widest, 32u);
    EXPECT_EQ(lines[17], "XML: " + std::string(32, ' ') + "<a>");
}

TEST(XmlLogBounds, LongDocumentIsCutAfterItsLastWholeLineWithAMarker)
{
    // An item with a four-digit number prints as 32 characters and a line end. The 4000 such items
    // alone come to 132000 bytes, about twice the limit, so the password at the end lies well
    // beyond the cut.
    std::string xml = "<list>";
    for (int i = 0; i < 5000; ++i)
        xml += "<item>value number " + std::to_string(i) + "</item>";
    xml += "<password>hunter2-secret</password></list>";

    auto lines = logged_lines_of(xml, MSG_SENDING);
    size_t logged = 0;
    for (auto const& line : lines)
        logged += line.size();

    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "XML: ... (cut: the document is longer than 65536 bytes)");
    // The limit applies to the printed document. The five characters of prefix on each line come
    // on top, and the 100 leave room for the heading and the marker.
    EXPECT_LT(logged, 64u * 1024 + 5u * lines.size() + 100u);
    // The line before the marker must be a complete item, from its indentation to its closing tag,
    // so the cut falls between lines.
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 11), "XML:   <ite");
    EXPECT_EQ(lines[lines.size() - 2].substr(lines[lines.size() - 2].size() - 7), "</item>");
    for (auto const& line : lines)
        EXPECT_EQ(line.find("hunter2"), std::string::npos);
}

TEST(XmlLogBounds, ShortDocumentIsNeverCut)
{
    // The exact comparison leaves no place for a marker after the closing tag of the root.
    auto lines = logged_lines_of("<r><password>pw</password></r>", MSG_SENDING);
    EXPECT_EQ(lines, (std::vector<std::string>{"Sending XML: -------------------------", "XML: <r>",
                                               "XML:   <password>*****</password>", "XML: </r>"}));
}
