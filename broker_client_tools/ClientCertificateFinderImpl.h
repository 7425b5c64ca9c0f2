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

    void find_issuer_names(const std::string& host, const std::string& port, Handler handler);
    std::size_t run();

    unsigned num_issuer_names() const { return unsigned(issuer_names_.size()); }
    std::string get_issuer_name(unsigned index) const;
    boost::system::error_code get_error_code() const { return error_; }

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

    boost::asio::io_context io_;
    boost::asio::ssl::context context_;
    boost::asio::ssl::stream<tcp::socket> stream_;
    tcp::resolver resolver_;
    boost::asio::steady_timer deadline_;
    std::chrono::milliseconds time_limit_;
    boost::system::error_code error_;
    Handler handler_;
    std::vector<std::string> issuer_names_;
    tcp::resolver::results_type endpoints_;
    tcp::resolver::results_type::const_iterator next_endpoint_;
    bool finished_ = false;
};
