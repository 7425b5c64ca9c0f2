#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

class HttpReplyReader;

// When a kept-alive broker connection may carry the next request, and when it
// has to be replaced by a new one.
namespace connection_lifetime {

using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// Why the connection must be closed once this finished reply has been taken
// (the server announced its close, the reply's end was not announced, bytes
// follow the reply, or the reply was no success); empty when it may carry the
// next request. `surplus_bytes` are the bytes read beyond the reply.
std::string reason_to_close_after(HttpReplyReader const& reply, size_t surplus_bytes);

enum class IdleState {
    Open,            // nothing arrived while idle: the connection can be written to
    ClosedByServer,  // end of file, TLS close-notify, reset or a TLS error
    UnexpectedData,  // bytes nobody asked for: the next reply could not be told apart
};

// Looks, without blocking, at what arrived on an idle connection. TLS
// housekeeping records (session tickets) are consumed and do not count.
// `closing_error`, when given, receives what the read of a closed connection
// reported (a server's alert, for one).
IdleState check_idle(TlsStream& stream, boost::system::error_code* closing_error = nullptr);

const char* describe(IdleState state);

// The peer's leaf certificate in DER form; empty when it has none.
std::string peer_certificate_der(TlsStream& stream);

}  // namespace connection_lifetime
