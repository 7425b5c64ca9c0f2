/*
 * Replays recorded HTTP requests over TLS, waiting for each reply before the next request goes
 * out. Two things outlive a connection: the last TLS session, offered at the next handshake, and
 * the cookies picked out of reply heads, written into later requests. Connections therefore have
 * to run in their recorded order on one object.
 */
#include "bench/sign_in/BareTlsClient.h"

#include <regex>

#include <unistd.h>

#include <openssl/ssl.h>

#include "bench/common/bare_tls.h"

BareTlsClient::BareTlsClient(std::string const& ca_file) : m_ctx(SSL_CTX_new(TLS_client_method()))
{
    SSL_CTX_load_verify_locations(m_ctx, ca_file.c_str(), nullptr);
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
}

BareTlsClient::~BareTlsClient()
{
    if (m_session)
        SSL_SESSION_free(m_session);
    SSL_CTX_free(m_ctx);
}

bool BareTlsClient::replay(unsigned short port, std::vector<std::vector<std::string>> const& connections)
{
    for (auto const& requests : connections)
        if (!replay_connection(port, requests))
            return false;
    return true;
}

bool BareTlsClient::replay_connection(unsigned short port, std::vector<std::string> const& requests)
{
    const int fd = bench::connect_loopback(port);
    if (fd < 0)
        return false;
    SSL* ssl = SSL_new(m_ctx);
    SSL_set_fd(ssl, fd);
    if (m_session)
        SSL_set_session(ssl, m_session);
    bool ok = SSL_connect(ssl) == 1;
    for (size_t i = 0; ok && i < requests.size(); ++i) {
        const std::string request = with_cookies(requests[i]);
        ok = SSL_write(ssl, request.data(), static_cast<int>(request.size())) == static_cast<int>(request.size()) &&
             read_reply(ssl);
    }
    if (ok) {
        if (m_session)
            SSL_SESSION_free(m_session);
        // Taken after the replies are read, since TLS 1.3 delivers session tickets after the
        // handshake. get1 adds a reference this object owns, so the session outlives SSL_free.
        m_session = SSL_get1_session(ssl);
        // Closed with a close_notify: OpenSSL takes the session of a
        // connection freed without one out of use, and the next connection
        // would offer it in vain.
        SSL_shutdown(ssl);
    }
    // SSL_set_fd leaves the descriptor with the caller, so it is closed separately.
    SSL_free(ssl);
    ::close(fd);
    return ok;
}

// The recorded request with the cookies this client was given.
std::string BareTlsClient::with_cookies(std::string request) const
{
    // Rewrites cookies the recording already carries and adds none: with SID=new stored, "SID=old;
    // a=b" becomes "SID=new; a=b".
    for (auto const& cookie : m_cookies)
        request = std::regex_replace(request, std::regex(cookie.first + "=[^;\r]*"), cookie.first + "=" + cookie.second);
    return request;
}

bool BareTlsClient::read_reply(SSL* ssl)
{
    bench::TlsHttpReply reply;
    if (!bench::read_tls_http_reply(ssl, reply))
        return false;
    // "Set-Cookie: SID=abc; Path=/" yields SID and abc without the attributes; a repeated name
    // overwrites the earlier value.
    static const std::regex cookie("Set-Cookie: *([^=]+)=([^;\r]*)", std::regex::icase);
    for (auto it = std::sregex_iterator(reply.head.begin(), reply.head.end(), cookie); it != std::sregex_iterator(); ++it)
        m_cookies[(*it)[1]] = (*it)[2];
    return true;
}
