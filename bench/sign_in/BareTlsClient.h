#pragma once

#include <map>
#include <string>
#include <vector>

struct ssl_ctx_st;
struct ssl_session_st;
struct ssl_st;

// A TLS client with nothing but OpenSSL and blocking sockets: the floor a
// sign-in's requests cost on the network and in TLS. It trusts the CA in
// `ca_file` only and resumes, on each connection, the session of the one
// before.
class BareTlsClient {
public:
    explicit BareTlsClient(std::string const& ca_file);
    ~BareTlsClient();
    BareTlsClient(BareTlsClient const&) = delete;
    BareTlsClient& operator=(BareTlsClient const&) = delete;

    // Makes the requests of each connection over a connection of its own,
    // with the cookies the broker has given this client; false on any failure.
    bool replay(unsigned short port, std::vector<std::vector<std::string>> const& connections);

private:
    bool replay_connection(unsigned short port, std::vector<std::string> const& requests);
    std::string with_cookies(std::string request) const;
    bool read_reply(ssl_st* ssl);

    ssl_ctx_st* m_ctx;
    ssl_session_st* m_session = nullptr;
    std::map<std::string, std::string> m_cookies;
};
