/*
 * Runs a state machine over a buffer the caller keeps filling: a step erases from the front what
 * it has understood and yields the next state. The header leads to a counted body, to the cycle of
 * chunk size, data and line end that finishes in the trailer, or straight to Done. Both body forms
 * share m_remaining and the same growing body block. Done and Failed are final, so one reader
 * serves one reply.
 */
#include "broker_https_xml_client/http_reply_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

const size_t kMaxChunkSizeLine = 1024;

bool iequals(std::string const& a, std::string const& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, so a char is made
               // unsigned first.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trim_left(std::string const& text)
{
    size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : text.substr(start);
}

int parse_status_code(std::string const& header)
{
    // "HTTP/1.1 200 OK": the code is the three digits after the first blank.
    size_t blank = header.find(' ');
    // The last test keeps the three digits inside the text: in "HTTP/1.1 200" the blank is at 8,
    // and 8 + 4 equals the size of 12, which just passes. A line that does not fit yields 0, which
    // no caller can mistake for success.
    if (header.compare(0, 5, "HTTP/") != 0 || blank == std::string::npos || blank + 4 > header.size())
        return 0;
    int code = 0;
    for (size_t i = blank + 1; i < blank + 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(header[i])))
            return 0;
        code = code * 10 + (header[i] - '0');
    }
    return code;
}

// "HTTP/1.0 ..." and older default to one request per connection.
bool is_http_1_0(std::string const& header)
{
    return header.compare(0, 8, "HTTP/1.0") == 0 || header.compare(0, 8, "HTTP/0.9") == 0;
}

// Whether a comma-separated header value holds `token`, in any letter case.
bool has_token(std::string const& value, const char* token)
{
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t first = item.find_first_not_of(" \t");
        size_t last = item.find_last_not_of(" \t");
        // The whole trimmed item has to match, so "Upgrade, close" holds "close" but "not-close"
        // does not.
        if (first != std::string::npos && iequals(item.substr(first, last - first + 1), token))
            return true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return false;
}

// Value of a "Set-Cookie" line: name up to "=", value up to ";" or the line end.
void parse_cookie(std::string const& value, std::map<std::string, std::string>& cookies)
{
    size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0)
        return;
    size_t semicolon = value.find(';', equals);
    // From "id=7; Path=/" this stores "7" under "id" and drops the attributes. A later cookie of
    // the same name replaces the earlier one.
    cookies[value.substr(0, equals)] =
        value.substr(equals + 1, semicolon == std::string::npos ? std::string::npos : semicolon - equals - 1);
}

}  // namespace

HttpReplyReader::State HttpReplyReader::fail(std::string const& message)
{
    m_error = message;
    m_state = State::Failed;
    return m_state;
}

HttpReplyReader::State HttpReplyReader::consume(std::string& buffer)
{
    for (;;) {
        State before = m_state;
        size_t bytes_before = buffer.size();
        switch (m_state) {
        case State::Header: m_state = read_header(buffer); break;
        case State::CountedBody: m_state = take_body_bytes(buffer) ? State::Done : State::CountedBody; break;
        case State::ChunkSize: m_state = read_chunk_size(buffer); break;
        case State::ChunkData: m_state = take_body_bytes(buffer) ? State::ChunkEnd : State::ChunkData; break;
        case State::ChunkEnd: m_state = read_chunk_end(buffer); break;
        case State::Trailer: m_state = read_trailer(buffer); break;
        case State::Done:
        case State::Failed: return m_state;
        }
        // Both tests are needed: a failing step changes only the state, and a body step that runs
        // short changes only the buffer. When neither has moved, another turn would do the same
        // again.
        if (m_state == before && buffer.size() == bytes_before)
            return m_state;  // needs more bytes
    }
}

HttpReplyReader::State HttpReplyReader::read_header(std::string& buffer)
{
    size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
        // The limit is tested even before the header's end is seen, or a header that never ends
        // would let the caller's buffer grow without bound.
        if (buffer.size() > m_limits.max_header_bytes)
            return fail("The reply header is too large.");
        return State::Header;
    }
    if (end + 4 > m_limits.max_header_bytes)
        return fail("The reply header is too large.");
    m_header = buffer.substr(0, end + 4);
    buffer.erase(0, end + 4);
    m_status = parse_status_code(m_header);

    bool chunked = false;
    bool counted = false;
    bool says_close = false;
    bool says_keep_alive = false;
    size_t length = 0;
    // Skips the status line. The block ends in two line breaks and the loop stops where the empty
    // line begins, at end + 2, so each search for a line end succeeds.
    size_t line_start = m_header.find("\r\n") + 2;
    while (line_start < end + 2) {
        size_t line_end = m_header.find("\r\n", line_start);
        std::string line = m_header.substr(line_start, line_end - line_start);
        line_start = line_end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = trim_left(line.substr(colon + 1));
        if (iequals(name, "Set-Cookie")) {
            parse_cookie(value, m_cookies);
        } else if (iequals(name, "Connection")) {
            // Several Connection lines add up, and a "close" in one of them outweighs a
            // "keep-alive" in another.
            says_close = says_close || has_token(value, "close");
            says_keep_alive = says_keep_alive || has_token(value, "keep-alive");
        } else if (iequals(name, "Transfer-Encoding")) {
            chunked = chunked || lower(value).find("chunked") != std::string::npos;
        } else if (iequals(name, "Content-Length")) {
            counted = true;
            length = 0;
            for (size_t i = 0; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
                length = length * 10 + static_cast<size_t>(value[i] - '0');
                // Tested after each digit, so that the number is refused long before it could
                // wrap. With the default limit of 16777216, "99999999" fails at its eighth digit.
                if (length > m_limits.max_body_bytes)
                    return fail("The reply body is too large.");
            }
        }
    }
    m_server_keeps_connection = !says_close && (says_keep_alive || !is_http_1_0(m_header));
    m_body_delimited = chunked || counted;
    // Chunked framing wins over a Content-Length in the same header. Reserving 0 bytes still
    // allocates the terminator, so body() is not null even if no data follows.
    if (chunked) {
        reserve_body(0);
        return State::ChunkSize;
    }
    // With neither a length nor chunks the reply is Done at once with an empty body, and
    // m_body_delimited is false, which makes reason_to_close_after give up the connection.
    reserve_body(counted ? length : 0);
    m_remaining = counted ? length : 0;
    return m_remaining > 0 ? State::CountedBody : State::Done;
}

