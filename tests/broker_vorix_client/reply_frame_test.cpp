// Envelope checks and error replies, seen through a real request's handler.
#include "tests/broker_vorix_client/ClientHarness.h"

#include "broker_vorix_client/VorixRequests.h"

namespace {

// The default second argument supplies the detected-by element that the client demands. Passing an
// empty string removes it, and passing a longer fragment adds an err-detail.
std::string error_resp(const std::string& id, const std::string& extra = "<detected-by>broker</detected-by>")
{
    return "<error-resp><result><result-id>" + id + "</result-id><result-str>It failed</result-str></result>" +
           extra + "</error-resp>";
}

// The smallest reply that signs the client in, so a case using it succeeds or fails by its
// envelope alone.
const std::string kOkResponse =
    "<get-authentication-method-resp><next-authentication><method>AUTHENTICATION_NOT_REQUIRED</method>"
    "</next-authentication></get-authentication-method-resp>";

// One raw reply, the locale the client runs with, and the outcome. The locale matters for one
// combination only, an unsupported version reported inside an envelope of an unsupported version.
struct FrameCase {
    const char* name;
    std::string reply;
    const char* locale;
    std::string expected;          // describe() of the BrokerResult
    const char* version_after;     // the client's protocol version afterwards
};

// The envelope is checked in steps: a root node, a version, a supported version, then a response
// node. The version is taken over as soon as it is accepted, so "text only" in a 2.0 envelope
// fails for lack of a response node and still leaves the client at 2.0. A 3.0 reply is refused and
// leaves it at 2.1.
TEST(ReplyFrame, EnvelopeAndErrorReplyTable)
{
    // Matches the detected-by element that error_resp adds by default; the err-detail case writes
    // its longer text out in full.
    const std::string detail = " | Detected by: broker.";
    // Three codes are told apart. In an accepted envelope, six known ids give 4 and any other id
    // gives 3, while an error reply lacking a required element gives 5. In a 3.0 envelope,
    // ERR_UNSUPPORTED_VERSION gives 3 when the locale is exactly en_US and 5 for de_DE or en_us.
    const FrameCase cases[] = {
        {"accepted 2.1", reply_doc(kOkResponse, "2.1"), "en_US", "ok", "2.1"},
        {"accepted 2.0", reply_doc(kOkResponse, "2.0"), "en_US", "ok", "2.0"},
        {"any root name", "<anything version=\"2.0\">" + kOkResponse + "</anything>", "en_US", "ok", "2.0"},
        {"empty document", "", "en_US", "error 5 bad XML reply - missing broker_node | parsing response envelope", "2.1"},
        {"no version", "<vorix-broker>" + kOkResponse + "</vorix-broker>", "en_US",
         "error 5 bad XML reply - missing broker version | parsing response envelope", "2.1"},
        {"unsupported version", reply_doc(kOkResponse, "3.0"), "en_US",
         "error 5 bad XML reply - unsupported broker version | parsing response envelope", "2.1"},
        {"unsupported version error reply, en_US", reply_doc(error_resp("ERR_UNSUPPORTED_VERSION"), "3.0"), "en_US",
         "error 3 It failed | Protocol error" + detail, "2.1"},
        {"unsupported version error reply, other locale", reply_doc(error_resp("ERR_UNSUPPORTED_VERSION"), "3.0"),
         "de_DE", "error 5 It failed | Protocol error" + detail, "2.1"},
        {"locale compared exactly", reply_doc(error_resp("ERR_UNSUPPORTED_VERSION"), "3.0"), "en_us",
         "error 5 It failed | Protocol error" + detail, "2.1"},
        {"no response node", reply_doc("text only", "2.0"), "en_US",
         "error 5 bad XML reply - missing response type node | parsing response envelope", "2.0"},
        {"ERR_INVALID_MSG_FORMAT", reply_doc(error_resp("ERR_INVALID_MSG_FORMAT")), "en_US",
         "error 4 It failed | Protocol error" + detail, "2.1"},
        {"ERR_INVALID_MSG_ENVELOPE", reply_doc(error_resp("ERR_INVALID_MSG_ENVELOPE")), "en_US",
         "error 4 It failed | Protocol error" + detail, "2.1"},
        {"ERR_UNSUPPORTED_VERSION", reply_doc(error_resp("ERR_UNSUPPORTED_VERSION")), "en_US",
         "error 4 It failed | Protocol error" + detail, "2.1"},
        {"ERR_MISSING_SESSION", reply_doc(error_resp("ERR_MISSING_SESSION")), "en_US",
         "error 4 It failed | Protocol error" + detail, "2.1"},
        {"ERR_INVALID_SESSION", reply_doc(error_resp("ERR_INVALID_SESSION")), "de_DE",
         "error 4 It failed | Protocol error" + detail, "2.1"},
        {"ERR_UNSUPPORTED_REQUEST", reply_doc(error_resp("ERR_UNSUPPORTED_REQUEST")), "en_US",
         "error 4 It failed | Protocol error" + detail, "2.1"},
        {"other id", reply_doc(error_resp("ERR_SOMETHING_ELSE")), "en_US", "error 3 It failed | Protocol error" + detail,
         "2.1"},
        {"id compared exactly", reply_doc(error_resp("err_invalid_session")), "en_US",
         "error 3 It failed | Protocol error" + detail, "2.1"},
        {"with err-detail",
         reply_doc(error_resp("ERR_X", "<detected-by>gateway</detected-by><err-detail>disk full</err-detail>")), "en_US",
         "error 3 It failed | Protocol error | Detected by: gateway. Error Detail: disk full.", "2.1"},
        {"no result", reply_doc("<error-resp><detected-by>b</detected-by></error-resp>"), "en_US",
         "error 5 could not find result tag | parsing error response", "2.1"},
        {"no result-id",
         reply_doc("<error-resp><result><result-str>x</result-str></result><detected-by>b</detected-by></error-resp>"),
         "en_US", "error 5 could not find result-id tag | parsing error response", "2.1"},
        {"no result-str",
         reply_doc("<error-resp><result><result-id>X</result-id></result><detected-by>b</detected-by></error-resp>"),
         "en_US", "error 5 could not find result-str tag | parsing error response", "2.1"},
        {"no detected-by", reply_doc(error_resp("ERR_INVALID_SESSION", "")), "en_US",
         "error 5 could not find detected-by tag | parsing error response", "2.1"},
    };
    for (const auto& c : cases) {
        // Each client starts at 2.1, so a version of 2.0 afterwards can only have come from the
        // reply.
        ClientHarness harness("2.1", false, c.locale);
        auto [broker, auth] = harness.auth_exchange(
            [&](AuthenticationHandler h) { harness.client->get_authentication_configuration(h); }, c.reply);
        EXPECT_EQ(describe(broker), c.expected) << c.name;
        // The flag marks timeouts, which the next test covers; no reply that actually arrived may
        // set it, however malformed.
        EXPECT_FALSE(broker.flag) << c.name;
        // Ties the two results together: any broker error must come with the empty sign-in type,
        // and the only success possible in this table is the one from kOkResponse.
        EXPECT_EQ(auth.type, broker.is_error ? AuthResult::AUTH_RESULT_NONE : AuthResult::AUTH_RESULT_AUTHENTICATED)
            << c.name;
        EXPECT_EQ(harness.client->protocol_version(), c.version_after) << c.name;
    }
}

// When no usable reply came back, the transport's message and title reach the caller unchanged
// with code 5. The flag is the only way to tell a timeout from other failures without reading the
// text.
TEST(ReplyFrame, TransportFailuresKeepTheirTextsAndMarkTimeouts)
{
    using PR = IHttpsXmlClient::PostResult;
    const struct {
        PR result;
        std::string expected;
        bool flag;
    } cases[] = {
        {PR(PR::POST_TIMEOUT, "A timeout has occured.", "communicating with connection server"),
         "error 5 A timeout has occured. | communicating with connection server", true},
        {PR(PR::POST_ERROR, "End of file", "communicating with connection server"),
         "error 5 End of file | communicating with connection server", false},
        {PR(PR::POST_ERROR, "HTTP/1.1 500", "communicating with connection server"),
         "error 5 HTTP/1.1 500 | communicating with connection server", false},
    };
    for (const auto& c : cases) {
        ClientHarness harness;
        std::optional<BrokerResult> got;
        harness.client->get_authentication_configuration([&](BrokerResult r, AuthResult) { got = r; });
        // Hands over a finished transport result instead of a document, so none of the envelope
        // checks are involved.
        harness.transport->reply_result(c.result);
        harness.client->update();
        // An empty optional means the handler never ran, and reading it below would be undefined.
        ASSERT_TRUE(got);
        EXPECT_EQ(describe(*got), c.expected);
        EXPECT_EQ(got->flag, c.flag);
    }
}

// Logging out reports success to the caller even when the broker cannot be reached or refuses the
// session.
TEST(ReplyFrame, LogoutSucceedsWhateverTheReply)
{
    using PR = IHttpsXmlClient::PostResult;
    // A timeout, an error reply and a normal reply, the three kinds of outcome a logout can meet.
    const PR replies[] = {
        PR(PR::POST_TIMEOUT, "A timeout has occured.", "communicating with connection server"),
        parsed_reply(reply_doc(error_resp("ERR_INVALID_SESSION"))),
        parsed_reply(reply_doc("<bye-resp/>")),
    };
    for (const auto& reply : replies) {
        ClientHarness harness;
        // Exactly one call is required: none would leave the caller waiting, and two would finish
        // the logout twice.
        int calls = 0;
        harness.client->send_do_logout([&](BrokerResult r) {
            ++calls;
            EXPECT_FALSE(r.is_error);
        });
        harness.transport->reply_result(reply);
        harness.client->update();
        EXPECT_EQ(calls, 1);
    }
}

// Parts are compared as numbers from the left. "2" is enough for "2.1" because a version that ends
// early is not treated as 2.0, which is refused. An empty or non-numeric part that has to be
// compared gives false, as in "2.x" and "2..1". A number too long for a 64-bit integer still
// counts as large.
TEST(VersionComparison, Table)
{
    const struct {
        const char* a;
        const char* b;
        bool expected;
    } cases[] = {
        {"2.1", "2.1", true},  {"2", "2.1", true},    {"2.0", "2.1", false}, {"3", "2.1", true},
        {"2.10", "2.1", true}, {"1.9", "2.1", false}, {"2.1.5", "2.1", true}, {"", "2.1", false},
        {"x.y", "2.1", false}, {"2.x", "2.1", false}, {"2..1", "2.1", false}, {"99999999999999999999", "2.1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorix_requests::is_version_greater_or_equal(c.a, c.b), c.expected) << c.a << " >= " << c.b;
}

} // namespace
