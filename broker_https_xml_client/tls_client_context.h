#pragma once

#include <memory>
#include <mutex>

#include <boost/asio/ssl/context.hpp>

class SystemTrust;
struct ssl_st;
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
    // context's store in memory (SystemTrust), once for its whole life.
    // Safe to call from several threads.
    void load_system_trust_once();

    // Where the sessions of connection `ssl` go; null: nowhere.
    static void set_session_receiver(ssl_st* ssl, TlsSessionReceiver* receiver);

private:
    void add_platform_certificates();
    static int on_new_session(ssl_st* ssl, ssl_session_st* session);

    boost::asio::ssl::context m_ssl;
    std::once_flag m_system_trust;
    // Goes before the context's store does.
    std::unique_ptr<SystemTrust> m_trust;
};

// The context of the transports CreateHttpsXmlClient() makes. A new one is
// made when the system trust's location (SSL_CERT_FILE, SSL_CERT_DIR) has
// changed since the last was made, so a transport never verifies against a
// trust its process has since replaced.
std::shared_ptr<TlsClientContext> default_tls_client_context();
