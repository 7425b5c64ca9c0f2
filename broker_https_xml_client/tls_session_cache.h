#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>


struct ssl_st;
struct ssl_session_st;
struct stack_st_X509;

// TLS sessions the servers handed out, so that the next connection to the
// same server resumes one instead of paying for a full handshake. Shared by
// the transports of one factory (a probe and the broker client after it) and
// safe to use from several threads.
//
// A session is offered only to the host, port and server name it was made
// with, and it travels with the certificates the server showed, which a
// connection resuming it checks again as a full handshake would. A
// connection whose certificate was refused or only let through with a
// warning leaves nothing here.
class TlsSessionCache {
public:
    struct Key {
        std::string host;
        std::string port;
        std::string server_name;  // sent as SNI; empty for an address

        bool operator<(Key const& other) const
        {
            return std::tie(host, port, server_name) < std::tie(other.host, other.port, other.server_name);
        }
    };

    struct Entry {
        std::shared_ptr<ssl_session_st> session;
        // The server's chain, leaf first.
        std::shared_ptr<stack_st_X509> chain;
    };

    // At most this many servers are remembered; the oldest goes first.
    static constexpr size_t kMaxEntries = 64;

    void store(Key const& key, Entry entry);
    std::optional<Entry> find(Key const& key) const;
    void forget(Key const& key);
    void clear();
    size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::map<Key, Entry> m_entries;
    std::map<Key, unsigned long> m_stored_at;
    unsigned long m_stores = 0;
};

// The cache of the transports CreateHttpsXmlClient() makes.
std::shared_ptr<TlsSessionCache> default_tls_session_cache();

// A copy of `session` of its own: a connection that ends without a TLS
// close marks its session as not to be resumed, which must not reach the
// copy kept here or handed to the next connection. Null when OpenSSL fails.
std::shared_ptr<ssl_session_st> copy_session(ssl_session_st* session);
// The certificates the peer of `ssl` showed in its handshake, leaf first.
std::shared_ptr<stack_st_X509> copy_peer_chain(ssl_st* ssl);

// Checks the certificates a resumed session was made with, as a full
// handshake of `ssl` would: the connection's trust store as it is now, its
// parameters and its verification hook. True when the chain passes.
bool verify_stored_chain(ssl_st* ssl, stack_st_X509* chain);
