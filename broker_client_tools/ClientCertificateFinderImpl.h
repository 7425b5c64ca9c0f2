/*
 * Bundles one TLS connection with the I/O context, resolver and timer it needs, so a search
 * depends on no outside event loop. A caller starts it with find_issuer_names, drives it with run,
 * and takes the outcome from the handler or afterwards from the getters. The on_ functions are the
 * completion steps, which end in fail or finish.
 */
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The search behind the client_cert_finder_ functions. All its work runs
// inside run(), on its own I/O context; nothing is shared with the transport.
class ClientCertificateFinderImpl {
public:
    using Handler = std::function<void(const boost::system::error_code&,
                                       const std::vector<std::string>&)>;

    // The whole search ends with a time-out error after `time_limit`.
    explicit ClientCertificateFinderImpl(
        std::chrono::milliseconds time_limit = std::chrono::seconds(20));
    virtual ~ClientCertificateFinderImpl();

    // Returns before anything is resolved and drops the names and error of an earlier search. An
    // empty port means 443.
    void find_issuer_names(const std::string& host, const std::string& port, Handler handler);
    std::size_t run();

    unsigned num_issuer_names() const { return unsigned(m_issuer_names.size()); }
    // An index past the end gives an empty string: with two names, index 2 does.
    std::string get_issuer_name(unsigned index) const;
    boost::system::error_code get_error_code() const { return m_error; }

    // Static because OpenSSL takes a plain function pointer; the object is found through the
    // connection's context.
    static int s_client_cert_cb(struct ssl_st* ssl, struct x509_st** cert,
                                struct evp_pkey_st** key);

private:
    using tcp = boost::asio::ip::tcp;

    void on_resolved(const boost::system::error_code& error, tcp::resolver::results_type results);
    void connect_next();
    void on_connected(const boost::system::error_code& error);
    void on_handshake(const boost::system::error_code& error);
    void on_time_limit(const boost::system::error_code& error);
    void fail(const boost::system::error_code& error);
    void finish(const boost::system::error_code& error, const std::vector<std::string>& names);
    void close_socket();

    // Declared before the stream, resolver and timer, which are built on it and must be destroyed
    // first; m_context precedes m_stream for the same reason.
    boost::asio::io_context m_io;
    boost::asio::ssl::context m_context;
    boost::asio::ssl::stream<tcp::socket> m_stream;
    tcp::resolver m_resolver;
    boost::asio::steady_timer m_deadline;
    std::chrono::milliseconds m_time_limit;
    boost::system::error_code m_error;
    Handler m_handler;
    std::vector<std::string> m_issuer_names;
    tcp::resolver::results_type m_endpoints;
    // The address to try next; it equals m_endpoints.end() while the last one is being tried.
    tcp::resolver::results_type::const_iterator m_next_endpoint;
    bool m_finished = false;
};
