/*
 * Learns which issuers a TLS server names when it asks for a client certificate. find_issuer_names
 * only queues the work; run then drives resolve, connect, handshake and shutdown as a chain of
 * callbacks, with a timer racing the chain. The names are gathered by an OpenSSL callback during
 * the handshake, and finish passes them, or an error, to the handler. m_finished marks the end,
 * and completions that arrive after it do nothing.
 */
#include "broker_client_tools/ClientCertificateFinderImpl.h"

#include <boost/asio/error.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// Where each TLS context keeps its finder: the callback OpenSSL makes sees
// only the connection, and reaches the finder through the context's own data.
int finder_slot()
{
    // The index is reserved once for the process; each finder's context stores its own pointer
    // under that same number.
    static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

} // namespace

ClientCertificateFinderImpl::ClientCertificateFinderImpl(std::chrono::milliseconds time_limit)
    : m_context(boost::asio::ssl::context::tls_client), m_stream(m_io, m_context), m_resolver(m_io),
      m_deadline(m_io), m_time_limit(time_limit)
{
    // The context now holds this object's raw address, so the object must not move; its I/O
    // context member already rules out copying.
    SSL_CTX_set_ex_data(m_context.native_handle(), finder_slot(), this);
    SSL_CTX_set_client_cert_cb(m_context.native_handle(), &s_client_cert_cb);
}

ClientCertificateFinderImpl::~ClientCertificateFinderImpl()
{
    // The members outlive this body, so the pointer is cleared first: a callback made during their
    // teardown would find null and return 0.
    SSL_CTX_set_ex_data(m_context.native_handle(), finder_slot(), nullptr);
}

void ClientCertificateFinderImpl::find_issuer_names(const std::string& host,
                                                    const std::string& port, Handler handler)
{
    m_handler = std::move(handler);
    m_error = boost::system::error_code();
    m_issuer_names.clear();
    m_finished = false;
    // The server's certificate is not checked: only its request is wanted.
    SSL_set_verify(m_stream.native_handle(), SSL_VERIFY_NONE,
                   SSL_get_verify_callback(m_stream.native_handle()));

    // Once run has returned for lack of work, the context stays stopped, and the next run would
    // return at once without this call.
    m_io.restart();
    m_deadline.expires_after(m_time_limit);
    m_deadline.async_wait([this](const boost::system::error_code& e) { on_time_limit(e); });
    m_resolver.async_resolve(host, port.empty() ? "443" : port,
                            [this](const boost::system::error_code& e,
                                   tcp::resolver::results_type results) {
                                on_resolved(e, std::move(results));
                            });
}

std::size_t ClientCertificateFinderImpl::run()
{
    // Blocks until no work is left, and returns the number of callbacks it executed.
    return m_io.run();
}

std::string ClientCertificateFinderImpl::get_issuer_name(unsigned index) const
{
    return index < m_issuer_names.size() ? m_issuer_names[index] : std::string();
}

void ClientCertificateFinderImpl::on_resolved(const boost::system::error_code& error,
                                              tcp::resolver::results_type results)
{
    if (m_finished)
        return;
    if (error) {
        fail(error);
        return;
    }
    m_endpoints = std::move(results);
    // A successful resolve yields at least one endpoint, which connect_next relies on when it
    // dereferences the iterator unchecked.
    m_next_endpoint = m_endpoints.begin();
    connect_next();
}

void ClientCertificateFinderImpl::connect_next()
{
    const tcp::endpoint endpoint = m_next_endpoint->endpoint();
    // Advanced before the attempt, so on_connected can tell whether an address is left. With two
    // addresses, the first failure finds the second one waiting; the second failure finds the end
    // and is reported.
    ++m_next_endpoint;
    m_stream.next_layer().async_connect(
        endpoint, [this](const boost::system::error_code& e) { on_connected(e); });
}

void ClientCertificateFinderImpl::on_connected(const boost::system::error_code& error)
{
    if (m_finished)
        return;
    if (error) {
        if (m_next_endpoint != m_endpoints.end()) {
            // async_connect opens a closed socket for the protocol of its endpoint, so closing
            // here lets an IPv6 address follow an IPv4 one.
            close_socket();
            connect_next();
        } else {
            fail(error);
        }
        return;
    }
    boost::system::error_code ignored;
    // Failure to set either option is ignored, since the handshake can go ahead without them.
    m_stream.next_layer().set_option(tcp::no_delay(true), ignored);
    m_stream.next_layer().set_option(boost::asio::socket_base::linger(false, 0), ignored);
    m_stream.async_handshake(boost::asio::ssl::stream_base::client,
                            [this](const boost::system::error_code& e) { on_handshake(e); });
}

void ClientCertificateFinderImpl::on_handshake(const boost::system::error_code& error)
{
    if (m_finished)
        return;
    if (error) {
        fail(error);
        return;
    }
    // The names are already gathered, so an error from the shutdown itself does not turn the
    // result into a failure. The time limit may still end the search while the shutdown is
    // pending, hence the check.
    m_stream.async_shutdown([this](const boost::system::error_code&) {
        if (!m_finished)
            finish(boost::system::error_code(), m_issuer_names);
    });
}

void ClientCertificateFinderImpl::on_time_limit(const boost::system::error_code& error)
{
    // Cancelling the timer in finish completes it with operation_aborted. A timer that had already
    // expired by then arrives without an error, and m_finished catches that case.
    if (error == boost::asio::error::operation_aborted || m_finished)
        return;
    // Whatever is still pending completes with an abort and is ignored.
    m_resolver.cancel();
    fail(boost::asio::error::timed_out);
}

void ClientCertificateFinderImpl::fail(const boost::system::error_code& error)
{
    // Stored before the socket is closed, because close_socket records its own error only while
    // m_error is empty; the original cause is kept.
    m_error = error;
    close_socket();
    finish(error, std::vector<std::string>());
}

void ClientCertificateFinderImpl::finish(const boost::system::error_code& error,
                                         const std::vector<std::string>& names)
{
    // Raised before the handler runs, so completions still queued see the search as over and the
    // handler is not called twice for one search.
    m_finished = true;
    m_deadline.cancel();
    if (m_handler)
        m_handler(error, names);
}

void ClientCertificateFinderImpl::close_socket()
{
    boost::system::error_code close_error;
    m_stream.next_layer().close(close_error);
    if (close_error && !m_error)
        m_error = close_error;
}

// OpenSSL calls this when the server requests a client certificate; returning 0 lets the handshake
// go on without one. The list of authorities belongs to the connection and is not freed here.
int ClientCertificateFinderImpl::s_client_cert_cb(ssl_st* ssl, x509_st** cert, evp_pkey_st** key)
{
    *cert = nullptr;
    *key = nullptr;
    auto* finder = static_cast<ClientCertificateFinderImpl*>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), finder_slot()));
    const STACK_OF(X509_NAME)* authorities = SSL_get_client_CA_list(ssl);
    if (finder == nullptr || authorities == nullptr)
        return 0;
    for (int i = 0; i < sk_X509_NAME_num(authorities); ++i) {
        char line[256];
        // Writes at most 256 bytes including the terminator, so a longer name is cut to 255
        // characters. The string made from it is a copy, which lets the buffer be reused.
        X509_NAME_oneline(sk_X509_NAME_value(authorities, i), line, sizeof line);
        finder->m_issuer_names.push_back(line);
    }
    // No certificate is offered.
    return 0;
}
