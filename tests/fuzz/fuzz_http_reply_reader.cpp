// The reader that frames HTTP replies from the broker's bytes. The first byte
// chooses how the rest arrives (in pieces of 1 to 256 bytes), as a peer that
// trickles its reply would send it; replies that follow each other on one
// connection are read one after the other.

#include <cstring>
#include <stdexcept>

#include "broker_https_xml_client/http_reply_reader.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

void check(bool condition, const char* what)
{
    if (!condition)
        throw std::logic_error(what);
}

void check_finished(HttpReplyReader const& reader)
{
    HttpReplyReader::Limits limits;
    check(reader.header_text().size() <= limits.max_header_bytes + 4, "header beyond its limit");
    check(reader.body_size() <= limits.max_body_bytes, "body beyond its limit");
    if (reader.body())
        check(reader.body()[reader.body_size()] == '\0', "body without its NUL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = size_t(data[0]) + 1;
    const std::string input = halv_fuzz::as_text(data + 1, size - 1);

    HttpReplyReader reader;
    std::string pending;
    int replies = 0;
    for (size_t at = 0; at < input.size() && replies < 16; at += piece) {
        pending.append(input, at, piece);
        for (;;) {
            const size_t before = pending.size();
            const HttpReplyReader::State state = reader.consume(pending);
            check(pending.size() <= before, "the reader grew its input");
            if (state == HttpReplyReader::State::Failed) {
                check(!reader.error().empty(), "failure without a text");
                return 0;  // the transport closes the connection here
            }
            if (state != HttpReplyReader::State::Done)
                break;
            check_finished(reader);
            ++replies;
            reader = HttpReplyReader();
            if (pending.empty())
                break;
        }
    }
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    const std::string xml = "<?xml version=\"1.0\"?><vorix-broker version=\"2.1\"><hello-resp/></vorix-broker>";
    const char piece = 15;  // sixteen-byte pieces
    return {
        piece + std::string("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: VORIX_BROKER_SESSION=abc; "
                            "path=/\r\nContent-Length: ") +
            std::to_string(xml.size()) + "\r\n\r\n" + xml,
        piece + std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n") + xml.substr(0, 16) +
            "\r\n" + [&] {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%zx", xml.size() - 16);
                return std::string(hex);
            }() + "\r\n" + xml.substr(16) + "\r\n0\r\n\r\n",
        piece + std::string("HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\n<e/>"),
        piece + std::string("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n"),
        '\0' + std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<b/>"),
    };
}