bool HttpReplyReader::take_body_bytes(std::string& buffer)
{
    // Takes no more than is owed, so the bytes of the next chunk line or beyond the reply stay in
    // the buffer. With 10 owed and 4 present, 6 remain owed and the result is false.
    size_t take = std::min(m_remaining, buffer.size());
    append_body(buffer.data(), take);
    buffer.erase(0, take);
    m_remaining -= take;
    return m_remaining == 0;
}

HttpReplyReader::State HttpReplyReader::read_chunk_size(std::string& buffer)
{
    size_t end = buffer.find("\r\n");
    if (end == std::string::npos) {
        if (buffer.size() > kMaxChunkSizeLine)
            return fail("The reply has an invalid chunk size.");
        return State::ChunkSize;
    }
    if (end > kMaxChunkSizeLine)
        return fail("The reply has an invalid chunk size.");
    size_t size = 0;
    size_t i = 0;
    for (; i < end && std::isxdigit(static_cast<unsigned char>(buffer[i])); ++i) {
        // Builds the number from hex digits: "1a" gives 1, then 1 * 16 + 10 = 26.
        size = size * 16 + static_cast<size_t>(std::isdigit(static_cast<unsigned char>(buffer[i]))
                                                   ? buffer[i] - '0'
                                                   : std::tolower(static_cast<unsigned char>(buffer[i])) - 'a' + 10);
        if (size > m_limits.max_body_bytes)
            return fail("The reply body is too large.");
    }
    // Only chunk extensions (";...") or blanks may follow the size.
    if (i == 0 || (i < end && buffer[i] != ';' && buffer[i] != ' ' && buffer[i] != '\t'))
        return fail("The reply has an invalid chunk size.");
    buffer.erase(0, end + 2);
    if (size == 0)
        return State::Trailer;
    // The chunks together must stay within the limit. Subtracting cannot wrap, because m_body_size
    // never passes the limit: with a limit of 100 and 90 held, a chunk of 11 is refused.
    if (size > m_limits.max_body_bytes - m_body_size)
        return fail("The reply body is too large.");
    m_remaining = size;
    reserve_body(m_body_size + size);
    return State::ChunkData;
}

HttpReplyReader::State HttpReplyReader::read_chunk_end(std::string& buffer)
{
    // A lone "\r" may be the first half of the line break, so it waits for more; another byte can
    // already be refused.
    if (buffer.size() < 2)
        return !buffer.empty() && buffer[0] != '\r' ? fail("The reply has an invalid chunk size.") : State::ChunkEnd;
    if (buffer.compare(0, 2, "\r\n") != 0)
        return fail("The reply has an invalid chunk size.");
    buffer.erase(0, 2);
    return State::ChunkSize;
}

HttpReplyReader::State HttpReplyReader::read_trailer(std::string& buffer)
{
    // Trailer lines are read and dropped up to the empty line that ends the reply.
    for (;;) {
        size_t end = buffer.find("\r\n");
        if (end == std::string::npos) {
            // Lines already dropped are counted too, since the buffer alone would forget them and
            // allow an endless trailer.
            if (m_trailer_bytes + buffer.size() > m_limits.max_header_bytes)
                return fail("The reply header is too large.");
            return State::Trailer;
        }
        m_trailer_bytes += end + 2;
        if (m_trailer_bytes > m_limits.max_header_bytes)
            return fail("The reply header is too large.");
        buffer.erase(0, end + 2);
        if (end == 0)
            return State::Done;
    }
}

void HttpReplyReader::reserve_body(size_t total)
{
    // Testing m_body as well makes the first call allocate even when the total is 0.
    if (m_body && total <= m_body_capacity)
        return;
    // At least doubles the block, up to the body limit, so that many small chunks do not each
    // cause a copy. A capacity of 1000 asked for 1200 becomes 2000 under the default limit.
    size_t capacity = std::max(total, std::min(m_body_capacity * 2, m_limits.max_body_bytes));
    std::shared_ptr<char[]> grown(new char[capacity + 1]());
    if (m_body_size > 0)
        std::memcpy(grown.get(), m_body.get(), m_body_size);
    // A pointer obtained earlier from body() keeps the old block and sees no later bytes, so
    // callers should fetch it once the reply is Done.
    m_body = grown;
    m_body_capacity = capacity;
}

void HttpReplyReader::append_body(char const* data, size_t length)
{
    if (length == 0)
        return;
    reserve_body(m_body_size + length);
    std::memcpy(m_body.get() + m_body_size, data, length);
    m_body_size += length;
    // Fits even in a full block, which is allocated one byte longer than its capacity.
    m_body[m_body_size] = '\0';
}
