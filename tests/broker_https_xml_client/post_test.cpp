// XML posts against the real TLS server: request bytes, cookies, reply
// framing, time limits, size limits and error texts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/tls/tls_test_server.h"

using namespace transport_test;
using halv_test::Reply;
using halv_test::TlsTestServer;
using Post = IHttpsXmlClient::PostResult;

namespace {

// The typ_msg of a post that failed while talking to the server. A reply that arrived but could
// not be parsed, and a document refused before sending, carry other texts, so typ_msg tells the
// phase of the failure.
const char* const kCommunicating = "communicating with connection server";

// Gives each test its own TLS server and a client already connected to it, so request and reply
// numbers start at zero and no cookie comes over from another test. Tests queue replies with
// push_reply before the post that needs them, then compare what the caller got with what the
// server read.
class PostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<TlsTestServer>(halv_test::test_pki().identity(halv_test::test_pki().leaf));
        client = make_client(home.path(), std::chrono::milliseconds(50));
        ConnectOutcome outcome = connect_and_wait(*client, server->address(), Security::MODE_STRICT);
        // A fatal failure in SetUp keeps the test body from running, so tests may rely on an open
        // connection.
        ASSERT_EQ(outcome.result.value, IHttpsXmlClient::ConnectResult::CONNECT_OK);
    }

    // Builds the full request, so a comparison also catches a header that is extra, missing or out
    // of order. An empty client_log_id leaves its line out altogether, and extra_before_agent goes
    // in as it is, so it must bring its own line end. Content-Length counts the bytes of xml.
    std::string expected_request(std::string const& path, std::string const& extra_before_agent,
                                 std::string const& client_log_id, std::string const& xml)
    {
        return "POST " + path + " HTTP/1.1\r\n"
               "Host: 127.0.0.1\r\n" +
               (client_log_id.empty() ? std::string() : "Client-Log-Id: " + client_log_id + "\r\n") +
               "Accept: text/*, application/octet-stream\r\n"
               "Content-Type: text/xml; charset=UTF-8\r\n" +
               extra_before_agent +
               "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0)\r\n"
               "Content-Length: " + std::to_string(xml.size()) + "\r\n"
               "Connection: Keep-Alive\r\n"
               "Cache-Control: no-cache\r\n"
               "\r\n" + xml;
    }

    // Members are destroyed in reverse order: the client goes first, then the server, and the
    // folder the client was given goes last.
    TempDir home;
    std::unique_ptr<TlsTestServer> server;
    std::unique_ptr<HttpsXmlClient> client;
};

// The first reply sets two cookies, one of them under a lower-case header name. Both later
// requests must send them back in a single Cookie line, without Path or Secure.
TEST_F(PostTest, RequestBytesAreExactlyTheDocumentedOnes)
{
    const std::string hello = "<?xml version=\"1.0\"?>\n<vorix-client version=\"2.1\"><hello/></vorix-client>";
    server->push_reply(Reply::ok("<vorix-broker version=\"2.1\"><hello-resp/></vorix-broker>",
                                 "Set-Cookie: JSESSIONID=abc123; Path=/; Secure\r\nset-cookie: ROUTE=r7\r\n"));
    client->set_client_log_id("log-0042");

    PostOutcome first = post_and_wait(*client, hello);
    PostOutcome second = post_and_wait(*client, "<bye/>");
    // http_post takes no path and must use /broker/xml, unlike the two posts above. Its result is
    // ignored, as only the bytes the server read matter here.
    client->http_post("<kelm/>", [](Post) {}, 30);
    client->update(true);

    ASSERT_EQ(first.result.value, Post::POST_OK);
    EXPECT_EQ(root_name(first.result), "vorix-broker");
    EXPECT_EQ(server->wait_for_request(0), expected_request("/vorix-broker/xml", "", "log-0042", hello));
    EXPECT_EQ(server->wait_for_request(1), expected_request("/vorix-broker/xml", "Cookie: JSESSIONID=abc123; ROUTE=r7\r\n",
                                                            "log-0042", "<bye/>"));
    EXPECT_EQ(server->wait_for_request(2), expected_request("/broker/xml", "Cookie: JSESSIONID=abc123; ROUTE=r7\r\n",
                                                            "log-0042", "<kelm/>"));
}

