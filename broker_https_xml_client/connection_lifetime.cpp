/*
 * Decides whether a connection can be used again, first from a finished reply and later from the
 * idle socket itself, and exports the peer's certificate as bytes. The reply check reads only what
 * the reply reader recorded, while the idle check probes the stream. Neither keeps state between
 * calls.
 */
#include "broker_https_xml_client/connection_lifetime.h"

#include <array>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "broker_https_xml_client/http_reply_reader.h"

namespace connection_lifetime {

std::string reason_to_close_after(HttpReplyReader const& reply, size_t surplus_bytes)
{
    if (!reply.server_keeps_connection())
        return "the server closes it after this reply";
    if (!reply.body_is_delimited())
        return "the reply did not say where its body ends";
    if (surplus_bytes > 0)
        return "bytes followed the reply";
    if (reply.status_code() != 200)
        return "the reply was no success";
    return std::string();
}

IdleState check_idle(TlsStream& stream, boost::system::error_code* closing_error)
{
    boost::system::error_code ec;
    auto& socket = stream.lowest_layer();
    if (!socket.is_open())
        return IdleState::ClosedByServer;
    // The probing read must return at once when nothing has arrived, so the socket is non-blocking
    // for that one call and goes back to blocking before the result is judged.
    socket.non_blocking(true, ec);
    if (ec)
        return IdleState::ClosedByServer;
    std::array<char, 256> scratch;
    const size_t read = stream.read_some(boost::asio::buffer(scratch), ec);
    // A separate code, so that restoring the mode cannot overwrite the read's outcome in ec.
    boost::system::error_code ignored;
    socket.non_blocking(false, ignored);
    if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again)
        return IdleState::Open;
    if (!ec && read > 0)
        return IdleState::UnexpectedData;
    if (closing_error)
        *closing_error = ec;
    return IdleState::ClosedByServer;
}

const char* describe(IdleState state)
{
    switch (state) {
    case IdleState::Open: return "open";
    case IdleState::ClosedByServer: return "closed by the server";
    case IdleState::UnexpectedData: return "carrying bytes nobody asked for";
    }
    return "unknown";
}

std::string peer_certificate_der(TlsStream& stream)
{
    // The get1 call returns a reference owned here, which X509_free has to release.
    X509* peer = SSL_get1_peer_certificate(stream.native_handle());
    if (peer == nullptr)
        return std::string();
    std::string der;
    const int length = i2d_X509(peer, nullptr);
    if (length > 0) {
        der.resize(static_cast<size_t>(length));
        // i2d_X509 advances the pointer it writes through, so it gets this throwaway copy.
        unsigned char* out = reinterpret_cast<unsigned char*>(&der[0]);
        i2d_X509(peer, &out);
    }
    X509_free(peer);
    return der;
}

}  // namespace connection_lifetime
