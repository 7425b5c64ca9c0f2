// What the transport writes to the broker log for the documents it sends and
// receives: the masked, printed document, and never a planted secret.

#include <gtest/gtest.h>

#include <vector>

#include "broker_https_xml_client/xml_log.h"
#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/tls/tls_test_server.h"

using namespace transport_test;
using halv_test::Reply;

namespace {

std::vector<std::string> logged_lines_of(std::string xml, int type)
{
    LogCapture log;
    rapidxml::xml_document<char> doc;
    std::vector<char> buffer(xml.begin(), xml.end());
    buffer.push_back('\0');
    doc.parse<0>(buffer.data());
    log_xml_doc(doc, type);
    return log.lines();
}

TEST(XmlLog, PrintsOneElementPerLineIndentedByTwoBlanks)
{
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
    auto lines = logged_lines_of("<r/>", MSG_RECEIVED);
    EXPECT_EQ(lines, (std::vector<std::string>{"Received XML: ------------------------", "XML: <r/>"}));
}

TEST(XmlLog, UnknownDirectionLogsOnlyTheError)
{
    EXPECT_EQ(logged_lines_of("<r/>", 7), (std::vector<std::string>{"ERROR - Unknown XML message type!"}));
}

TEST(XmlLog, KelmDocumentsAreNotLogged)
{
    EXPECT_TRUE(logged_lines_of("<broker version=\"9.0\"><do-submit-authentication/></broker>", MSG_SENDING).empty());
    EXPECT_TRUE(logged_lines_of("<broker version=\"9.0\"><result>ok</result></broker>", MSG_RECEIVED).empty());
}

// Each document plants a secret; the masked line must appear and the secret
// must not, whichever direction the document travels.
struct MaskRow {
    const char* name;
    std::string xml;
    std::string secret;
    std::string masked_line;
};

void PrintTo(MaskRow const& row, std::ostream* out) { *out << row.name; }

class Masking : public ::testing::TestWithParam<MaskRow> {};

TEST_P(Masking, SecretNeverReachesTheLog)
{
    for (int type : {MSG_SENDING, MSG_RECEIVED}) {
        auto lines = logged_lines_of(GetParam().xml, type);
        std::string all;
        for (auto const& line : lines)
            all += line + "\n";
        EXPECT_EQ(all.find(GetParam().secret), std::string::npos) << all;
        EXPECT_NE(all.find(GetParam().masked_line + "\n"), std::string::npos) << all;
    }
}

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
                "XML:   <gateway-ticket id=\"1\">TICK***** (length 17)</gateway-ticket>"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(XmlLogOverTheWire, NoPlantedSecretInAnyCapturedLine)
{
    TempDir home;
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

    ASSERT_EQ(outcome.result.value, IHttpsXmlClient::PostResult::POST_OK);
    const std::string all = log.joined();
    for (const char* secret : {"PLANTED-SECRET", "PW-PLANTED", "SECRET-3"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
    EXPECT_NE(all.find("XML:       <connect-tag>CT-P***** (length 19)</connect-tag>"), std::string::npos) << all;
    // The document handed to the caller is untouched.
    EXPECT_STREQ(outcome.result.document->first_node()->first_node()->first_node()->first_node("connect-tag")->value(),
                 "CT-PLANTED-SECRET-1");
}

}  // namespace
