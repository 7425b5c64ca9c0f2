#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

// Frames one HTTP reply out of the bytes read from the connection: header
// block, then a Content-Length body, a chunked body, or no body at all. Bytes
// beyond the reply stay in the caller's buffer. Everything the peer announces
// is bounded before it is used.
class HttpReplyReader {
public:
    struct Limits {
        size_t max_header_bytes = 64 * 1024;
        size_t max_body_bytes = 16 * 1024 * 1024;
    };

    enum class State { Header, CountedBody, ChunkSize, ChunkData, ChunkEnd, Trailer, Done, Failed };

    HttpReplyReader() = default;
    explicit HttpReplyReader(Limits limits) : m_limits(limits) {}

    // Takes what it can use from the front of `buffer` and returns the state
    // reached: Done or Failed end the reply, anything else needs more bytes.
    State consume(std::string& buffer);

    std::string const& error() const { return m_error; }
    // The header block up to and including the empty line.
    std::string const& header_text() const { return m_header; }
    int status_code() const { return m_status; }
    // Whether the server lets the connection carry another request after
    // this reply: HTTP/1.1 unless it says "Connection: close", HTTP/1.0 only
    // with "Connection: keep-alive". Known once the header block is read.
    bool server_keeps_connection() const { return m_server_keeps_connection; }
    // Whether the reply announced where its body ends (a length or chunks);
    // without either, only the server's close could end it.
    bool body_is_delimited() const { return m_body_delimited; }
    // "Set-Cookie" entries of the header block, by name.
    std::map<std::string, std::string> const& cookies() const { return m_cookies; }
    // The body, NUL-terminated (one byte longer than body_size()).
    std::shared_ptr<char[]> body() const { return m_body; }
    size_t body_size() const { return m_body_size; }

private:
    State read_header(std::string& buffer);
    // Moves body bytes still owed by the reply into the body; true once none are owed.
    bool take_body_bytes(std::string& buffer);
    State read_chunk_size(std::string& buffer);
    State read_chunk_end(std::string& buffer);
    State read_trailer(std::string& buffer);
    State fail(std::string const& message);
    void reserve_body(size_t total);
    void append_body(char const* data, size_t length);

    Limits m_limits;
    State m_state = State::Header;
    std::string m_error;
    std::string m_header;
    int m_status = 0;
    bool m_server_keeps_connection = true;
    bool m_body_delimited = true;
    std::map<std::string, std::string> m_cookies;
    size_t m_remaining = 0;
    std::shared_ptr<char[]> m_body;
    size_t m_body_size = 0;
    size_t m_body_capacity = 0;
    size_t m_trailer_bytes = 0;
};
