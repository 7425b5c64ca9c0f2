#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/ssl/context.hpp>

struct ssl_st;
struct x509_st;
struct x509_store_st;
struct ssl_session_st;

// Takes the sessions a server issues on the connections it was set on.
class TlsSessionReceiver {
public:
    virtual void on_new_session(ssl_st* ssl, ssl_session_st* session) = 0;

protected:
    ~TlsSessionReceiver() = default;
};

// The TLS settings every connection of a transport starts from: the protocol
// options, the certificates the platform layer adds, the system's trust
// (OpenSSL's default verification paths) with revocation checks, and the hook
// that hands each session a server issues to the receiver of its connection
// (OpenSSL keeps none itself). Making one costs an SSL_CTX and, on the first
// verified connection, the set-up of its trust store, so the transports of
// one factory share one. Connections set their own verification callback,
// server name and client certificate; nothing here changes after set-up.
class TlsClientContext {
public:
    TlsClientContext();
    ~TlsClientContext();
    TlsClientContext(TlsClientContext const&) = delete;
    TlsClientContext& operator=(TlsClientContext const&) = delete;

    boost::asio::ssl::context& get() { return m_ssl; }

    // Gives connection `ssl` the system's trust as it is now: the platform's
    // certificates and OpenSSL's default verification paths, with revocation
    // checks, so that every decision is OpenSSL's own (its folder look-up
    // finds certificates and revocation lists as each verification asks).
    // What the trust file gave is read once for every connection of the
    // context, and each connection verifies in a store of its own made from
    // it, as a fresh OpenSSL process would: what one verification's look-ups
    // found never weighs in another's choice. The trust is read again
    // when the trust file has changed since it was read (another file in its
    // place, another size, modification or change time), so that a root
    // taken out of the file or a list appended to it counts from the next
    // connection on. An unchanged file is not read again, nor a trust file
    // that is no regular file (a FIFO fed once would block the next
    // connection for ever). A store set up
    // ahead is taken first, waited for if still under way. A store that goes
    // stays alive for the connections that hold it. Safe to call from
    // several threads.
    void apply_system_trust(ssl_st* ssl);

    // Starts the set-up of the trust store on a thread of its own, for
    // apply_system_trust() to take: while a page waits for the user, so
    // that the first verified connection does not wait for the trust file to
    // be parsed (milliseconds for the system's). The store is made exactly as
    // apply_system_trust() would make it. Does nothing once a set-up was
    // started or taken, or when the trust file is not a regular file (reading
    // one could block, and the end of the process waits for a set-up under
    // way). The environment must not change while it runs.
    void read_system_trust_ahead();

    // Where the sessions of connection `ssl` go; null: nowhere.
    static void set_session_receiver(ssl_st* ssl, TlsSessionReceiver* receiver);

private:
    using Store = std::unique_ptr<x509_store_st, void (*)(x509_store_st*)>;
    using Certificates = std::vector<std::shared_ptr<x509_st>>;

    // What tells one state of the trust file from another without reading it.
    struct TrustFileState {
        bool present = false;
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = 0;
        long long modified_ns = 0;
        long long changed_ns = 0;
        // A FIFO or device: what it gives is read once, never again, as
        // OpenSSL itself would read it once.
        bool stream = false;

        bool operator==(TrustFileState const& other) const;
        bool operator!=(TrustFileState const& other) const { return !(*this == other); }
    };
    struct MadeStore {
        Store store{nullptr, nullptr};
        TrustFileState file;  // as it was just before the store read it
    };

    void add_platform_certificates();
    static TrustFileState trust_file_state();
    static MadeStore make_trust_store(Certificates const& platform);
    static void set_up_trust(x509_store_st* store);
    static Store store_for_one_verification(x509_store_st* read);
    void take_store_made_ahead();
    static int on_new_session(ssl_st* ssl, ssl_session_st* session);

    boost::asio::ssl::context m_ssl;
    // In the order the platform gave them, for a store made afresh.
    Certificates m_platform_certificates;

    std::mutex m_trust_mutex;  // guards the two below
    Store m_trust{nullptr, nullptr};
    TrustFileState m_trust_file;

    std::mutex m_ahead_mutex;
    bool m_trust_taken = false;
    // Its destruction waits for a set-up still under way.
    std::future<MadeStore> m_ahead;
};

// The context of the transports CreateHttpsXmlClient() makes. A new one is
// made when the system trust's location (SSL_CERT_FILE, SSL_CERT_DIR) has
// changed since the last was made, so a transport never verifies against a
// trust its process has since replaced. A change of the trust file itself
// is seen by apply_system_trust().
std::shared_ptr<TlsClientContext> default_tls_client_context();