// What one reply's Set-Cookie lines make of the next request's Cookie line.
struct CookieRow {
    const char* name;
    std::string set_cookie_lines;
    // Compared as part of the whole request, so it needs the closing line end.
    std::string cookie_line;  // "" means no Cookie line at all
};

// GoogleTest finds this overload through the row's type and names the row in its messages instead
// of dumping its bytes.
void PrintTo(CookieRow const& row, std::ostream* out) { *out << row.name; }

// Joins the connected fixture with a row parameter, so SetUp runs anew for each row and starts
// with no cookies.
class CookieTable : public PostTest, public ::testing::WithParamInterface<CookieRow> {};

TEST_P(CookieTable, NextRequestCarriesTheCookies)
{
    server->push_reply(Reply::ok("<r/>", GetParam().set_cookie_lines));
    post_and_wait(*client, "<a/>");
    post_and_wait(*client, "<b/>");

    // Requests are numbered from 0, so this is the second one, the first that can carry cookies
    // from the reply.
    EXPECT_EQ(server->wait_for_request(1), expected_request("/vorix-broker/xml", GetParam().cookie_line, "", "<b/>"));
}

// The Cookie line follows the names, not the order of arrival: zz then aa comes back as "aa=1;
// zz=2". A repeated name keeps its last value, "s=" stays as an empty value, and a line without
// '=' yields no cookie and so no Cookie line.
INSTANTIATE_TEST_SUITE_P(
    Cookies, CookieTable,
    ::testing::Values(
        CookieRow{"none", "", ""},
        CookieRow{"attributes_dropped", "Set-Cookie: s=1; Path=/; HttpOnly\r\n", "Cookie: s=1\r\n"},
        CookieRow{"value_ends_at_line_end", "Set-Cookie: s=1\r\nX-Other: a=b; c\r\n", "Cookie: s=1\r\n"},
        CookieRow{"name_in_any_case", "SET-COOKIE: s=1;\r\n", "Cookie: s=1\r\n"},
        CookieRow{"sorted_by_name", "Set-Cookie: zz=2;\r\nSet-Cookie: aa=1;\r\n", "Cookie: aa=1; zz=2\r\n"},
        CookieRow{"later_value_wins", "Set-Cookie: s=1;\r\nSet-Cookie: s=2;\r\n", "Cookie: s=2\r\n"},
        CookieRow{"no_equals_skipped", "Set-Cookie: broken\r\n", ""},
        CookieRow{"empty_value_kept", "Set-Cookie: s=;\r\n", "Cookie: s=\r\n"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(PostTest, DeleteCookiesForgetsThem)
{
    server->push_reply(Reply::ok("<r/>", "Set-Cookie: s=1;\r\n"));
    post_and_wait(*client, "<a/>");
    client->delete_cookies();
    post_and_wait(*client, "<b/>");

    // The comparison covers the whole request, so an empty Cookie line left behind would fail it
    // as well.
    EXPECT_EQ(server->wait_for_request(1), expected_request("/vorix-broker/xml", "", "", "<b/>"));
}

// The reply is good HTTP with a body that is no XML. The post fails, but its cookies must already
// be stored, as the next request has to carry them.
TEST_F(PostTest, CookiesAreKeptEvenWhenTheBodyFailsToParse)
{
    server->push_reply(Reply::ok("not xml", "Set-Cookie: s=1;\r\n"));
    PostOutcome bad = post_and_wait(*client, "<a/>");
    post_and_wait(*client, "<b/>");

    EXPECT_EQ(bad.result.value, Post::POST_ERROR);
    EXPECT_EQ(bad.result.typ_msg, "processing connection server reply");
    EXPECT_EQ(bad.result.err_msg, "expected <");
    EXPECT_EQ(server->wait_for_request(1), expected_request("/vorix-broker/xml", "Cookie: s=1\r\n", "", "<b/>"));
}

// Chunked replies cut in awkward places, each followed by a second reply on
// the same connection to show that nothing of the first was left behind.
struct ChunkRow {
    const char* name;
    // A target for body_of_size, not an exact length. It must be above 50, or the body holds no
    // desktop element and the check of the last id has no node to look at.
    size_t body_size;
    std::vector<size_t> chunks;
    size_t split_every;
};

void PrintTo(ChunkRow const& row, std::ostream* out) { *out << row.name; }

class ChunkSplits : public PostTest, public ::testing::WithParamInterface<ChunkRow> {};

// Adds numbered elements while 40 more bytes still fit, then closes the root. For size 120 the
// text grows from 10 to 40, 70 and 100 bytes, stops there as 140 is over 120, and ends at 111 with
// the closing tag; the 120 one-byte chunk sizes of that row therefore reach past its end.
std::string body_of_size(size_t size)
{
    std::string body = "<desktops>";
    for (int i = 0; body.size() + 40 < size; ++i)
        body += "<desktop id=\"" + std::to_string(i) + "\">pool</desktop>";
    body += "</desktops>";
    return body;
}

// Compares the parsed document with the body that was sent: the number of desktop elements shows
// that no piece was lost or doubled, and the last id shows that the end arrived.
TEST_P(ChunkSplits, BodyIsReassembledExactly)
{
    const std::string body = body_of_size(GetParam().body_size);
    server->push_reply(Reply::chunked(body, GetParam().chunks, GetParam().split_every));
    server->push_reply(Reply::ok("<second/>"));

    PostOutcome first = post_and_wait(*client, "<a/>");
    PostOutcome second = post_and_wait(*client, "<b/>");

    ASSERT_EQ(first.result.value, Post::POST_OK) << first.result.err_msg;
    EXPECT_EQ(root_name(first.result), "desktops");
    size_t desktops = 0;
    for (auto* node = first.result.document->first_node()->first_node(); node; node = node->next_sibling())
        ++desktops;
    size_t planted = 0;
    // The space in the search text keeps the root "<desktops>" out of the count.
    for (size_t pos = body.find("<desktop "); pos != std::string::npos; pos = body.find("<desktop ", pos + 1))
        ++planted;
    EXPECT_EQ(desktops, planted);
    auto* last = first.result.document->first_node()->last_node();
    // Ids start at 0, so the last one is one less than the count.
    EXPECT_STREQ(last->first_attribute("id")->value(), std::to_string(planted - 1).c_str());
    EXPECT_EQ(second.result.value, Post::POST_OK);
    EXPECT_EQ(root_name(second.result), "second");
}

INSTANTIATE_TEST_SUITE_P(
    Splits, ChunkSplits,
    ::testing::Values(ChunkRow{"one_chunk_byte_writes", 300, {}, 1},
                      ChunkRow{"one_byte_chunks", 120, std::vector<size_t>(120, 1), 7},
                      ChunkRow{"odd_chunks_two_byte_writes", 500, {3, 5, 7, 11, 13}, 2},
                      ChunkRow{"split_inside_size_line", 2000, {1000}, 1003},
                      ChunkRow{"large_body", 300000, {4096, 65536, 1}, 1000}),
    [](auto const& info) { return std::string(info.param.name); });

// The check goes through the parsed document, so the entity shows up decoded: "x&amp;y" on the
// wire is "x&y" for the caller.
TEST_F(PostTest, ChunkedBodyBytesReachTheCallerUnchanged)
{
    const std::string body = "<r a=\"1\">x&amp;y</r>";
    server->push_reply(Reply::chunked(body, {4, 4}, 3));
    PostOutcome outcome = post_and_wait(*client, "<a/>");

    ASSERT_EQ(outcome.result.value, Post::POST_OK);
    ASSERT_TRUE(outcome.result.document);
    EXPECT_STREQ(outcome.result.document->first_node()->value(), "x&y");
    EXPECT_STREQ(outcome.result.document->first_node()->first_attribute("a")->value(), "1");
}

// Replies that end a post with an error. Each reply is made when its case
// runs: every case's program registers all the rows, and some replies are
// megabytes.
struct ErrorRow {
    const char* name;
    std::function<Reply()> reply;
    // Written as a plain number; 1 is the value of POST_ERROR.
    int value;
    std::string err_msg;
    std::string typ_msg;
};

void PrintTo(ErrorRow const& row, std::ostream* out) { *out << row.name; }

class ErrorReplies : public PostTest, public ::testing::WithParamInterface<ErrorRow> {};

// A failed post reports exactly once and carries neither document nor reply buffer, so a caller
// must look at the value before it touches the document.
TEST_P(ErrorReplies, PostFailsWithTheDocumentedTexts)
{
    // The row's function runs here, so only the case being run pays for building its reply.
    server->push_reply(GetParam().reply());
    PostOutcome outcome = post_and_wait(*client, "<a/>");

    ASSERT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.value, GetParam().value);
    EXPECT_TRUE(outcome.result.is_error);
    EXPECT_FALSE(outcome.result.document);
    EXPECT_FALSE(outcome.result.reply_buffer);
    EXPECT_EQ(outcome.result.err_msg, GetParam().err_msg);
    EXPECT_EQ(outcome.result.typ_msg, GetParam().typ_msg);
}

std::string repeat(const std::string& part, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// Apart from its size this reply is valid: the header ends properly and the body has the announced
// 4 bytes. Only the 70000 padding bytes can make the post fail.
std::string big_header()
{
    return "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(70000, 'p') + "\r\nContent-Length: 4\r\n\r\n<a/>";
}

// Both size rows ask for one byte more than 16 MiB: 16777217 in decimal and 1000001 in hex are the
// same number. A status error gives only version and code as its text, without the reason phrase.
// In chunk_longer_than_announced the size 2 covers "<a", so "/>" stands where the line end must
// be. The nesting rows must be refused before the parser runs, including those that try to hide
// the depth behind a DOCTYPE or a quote in a name.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorReplies,
    ::testing::Values(
        ErrorRow{"status_500",
                 [] { return Reply::status(500, "Internal Server Error", "<e/>"); }, 1, "HTTP/1.1 500", kCommunicating},
        ErrorRow{"status_404_no_body",
                 [] { return Reply::status(404, "Not Found"); }, 1, "HTTP/1.1 404", kCommunicating},
        ErrorRow{"ok_text_elsewhere",
                 [] { return Reply::raw("HTTP/1.1 302 Found\r\nX-Note: 200 OK\r\nContent-Length: 0\r\n\r\n"); }, 1,
                 "HTTP/1.1 302", kCommunicating},
        ErrorRow{"close_mid_header", [] { return Reply::close_mid_header(); }, 1, "End of file", kCommunicating},
        ErrorRow{"close_mid_body",
                 [] { return Reply::close_mid_body("<desktops><d/><d/></desktops>"); }, 1, "End of file", kCommunicating},
        ErrorRow{"header_too_large",
                 [] { return Reply::raw(big_header()); }, 1, "The reply header is too large.", kCommunicating},
        ErrorRow{"content_length_too_large",
                 [] { return Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n"); }, 1,
                 "The reply body is too large.", kCommunicating},
        ErrorRow{"chunk_too_large",
                 [] { return Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000001\r\n"); }, 1,
                 "The reply body is too large.", kCommunicating},
        ErrorRow{"chunk_size_not_hex",
                 [] { return Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"); }, 1,
                 "The reply has an invalid chunk size.", kCommunicating},
        ErrorRow{"chunk_longer_than_announced",
                 [] { return Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n<a/>\r\n0\r\n\r\n"); }, 1,
                 "The reply has an invalid chunk size.", kCommunicating},
        ErrorRow{"body_not_xml",
                 [] { return Reply::ok("hello"); }, 1, "expected <", "processing connection server reply"},
        ErrorRow{"body_cut_xml",
                 [] { return Reply::ok("<a><b>"); }, 1, "unexpected end of data", "processing connection server reply"},
        // Deep enough to overflow the parser's stack if it were parsed.
        ErrorRow{"nested_100000_levels",
                 [] { return Reply::deep_nesting(100000); }, 1, "The reply nests its elements too deeply.",
                 "processing connection server reply"},
        ErrorRow{"nested_65_levels",
                 [] { return Reply::deep_nesting(65); }, 1, "The reply nests its elements too deeply.",
                 "processing connection server reply"},
        ErrorRow{"nested_inside_doctype_escape",
                 [] { return Reply::ok("<r><!DOCTYPE x [" + std::string(200, 'x') + "</r></r></r>]>" +
                           halv_test::deeply_nested_xml(100000) + "</r>"); },
                 1, "The reply nests its elements too deeply.", "processing connection server reply"},
        // Element names may hold '=', quotes and '<': every "<b>" opens a level.
        ErrorRow{"quote_in_element_name", [] { return Reply::ok("<a=\"" + repeat("<b>", 100000) + "\""); }, 1,
                 "The reply nests its elements too deeply.", "processing connection server reply"},
        ErrorRow{"apostrophe_in_element_name", [] { return Reply::ok("<a='" + repeat("<b>", 100000) + "'"); }, 1,
                 "The reply nests its elements too deeply.", "processing connection server reply"},
        ErrorRow{"quote_in_an_inner_name",
                 [] { return Reply::ok("<r><n=v=\"" + repeat("<b>", 100000) + "\"></r>"); }, 1,
                 "The reply nests its elements too deeply.", "processing connection server reply"}),
    [](auto const& info) { return std::string(info.param.name); });

// A 200 reply with neither a length nor chunks counts as an empty body; the client does not read
// on until the server closes. Both this and a lone zero chunk succeed with a document that exists
// but has no root, so callers must test first_node() for null even after POST_OK.
TEST_F(PostTest, ReplyWithoutLengthGivesAnEmptyDocument)
{
    server->push_reply(Reply::raw("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n"));
    server->push_reply(Reply::chunked("", {}));
    PostOutcome no_length = post_and_wait(*client, "<a/>");
    PostOutcome zero_chunk = post_and_wait(*client, "<b/>");

    for (PostOutcome const* outcome : {&no_length, &zero_chunk}) {
        EXPECT_EQ(outcome->result.value, Post::POST_OK);
        // Stops before the first_node() call below would go through a null document.
        ASSERT_TRUE(outcome->result.document);
        ASSERT_TRUE(outcome->result.reply_buffer);
        EXPECT_EQ(outcome->result.document->first_node(), nullptr);
    }
}

// Usable here means that the caller can post again without calling connect(). The test does not
// look at the number of TCP connections; the status_503 row of the connection lifetime test
// expects the client to open a second one.
TEST_F(PostTest, NonSuccessReplyLeavesTheConnectionUsable)
{
    server->push_reply(Reply::status(503, "Busy", "<busy>try later</busy>"));
    server->push_reply(Reply::ok("<fine/>"));
    PostOutcome refused = post_and_wait(*client, "<a/>");
    PostOutcome next = post_and_wait(*client, "<b/>");

    EXPECT_EQ(refused.result.value, Post::POST_ERROR);
    EXPECT_EQ(next.result.value, Post::POST_OK);
    EXPECT_EQ(root_name(next.result), "fine");
}

// After a time-out the reply may still be on its way. Were the connection kept, the next post
// would read it as its own answer, so the client drops the connection and refuses further posts
// until the caller connects again.
TEST_F(PostTest, LateReplyNeverAnswersTheNextRequest)
{
    server->push_reply(Reply::ok("<late-answer/>").hold());
    PostOutcome timed_out = post_and_wait(*client, "<first/>", 1);

    EXPECT_EQ(timed_out.calls, 1);
    EXPECT_EQ(timed_out.result.value, Post::POST_TIMEOUT);
    EXPECT_EQ(timed_out.result.err_msg, "A timeout has occured.");
    EXPECT_EQ(timed_out.result.typ_msg, kCommunicating);
    // The held reply is let go only now, when its post has already been reported as timed out.
    server->release();
    server->wait_for_closed_connections(1);  // the time-out took the connection with it

    // Unlike after a close by the server, the client does not reconnect by itself here, so this
    // post has to fail.
    PostOutcome after = post_and_wait(*client, "<second/>");
    EXPECT_EQ(after.result.value, Post::POST_ERROR);
    EXPECT_NE(root_name(after.result), "late-answer");

    // An explicit connect makes the same client object usable again.
    ASSERT_EQ(connect_and_wait(*client, server->address(), Security::MODE_STRICT).result.value, 0);
    server->push_reply(Reply::ok("<fresh/>"));
    PostOutcome fresh = post_and_wait(*client, "<third/>");
    EXPECT_EQ(root_name(fresh.result), "fresh");
    // The two are "<first/>" and "<third/>".
    EXPECT_EQ(server->requests().size(), 2u);  // "<second/>" never left the client
}

// A reply that never completes must end as POST_TIMEOUT, not as POST_ERROR, and must be reported
// once.
TEST_F(PostTest, StalledReplyTimesOut)
{
    server->push_reply(Reply::stalled());
    PostOutcome outcome = post_and_wait(*client, "<a/>", 2);

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.value, Post::POST_TIMEOUT);
}

// The upper edge of what is allowed; the nested_65_levels row above holds the first depth that is
// refused.
TEST_F(PostTest, SixtyFourLevelsAreStillParsed)
{
    server->push_reply(Reply::deep_nesting(64));
    PostOutcome outcome = post_and_wait(*client, "<a/>");

    EXPECT_EQ(outcome.result.value, Post::POST_OK) << outcome.result.err_msg;
    EXPECT_EQ(root_name(outcome.result), "a");
}

// Documents the transport cannot carry: each fails its own post with a clear
// text (nothing is written, nothing is thrown), and the next post goes out.
struct UnsendableRow {
    const char* name;
    // A function, like the reply in ErrorRow, so that the large documents are built only by the
    // case that sends them.
    std::function<std::string()> xml;
    std::string err_msg;
};

void PrintTo(UnsendableRow const& row, std::ostream* out) { *out << row.name; }

class UnsendableDocuments : public PostTest, public ::testing::WithParamInterface<UnsendableRow> {};

// The refused document must not reach the server at all: the one request it has read by the end is
// "<ok/>". The typ_msg names the sending step, which sets this failure apart from one on the
// connection.
TEST_P(UnsendableDocuments, FailThePostAndSendNothing)
{
    PostOutcome refused = post_and_wait(*client, GetParam().xml());
    // Queued after the refused post, as that one must not use up a reply.
    server->push_reply(Reply::ok("<after/>"));
    PostOutcome next = post_and_wait(*client, "<ok/>");

    ASSERT_EQ(refused.calls, 1);
    EXPECT_EQ(refused.result.value, Post::POST_ERROR);
    EXPECT_EQ(refused.result.err_msg, GetParam().err_msg);
    EXPECT_EQ(refused.result.typ_msg, "sending request to connection server");
    EXPECT_EQ(root_name(next.result), "after");
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_NE(server->requests()[0].find("<ok/>"), std::string::npos);
}

const std::string kControl = "The request holds a control character that cannot be sent to the connection server.";

// The two NUL rows pass an explicit length, because a string built from a plain literal would stop
// at the NUL and the control character would never be tested. The lengths count it: 10 + 2 + 1 + 4
// + 11 = 28 and 4 + 5 + 1 + 1 + 5 = 16. They must be corrected by hand when the text changes.
// Depth is limited for requests as it is for replies.
INSTANTIATE_TEST_SUITE_P(
    Outgoing, UnsendableDocuments,
    ::testing::Values(
        UnsendableRow{"not_xml", [] { return "<open>"; }, "The request is not XML: unexpected end of data"},
        UnsendableRow{"nul_in_password", [] { return std::string("<password>se\0cret</password>", 28); }, kControl},
        UnsendableRow{"nul_from_broker_id", [] { return std::string("<id>win-a\0x</id>", 16); }, kControl},
        UnsendableRow{"escape_character", [] { return "<password>a\x1b[2J</password>"; }, kControl},
        UnsendableRow{"too_deep",
                      [] { return halv_test::deeply_nested_xml(100000); }, "The request nests its elements too deeply."},
        UnsendableRow{"too_deep_behind_a_quote_in_a_name", [] { return "<a=\"" + repeat("<b>", 100000) + "\""; },
                      "The request nests its elements too deeply."}),
    [](auto const& info) { return std::string(info.param.name); });

// The first outcome is destroyed at the inner closing brace, so from then on the copy alone must
// keep alive the tree and the text its nodes hand out.
TEST_F(PostTest, CopiedResultKeepsTheDocumentAlive)
{
    server->push_reply(Reply::ok("<keep><inner>value</inner></keep>"));
    Post copy;
    {
        PostOutcome outcome = post_and_wait(*client, "<a/>");
        copy = outcome.result;
    }
    ASSERT_TRUE(copy.document);
    EXPECT_STREQ(copy.document->first_node("keep")->first_node("inner")->value(), "value");
}

// Uses no fixture, since PostTest would connect in SetUp. A post without a connection must still
// reach its callback, once, instead of being dropped silently.
TEST(PostWithoutConnection, FailsWithAnError)
{
    TempDir home;
    auto client = make_client(home.path());
    PostOutcome outcome = post_and_wait(*client, "<a/>");

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.value, Post::POST_ERROR);
    EXPECT_EQ(outcome.result.typ_msg, kCommunicating);
}

}  // namespace

namespace {

// A caller may start a post from inside a completion. One update(true) has to go on until that
// second post is finished too; if it stopped after the work it found at the start, roots would
// hold only "first". Both lambdas capture locals by reference, which holds only because
// update(true) returns after the second one has run.
TEST_F(PostTest, PostFromInsideACompletionIsCarriedByTheSameUpdate)
{
    server->push_reply(Reply::ok("<first/>"));
    server->push_reply(Reply::ok("<second/>"));
    std::vector<std::string> roots;
    client->http_post_with_xml_path("/vorix-broker/xml", "<a/>", [&](Post first) {
        roots.push_back(root_name(first));
        client->http_post_with_xml_path("/vorix-broker/xml", "<b/>", [&](Post second) {
            roots.push_back(root_name(second));
        }, 30);
    }, 30);
    client->update(true);

    EXPECT_EQ(roots, (std::vector<std::string>{"first", "second"}));
}

// A cancelled post is not forgotten: its callback still runs, exactly once, with an error. The
// test leaves open whether cancel() or the update after it makes the call.
TEST_F(PostTest, CancelEndsAPendingPostWithAnError)
{
    server->push_reply(Reply::stalled());
    PostOutcome outcome;
    client->http_post_with_xml_path("/vorix-broker/xml", "<a/>", [&](Post r) { ++outcome.calls; outcome.result = r; }, 30);
    // Waits until the server has read the request, so that cancel() meets a post that is really
    // under way and not one still waiting to be sent.
    server->wait_for_request(0);
    client->update(false);
    client->cancel();
    client->update(true);

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result.value, Post::POST_ERROR);
    EXPECT_EQ(outcome.result.typ_msg, kCommunicating);
}

// The factory takes no folder, so the place of the store can be tested only by pointing HOME at a
// temporary folder before the client is made.
TEST(DefaultStorePlace, AcceptedCertificatesGoToTheHomeFolder)
{
    TempDir home;
    const char* saved = std::getenv("HOME");
    // A copy is needed, as the setenv below may invalidate the pointer that getenv returned.
    const std::string saved_home = saved ? saved : "";
    ::setenv("HOME", home.path().c_str(), 1);
    trust_test_ca();
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    std::shared_ptr<IHttpsXmlClient> client(CreateHttpsXmlClient());
    ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_WARN);
    if (saved)
        ::setenv("HOME", saved_home.c_str(), 1);

    EXPECT_EQ(outcome.result.value, IHttpsXmlClient::ConnectResult::CONNECT_OK)
        << outcome.result.err_msg << " / " << outcome.result.typ_msg;
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test; what follows this prefix in the file is not compared.
    EXPECT_EQ(read_file(home.file(".cert_store")).rfind("22 serialization::archive 9 0 1 0\n0 1 0 0 0 9 127.0.0.1 0 0 1 20 64 ", 0), 0u);
}

// The factory's transports share one TLS context, but one made after the
// system trust moved (another SSL_CERT_FILE) verifies against the new trust.
TEST(DefaultFactory, ATransportMadeAfterTheTrustMovedUsesTheNewTrust)
{
    TempDir home;
    TempDir elsewhere;
    trust_test_ca();
    // Must come after trust_test_ca(): the variable has to be set by then, as a string cannot be
    // built from a null pointer.
    const std::string test_ca = std::getenv("SSL_CERT_FILE");
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    // This certificate did not issue the server's leaf, so a client that trusts only this file
    // must refuse the server.
    write_file(elsewhere.file("ca.pem"), halv_test::test_pki().other_self_signed.cert_pem());
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    std::vector<IHttpsXmlClient::ConnectResult> results;
    // The order matters. The wrong trust comes first, so a context kept from the first round would
    // make the second connect fail as well. The server stays the same, which leaves the trust file
    // as the only difference between the rounds.
    for (std::string const& trust : {elsewhere.file("ca.pem"), test_ca}) {
        ::setenv("SSL_CERT_FILE", trust.c_str(), 1);
        // Made after the variable has changed and released at the end of the round.
        std::shared_ptr<IHttpsXmlClient> client(CreateHttpsXmlClient());
        results.push_back(connect_and_wait(*client, server.address(), Security::MODE_STRICT).result);
    }
    ::setenv("SSL_CERT_FILE", test_ca.c_str(), 1);
    ::setenv("HOME", saved_home.c_str(), 1);

    // The checks wait until both variables are restored, because a failing ASSERT leaves the test
    // at once and would skip that.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].value, IHttpsXmlClient::ConnectResult::CONNECT_CERT_FAILURE);
    EXPECT_EQ(results[1].value, IHttpsXmlClient::ConnectResult::CONNECT_OK) << results[1].err_msg;
}

}  // namespace
