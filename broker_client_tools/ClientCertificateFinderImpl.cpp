#include "broker_client_tools/ClientCertificateFinderImpl.h"

#include <boost/asio/error.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// Where each TLS context keeps its finder: the callback OpenSSL makes sees
// only the connection, and reaches the finder through the context's own data.
int finder_slot()
{
    static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

} // namespace

ClientCertificateFinderImpl::ClientCertificateFinderImpl(std::chrono::milliseconds time_limit)
    : context_(boost::asio::ssl::context::tls_client), stream_(io_, context_), resolver_(io_),
      deadline_(io_), time_limit_(time_limit)
{
    SSL_CTX_set_ex_data(context_.native_handle(), finder_slot(), this);
    SSL_CTX_set_client_cert_cb(context_.native_handle(), &s_client_cert_cb);
}

ClientCertificateFinderImpl::~ClientCertificateFinderImpl()
{
    SSL_CTX_set_ex_data(context_.native_handle(), finder_slot(), nullptr);
}

void ClientCertificateFinderImpl::find_issuer_names(const std::string& host,
                                                    const std::string& port, Handler handler)
{
    handler_ = std::move(handler);
    error_ = boost::system::error_code();
    issuer_names_.clear();
    finished_ = false;
    // The server's certificate is not checked: only its request is wanted.
    SSL_set_verify(stream_.native_handle(), SSL_VERIFY_NONE,
                   SSL_get_verify_callback(stream_.native_handle()));

    io_.restart();
    deadline_.expires_after(time_limit_);
    deadline_.async_wait([this](const boost::system::error_code& e) { on_time_limit(e); });
    resolver_.async_resolve(host, port.empty() ? "443" : port,
                            [this](const boost::system::error_code& e,
                                   tcp::resolver::results_type results) {
                                on_resolved(e, std::move(results));
                            });
}

std::size_t ClientCertificateFinderImpl::run()
{
    return io_.run();
}

std::string ClientCertificateFinderImpl::get_issuer_name(unsigned index) const
{
    return index < issuer_names_.size() ? issuer_names_[index] : std::string();
}

void ClientCertificateFinderImpl::on_resolved(const boost::system::error_code& error,
                                              tcp::resolver::results_type results)
{
    if (finished_)
        return;
    if (error) {
        fail(error);
        return;
    }
    endpoints_ = std::move(results);
    next_endpoint_ = endpoints_.begin();
    connect_next();
}

void ClientCertificateFinderImpl::connect_next()
{
    const tcp::endpoint endpoint = next_endpoint_->endpoint();
    ++next_endpoint_;
    stream_.next_layer().async_connect(
        endpoint, [this](const boost::system::error_code& e) { on_connected(e); });
}

void ClientCertificateFinderImpl::on_connected(const boost::system::error_code& error)
{
    if (finished_)
        return;
    if (error) {
        if (next_endpoint_ != endpoints_.end()) {
            close_socket();
            connect_next();
        } else {
            fail(error);
        }
        return;
    }
    boost::system::error_code ignored;
    stream_.next_layer().set_option(tcp::no_delay(true), ignored);
    stream_.next_layer().set_option(boost::asio::socket_base::linger(false, 0), ignored);
    stream_.async_handshake(boost::asio::ssl::stream_base::client,
                            [this](const boost::system::error_code& e) { on_handshake(e); });
}

void ClientCertificateFinderImpl::on_handshake(const boost::system::error_code& error)
{
    if (finished_)
        return;
    if (error) {
        fail(error);
        return;
    }
    stream_.async_shutdown([this](const boost::system::error_code&) {
        if (!finished_)
            finish(boost::system::error_code(), issuer_names_);
    });
}

void ClientCertificateFinderImpl::on_time_limit(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted || finished_)
        return;
    // Whatever is still pending completes with an abort and is ignored.
    resolver_.cancel();
    fail(boost::asio::error::timed_out);
}

void ClientCertificateFinderImpl::fail(const boost::system::error_code& error)
{
    error_ = error;
    close_socket();
    finish(error, std::vector<std::string>());
}

void ClientCertificateFinderImpl::finish(const boost::system::error_code& error,
                                         const std::vector<std::string>& names)
{
    finished_ = true;
    deadline_.cancel();
    if (handler_)
        handler_(error, names);
}

void ClientCertificateFinderImpl::close_socket()
{
    boost::system::error_code close_error;
    stream_.next_layer().close(close_error);
    if (close_error && !error_)
        error_ = close_error;
}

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
        X509_NAME_oneline(sk_X509_NAME_value(authorities, i), line, sizeof line);
        finder->issuer_names_.push_back(line);
    }
    // No certificate is offered.
    return 0;
}
