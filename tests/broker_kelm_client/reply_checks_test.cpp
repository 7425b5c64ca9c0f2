// The checks every reply passes first, seen through the hello (set-locale)
// reply, whose own reading is small.
#include "tests/broker_kelm_client/KelmHarness.h"
#include "tests/fixtures/transport/BrokerLogCapture.h"

namespace {

using HelloCall = std::tuple<BrokerResult, HelloResult, AuthResult>;

// Feeds prepared replies and transport failures to the client's hello and compares the reported
// result with the expected text. A helper connects, sends the hello and hands back what its
// handler received, so each table row needs only a reply and an outcome. The rows cover the checks
// on the envelope, on a result at top level and on the result inside set-locale. Two further tests
// cover replies nobody takes: one without a handler, and one whose client is already gone.
HelloCall hello_with(KelmHarness& h, IHttpsXmlClient::PostResult reply)
{
    h.client->connect_to_broker("https://127.0.0.1:1", "p", "v", "Linux", "fr_FR", Security::MODE_STRICT, "",
                                false, [](BrokerResult, CertResult) {});
    return h.exchange_result<BrokerResult, HelloResult, AuthResult>(
        [&](SendHelloResponseHandler handler) { h.client->send_hello(handler); }, reply);
}

IHttpsXmlClient::PostResult failed_post(IHttpsXmlClient::PostResult::PostValue value)
{
    // Neither string occurs in the expected texts: the client reports a failed post in its own
    // words.
    return IHttpsXmlClient::PostResult(value, "transport text", "where");
}

TEST(KelmReplyChecks, EveryReplyIsCheckedBeforeItIsRead)
{
    // The expected text is what describe() makes of the result: "ok", or severity, message, title
    // and, where there is one, detail. The flag is true only for the passed deadline, which sets
    // it apart from other transport failures.
    struct Case {
        const char* name;
        IHttpsXmlClient::PostResult reply;
        std::string expected;
        bool flag;
    };
    // A non-empty user message becomes the message with severity 3, and the error text moves to
    // the detail: "Pick another" comes first, "Error-Code: BAD_LOCALE. Message: no such. " last.
    // Without one, the error text itself is the message, with severity 5. The title tells which
    // check failed: "Making connection server request" for transport and envelope, "Generic broker
    // error" for a top-level result, "parsing hello reply" for the set-locale node.
    const std::vector<Case> cases = {
        {"ok", parsed_reply(reply_doc("<set-locale><result>ok</result></set-locale>")), "ok", false},
        {"\"OK\" is an error reply", parsed_reply(reply_doc("<set-locale><result>OK</result></set-locale>")),
         "error 5 Error-Code: Not Found.  | parsing hello reply", false},
        {"error with user message",
         parsed_reply(reply_doc("<set-locale><result>error</result><error-code>BAD_LOCALE</error-code>"
                                "<error-message>no such</error-message><user-message>Pick another</user-message>"
                                "</set-locale>")),
         "error 3 Pick another | parsing hello reply | Error-Code: BAD_LOCALE. Message: no such. ", false},
        {"error with an empty user message is reported by its error text",
         parsed_reply(reply_doc("<set-locale><result>error</result><error-code>BAD_LOCALE</error-code>"
                                "<user-message/></set-locale>")),
         "error 5 Error-Code: BAD_LOCALE.  | parsing hello reply", false},
        {"no result", parsed_reply(reply_doc("<set-locale><locale/></set-locale>")),
         "error 5 bad XML reply - missing result node | parsing hello reply", false},
        {"reply deadline passed", failed_post(IHttpsXmlClient::PostResult::POST_TIMEOUT),
         "error 5 https request timeout | Making connection server request", true},
        {"other transport failure", failed_post(IHttpsXmlClient::PostResult::POST_ERROR),
         "error 5 https request error | Making connection server request", false},
        {"empty document", parsed_reply(""),
         "error 5 bad XML reply - missing broker_node | Making connection server request", false},
        {"envelope without response", parsed_reply("<broker version=\"4.0\">text</broker>"),
         "error 5 bad XML reply - missing message node | Making connection server request", false},
        {"the envelope's name is not checked", parsed_reply("<anything><set-locale><result>ok</result></set-locale>"
                                                            "</anything>"),
         "ok", false},
        {"top-level ok is unexpected", parsed_reply(reply_doc("<result>ok</result>")),
         "error 5 Unexpected Result Value found at top level result | Generic broker error", false},
        {"top-level error without code", parsed_reply(reply_doc("<result>error</result>")),
         "error 5 Error-Code: Not Found.  | Generic broker error", false},
        {"top-level error with an empty user message",
         parsed_reply(reply_doc("<result>error</result><error-code>E</error-code><user-message/>")),
         "error 5 Error-Code: E.  | Generic broker error", false},
        {"top-level error with a user message",
         parsed_reply(reply_doc("<result>error</result><error-code>E</error-code><error-message>m</error-message>"
                                "<user-message>Shown</user-message>")),
         "error 3 Shown | Generic broker error | Error-Code: E. Message: m. ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client per row, so that no error or pending request carries over.
        KelmHarness h;
        const auto [result, hello, auth] = hello_with(h, c.reply);
        EXPECT_EQ(describe(result), c.expected);
        EXPECT_EQ(result.flag, c.flag);
        // The locale comes from the connect call, not from the reply, and is therefore filled in
        // for error rows too.
        EXPECT_EQ(hello.locale, "fr_FR");
        EXPECT_EQ(auth.type, AuthResult::AUTH_RESULT_NONE);
    }
}

// A keep-alive hello has no handler: its reply, even an error reply, is of no
// interest and is not read at all (reading it would also have to report to
// the missing handler).
TEST(KelmReplyChecks, AReplyWithoutAHandlerIsNotRead)
{
    BrokerLogCapture log;
    KelmHarness h;
    h.client->send_hello(SendHelloResponseHandler());
    h.transport->reply(reply_doc("<set-locale><result>error</result><error-code>BROKER_DOWN</error-code></set-locale>"));
    EXPECT_NO_THROW(h.client->update());
    // The unread reply must not lead to another request either.
    EXPECT_EQ(h.transport->posts.size(), 1u);
    // The error check would show up in the log by its name; its absence is the evidence that the
    // reply was not read.
    EXPECT_EQ(log.all().find("check_for_error_result"), std::string::npos) << log.all();
}

TEST(KelmReplyChecks, AReplyArrivingAfterTheClientIsGoneIsDropped)
{
    // The transport and the counter are declared outside the inner block, so both still exist when
    // the late reply is delivered.
    auto transport = std::make_shared<MockTransport>();
    int calls = 0;
    {
        KelmBrokerClient client(transport, test_options());
        client.get_authentication_configuration([&](BrokerResult, AuthResult) { ++calls; });
    }
    transport->reply(reply_doc("<configuration><result>ok</result></configuration>"));
    // Delivers the reply with the client already destroyed; the handler must not run.
    transport->update(false);
    EXPECT_EQ(calls, 0);
}

} // namespace
