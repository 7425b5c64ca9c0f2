#include "bench/sign_in/BareTlsClient.h"

#include <regex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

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
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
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
        m_session = SSL_get1_session(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
    return ok;
}

// The recorded request with the cookies this client was given.
std::string BareTlsClient::with_cookies(std::string request) const
{
    for (auto const& cookie : m_cookies)
        request = std::regex_replace(request, std::regex(cookie.first + "=[^;\r]*"), cookie.first + "=" + cookie.second);
    return request;
}

bool BareTlsClient::read_reply(SSL* ssl)
{
    std::string data;
    char chunk[16384];
    size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        data.append(chunk, n);
    }
    const std::string head = data.substr(0, head_end + 4);
    std::smatch match;
    static const std::regex length("Content-Length: *([0-9]+)", std::regex::icase);
    static const std::regex cookie("Set-Cookie: *([^=]+)=([^;\r]*)", std::regex::icase);
    const size_t body = std::regex_search(head, match, length) ? std::stoul(match[1]) : 0;
    for (auto it = std::sregex_iterator(head.begin(), head.end(), cookie); it != std::sregex_iterator(); ++it)
        m_cookies[(*it)[1]] = (*it)[2];
    while (data.size() < head.size() + body) {
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        data.append(chunk, n);
    }
    return true;
}
