#pragma once

#include <future>
#include <memory>
#include <mutex>

#include <boost/asio/ssl/context.hpp>

class SystemTrust;
struct ssl_st;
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
// options, the certificates the platform layer adds, the system's trusted
// certificates with revocation checks, and the hook that hands each session
// a server issues to the receiver of its connection (OpenSSL keeps none
// itself). Making one costs an SSL_CTX and, on the first verified
// connection, a read of the system's trust, so the transports of one factory
// share one. Connections set their own verification callback, server name
// and client certificate; nothing here changes after set-up.
class TlsClientContext {
public:
    TlsClientContext();
    ~TlsClientContext();
    TlsClientContext(TlsClientContext const&) = delete;
    TlsClientContext& operator=(TlsClientContext const&) = delete;

    boost::asio::ssl::context& get() { return m_ssl; }

    // Reads the system's trusted certificates and revocation lists into the
    // context's store in memory (SystemTrust), once for its whole life;
    // when a read ahead was started, takes its store instead, waiting for it
    // if it is still under way. Safe to call from several threads.
    void load_system_trust_once();

    // Starts reading the system's trust on a thread of its own, into a
    // store of its own, for load_system_trust_once() to take: while a page
    // waits for the user, so that the first verified connection does not
    // wait for the read (the system's certificate file alone takes
    // milliseconds to parse). Does nothing once a read was started or taken.
    void read_system_trust_ahead();

    // Where the sessions of connection `ssl` go; null: nowhere.
    static void set_session_receiver(ssl_st* ssl, TlsSessionReceiver* receiver);

private:
    // A store read ahead, with what reads its trust folders.
    struct ReadTrust {
        std::unique_ptr<x509_store_st, void (*)(x509_store_st*)> store;
        std::unique_ptr<SystemTrust> trust;
    };

    void add_platform_certificates();
    void take_trust_read_ahead(ReadTrust read);
    static int on_new_session(ssl_st* ssl, ssl_session_st* session);

    boost::asio::ssl::context m_ssl;
    std::once_flag m_system_trust;
    // Goes before the context's store does.
    std::unique_ptr<SystemTrust> m_trust;
    std::mutex m_ahead_mutex;
    bool m_trust_taken = false;
    // Its destruction waits for a read still under way.
    std::future<ReadTrust> m_ahead;
};

// The context of the transports CreateHttpsXmlClient() makes. A new one is
// made when the system trust's location (SSL_CERT_FILE, SSL_CERT_DIR) has
// changed since the last was made, so a transport never verifies against a
// trust its process has since replaced.
std::shared_ptr<TlsClientContext> default_tls_client_context();
