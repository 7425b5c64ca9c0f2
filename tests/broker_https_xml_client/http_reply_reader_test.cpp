// Reply framing without a network: every way of cutting a reply into reads
// must give the same body, and the limits hold for small configured sizes.

#include <gtest/gtest.h>

#include "broker_https_xml_client/http_reply_reader.h"

namespace {

using State = HttpReplyReader::State;

// Three chunks of 5, 1 and 6 bytes join to the 12 bytes of "<abc>x</abc>", the body kCounted
// announces as 12, so one expected text serves both replies. The chunk extension, the odd case of
// "Chunked" and the trailer line must leave no trace in the body.
const std::string kChunked =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nSet-Cookie: a=1\r\n\r\n"
    "5;ext=1\r\n<abc>\r\n1\r\nx\r\n6\r\n</abc>\r\n0\r\nTrailer: t\r\n\r\n";
const std::string kCounted = "HTTP/1.1 200 OK\r\ncontent-length: 12\r\n\r\n<abc>x</abc>";

// The buffer must be the same string for the whole reply: consume() takes what it can use from it
// and leaves the rest for the next call.
State feed(HttpReplyReader& reader, std::string& buffer, std::string const& bytes)
{
    buffer += bytes;
    return reader.consume(buffer);
}

class EverySplit : public ::testing::TestWithParam<std::string> {};

TEST_P(EverySplit, TwoReadsGiveTheSameReply)
{
    const std::string reply = GetParam();
    const std::string next = "HTTP/1.1 200 OK\r\n";
    // Both ends are included: at cut 0 the first read is empty, and at cut reply.size() the reply
    // is already complete, so the second call brings only bytes of the next reply and must still
    // report Done.
    for (size_t cut = 0; cut <= reply.size(); ++cut) {
        HttpReplyReader reader;
        std::string buffer;
        feed(reader, buffer, reply.substr(0, cut));
        State state = feed(reader, buffer, reply.substr(cut) + next);
        ASSERT_EQ(state, State::Done) << "cut at " << cut;
        EXPECT_EQ(std::string(reader.body().get(), reader.body_size()), "<abc>x</abc>") << "cut at " << cut;
        // body_size() does not count the terminator, yet the byte behind the body must be a zero.
        EXPECT_EQ(reader.body()[reader.body_size()], '\0');
        EXPECT_EQ(reader.cookies().size(), reply == kChunked ? 1u : 0u);
        EXPECT_EQ(buffer, next) << "cut at " << cut;  // the next reply's bytes stay
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, EverySplit, ::testing::Values(kChunked, kCounted));

TEST(HttpReplyReader, ByteByByte)
{
    HttpReplyReader reader;
    std::string buffer;
    State state = State::Header;
    for (char c : kChunked)
        state = feed(reader, buffer, std::string(1, c));
    EXPECT_EQ(state, State::Done);
    EXPECT_EQ(std::string(reader.body().get(), reader.body_size()), "<abc>x</abc>");
    EXPECT_EQ(reader.status_code(), 200);
}

struct LimitRow {
    const char* name;
    std::string reply;
    std::string error;
};

void PrintTo(LimitRow const& row, std::ostream* out) { *out << row.name; }

// The limits are 64 header bytes and 16 body bytes. kChunkedHead takes 47 bytes, so the chunked
// rows get past the header check and fail on what follows it.
class SmallLimits : public ::testing::TestWithParam<LimitRow> {};

TEST_P(SmallLimits, FailWithAClearText)
{
    HttpReplyReader reader(HttpReplyReader::Limits{64, 16});
    std::string buffer;
    EXPECT_EQ(feed(reader, buffer, GetParam().reply), State::Failed);
    EXPECT_EQ(reader.error(), GetParam().error);
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The body rows go just over the limit: Content-Length 17, hex 11 = 17 in one chunk, and a + 7 =
// 10 + 7 = 17 over two chunks. Endless size lines and trailers must fail too, or a server could
// make the buffer grow without end.
INSTANTIATE_TEST_SUITE_P(
    Limits, SmallLimits,
    ::testing::Values(
        LimitRow{"header_without_end", "HTTP/1.1 200 OK\r\nX: " + std::string(80, 'a'), "The reply header is too large."},
        LimitRow{"header_with_end", "HTTP/1.1 200 OK\r\nX: " + std::string(60, 'a') + "\r\n\r\n", "The reply header is too large."},
        LimitRow{"content_length", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n", "The reply body is too large."},
        LimitRow{"content_length_overflow", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
                 "The reply body is too large."},
        LimitRow{"one_chunk", kChunkedHead + "11\r\n", "The reply body is too large."},
        LimitRow{"chunks_add_up", kChunkedHead + "a\r\n0123456789\r\n7\r\n", "The reply body is too large."},
        LimitRow{"chunk_size_overflow", kChunkedHead + "ffffffffffffffffffffffff\r\n", "The reply body is too large."},
        LimitRow{"chunk_size_garbage", kChunkedHead + "-1\r\n", "The reply has an invalid chunk size."},
        LimitRow{"chunk_size_line_endless", kChunkedHead + std::string(2000, '0'), "The reply has an invalid chunk size."},
        LimitRow{"chunk_without_line_end", kChunkedHead + "2\r\nabXY", "The reply has an invalid chunk size."},
        LimitRow{"trailer_endless", kChunkedHead + "0\r\nT: " + std::string(100, 't'), "The reply header is too large."}),
    [](auto const& info) { return std::string(info.param.name); });

// The length has no space after its colon and must still be read as 4.
TEST(HttpReplyReader, HeaderNamesInAnyCase)
{
    HttpReplyReader reader;
    std::string buffer;
    EXPECT_EQ(feed(reader, buffer, "HTTP/1.1 200 OK\r\nCONTENT-LENGTH:4\r\nset-COOKIE: k=v; Path=/\r\n\r\n<a/>"), State::Done);
    EXPECT_EQ(std::string(reader.body().get(), reader.body_size()), "<a/>");
    EXPECT_EQ(reader.cookies().at("k"), "v");
}

TEST(HttpReplyReader, StatusCodeComesFromTheStatusLine)
{
    HttpReplyReader reader;
    std::string buffer;
    // The second "200 OK" is bait: a search through the whole header would find it.
    feed(reader, buffer, "HTTP/1.1 401 Unauthorized\r\nX-Text: 200 OK\r\n\r\n");
    EXPECT_EQ(reader.status_code(), 401);
}

}  // namespace
