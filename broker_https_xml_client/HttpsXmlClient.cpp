#include "broker_https_xml_client/HttpsXmlClient.h"

#include <array>
#include <map>
#include <optional>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "broker_client_utils/CertVerifierFactory.h"
#include "broker_client_utils/broker_log.h"
#include "broker_client_utils/text_utils.h"
#include "broker_https_xml_client/client_certificate_alert.h"
#include "broker_https_xml_client/connection_lifetime.h"
#include "broker_https_xml_client/http_reply_reader.h"
#include "broker_https_xml_client/http_request.h"
#include "broker_https_xml_client/server_cert_verification.h"
#include "broker_https_xml_client/SmartCardKey.h"
#include "broker_https_xml_client/server_url.h"
#include "broker_https_xml_client/tls_client_context.h"
#include "broker_https_xml_client/tls_session_cache.h"
#include "broker_https_xml_client/xml_depth.h"
#include "broker_https_xml_client/reply_document.h"
#include "broker_https_xml_client/xml_log.h"
#include "common/event/include/halv_types.h"


namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

const char* const kConnectSignature =
    "virtual void HttpsXmlClient::connect(const std::string &, Security::Modes, ConnectionHandler, "
    "const std::chrono::milliseconds &, const std::string &)";
const char* const kHandshakeSignature =
    "void HttpsXmlClient::handle_handshake(const boost::system::error_code &, ConnectionHandler)";
const char* const kCommunicating = "communicating with connection server";
const char* const kProcessing = "processing connection server reply";
const char* const kSending = "sending request to connection server";
const char* const kUnanswered =
    "The broker did not answer: the connection ended before any reply. The request was not sent again, as the "
    "broker may already have acted on it.";
const char* const kTooDeep = "The reply nests its elements too deeply.";
const char* const kCardUnusable = "The certificate of the smart card cannot be used with this broker.";
const char* const kCardWithheld =
    "The certificate of the smart card was not sent: the certificate of the broker is not trusted.";
const size_t kReadChunk = 64 * 1024;

bool is_ip_literal(std::string const& host)
{
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// The endpoint of a numeric address and port, or nothing.
std::optional<tcp::endpoint> literal_endpoint(std::string const& host, std::string const& port)
{
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long number = std::stoul(port);
    if (number == 0 || number > 65535)
        return std::nullopt;
    return tcp::endpoint(address, static_cast<unsigned short>(number));
}

bool has_line_break(std::string const& text)
{
    return text.find_first_of("\r\n", 0) != std::string::npos || text.find('\0') != std::string::npos;
}

}  // namespace

// Final: it is deleted through its own type, never through the receiver.
class HttpsXmlClient::Impl final : private TlsSessionReceiver {
public:
    using Stream = ssl::stream<tcp::socket>;
    // Who waits for the outcome of a connection attempt.
    enum class AttemptFor { Caller, Post };

    explicit Impl(Options const& options)
        : m_options(options),
          m_context(options.tls_context ? options.tls_context : std::make_shared<TlsClientContext>()),
          m_post_timer(m_io),
          m_connect_timer(m_io),
          m_resolver(m_io),
          m_store(std::make_shared<Security::certificate_store>()),
          m_platform(CertVerifierFactory::createCertificateVerifier(false)),
          m_verification(m_store, m_platform)
    {
        if (!m_options.cert_store_folder.empty())
            m_store->set_store_location(m_options.cert_store_folder);
    }

    ~Impl()
    {
        // Pending completions are dropped without being called, but the I/O
        // operations behind them must end before their streams go.
        m_attempt_open = false;
        m_post_open = false;
        m_connect_handler = nullptr;
        m_post_handler = nullptr;
        close_socket();
        m_post_timer.cancel();
        m_connect_timer.cancel();
        m_io.restart();
        m_io.poll();
        if (m_client_cert)
            X509_free(m_client_cert);
    }

    // ---- connection ---------------------------------------------------------

    void connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                 ConnectTimeout const& timeout, std::string const& default_port)
    {
        broker_category_log(eBROKER_LOG_SEV_PROGRESS, 0, "ENTRY: %s, security_mode=%d", kConnectSignature, static_cast<int>(mode));
        broker_category_log(eBROKER_LOG_SEV_PROGRESS, 0, "Connecting to %s:%s with timeout %dms", url.c_str(), default_port.c_str(),
            timeout ? static_cast<int>(timeout->count()) : -1);

        close_socket();
        m_connect_deadline.reset();  // a limit of an earlier attempt ends with it
        m_connect_timer.cancel();
        m_may_reconnect = false;
        m_accepted_leaf.clear();
        m_connect_handler = std::move(handler);
        m_abort = false;
        m_mode = mode;
        m_local_ip.clear();
        m_local_hostname.clear();
        restart_if_stopped();

        ServerUrl parsed;
        if (!parse_server_url(url, default_port, parsed)) {
            // Never fall back to the host of an earlier connection.
            m_host.clear();
            m_port.clear();
            ++m_attempt;
            m_attempt_open = true;
            m_attempt_for = AttemptFor::Caller;
            fail_connect_later(ConnectResult("Error looking up connection broker", "Invalid connection broker address"));
            broker_category_log(eBROKER_LOG_SEV_DETAIL, 0, "EXIT: %s", kConnectSignature);
            return;
        }
        m_host = parsed.host;
        m_port = parsed.port;
        start_attempt(AttemptFor::Caller);
        arm_connect_deadline(timeout);
        broker_category_log(eBROKER_LOG_SEV_DETAIL, 0, "EXIT: %s", kConnectSignature);
    }

    void update(bool block)
    {
        restart_if_stopped();
        if (m_connect_deadline && std::chrono::steady_clock::now() > *m_connect_deadline) {
            report_connect_timeout();
            return;
        }
        if (block)
            m_io.run();
        else
            m_io.poll();
        // Out of work: no operation refers to an earlier stream any more.
        if (m_io.stopped())
            m_retired_streams.clear();
    }

    bool wait_for_work(std::chrono::steady_clock::time_point deadline)
    {
        if (!m_attempt_open && !m_post_open)
            return false;
        restart_if_stopped();
        // Steps inside a connect or a reply (a handshake message, part of a
        // body) wake nobody; only a result for the owner ends the wait.
        const unsigned delivered = m_delivered;
        while (m_delivered == delivered) {
            if (m_io.run_one_until(deadline) == 0)
                return !m_io.stopped();
        }
        return true;
    }

    void cancel()
    {
        // The caller closed the connection: later posts must not open another.
        m_may_reconnect = false;
        close_socket();
        m_post_timer.cancel();
    }

    void disconnect()
    {
        cancel();
        broker_category_log(eBROKER_LOG_SEV_DETAIL, 0, "EXIT: %s", "virtual void HttpsXmlClient::disconnect()");
    }

    void abort_connection() { m_abort = true; }

    std::string const& local_ip() const { return m_local_ip; }
    std::string const& local_hostname() const { return m_local_hostname; }

    void set_client_log_id(std::string const& id)
    {
        if (has_line_break(id)) {
            broker_category_log(eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE, "Client log id with a line break ignored");
            m_client_log_id.clear();
            return;
        }
        m_client_log_id = id;
    }

    void set_signing_handler(RsaSigningHandler const& handler)
    {
        m_card_key.set_rsa_signing_handler(handler);
    }

    void set_client_certificate(x509_st* certificate)
    {
        // The new one is held before the old goes: they may be the same.
        if (certificate)
            X509_up_ref(certificate);
        if (m_client_cert)
            X509_free(m_client_cert);
        m_client_cert = certificate;
        // Takes effect from the next handshake on.
    }

    void set_server_certificate_taken(std::string const& sha256_fingerprint)
    {
        m_taken_fingerprint = sha256_fingerprint;
    }

    std::vector<std::string> const& requested_authorities() const { return m_requested_authorities; }
    bool certificate_requested() const { return m_certificate_requested; }

    // ---- posting ------------------------------------------------------------

    void delete_cookies() { m_cookies.clear(); }

    // `repeatable`: the broker client marked the request as one that
    // carries no secret and changes nothing at the broker.
    void post(std::string const& path, std::string const& xml, HttpPostHandler const& handler, int timeout_seconds,
              bool repeatable)
    {
        restart_if_stopped();
        m_timed_out = false;
        ++m_post_id;
        m_post_open = true;
        m_post_path = path;
        m_post_handler = handler;
        m_resent = false;
        m_repeatable = repeatable;
        m_request_written = false;

        const unsigned id = m_post_id;
        // A document we cannot carry fails this post alone; nothing is written.
        const std::string unsendable = check_outgoing(path, xml);
        if (!unsendable.empty()) {
            asio::post(m_io, [this, id, unsendable] {
                deliver_post(id, PostResult(PostResult::POST_ERROR, unsendable, kSending));
            });
            return;
        }
        m_request = build_xml_post_request(path, m_host, m_client_log_id, m_cookies, xml);
        set_deadline(timeout_seconds);
        if (!m_unusable_reason.empty()) {
            const std::string reason = m_unusable_reason;
            const std::string alert = m_unusable_alert;
            const bool withheld = m_unusable_withheld;
            asio::post(m_io, [this, id, reason, alert, withheld] { fail_post(id, reason, kCommunicating, alert, withheld); });
            return;
        }
        const bool open = m_stream && m_stream->lowest_layer().is_open();
        if (m_may_reconnect) {
            error_code closing;
            const connection_lifetime::IdleState idle =
                open ? connection_lifetime::check_idle(*m_stream, &closing) : connection_lifetime::IdleState::ClosedByServer;
            const std::string alert = client_certificate_alert(closing, m_certificate_requested);
            if (!alert.empty()) {
                // The server refused the client certificate after the
                // handshake (TLS 1.3); a new connection would meet the same
                // verdict, and its reset could hide the alert.
                close_socket();
                const std::string reason = closing.message();
                const bool withheld = m_card_withheld;
                asio::post(m_io, [this, id, reason, alert, withheld] {
                    fail_post(id, reason, kCommunicating, alert, withheld);
                });
                return;
            }
            if (idle != connection_lifetime::IdleState::Open) {
                if (open)
                    broker_category_log(eBROKER_LOG_SEV_NOTABLE, 0, "The idle connection to %s:%s was %s; connecting again",
                        m_host.c_str(), m_port.c_str(), connection_lifetime::describe(idle));
                reconnect_for_post(id);
                return;
            }
        } else if (!open) {
            asio::post(m_io, [this, id] { on_post_io_error(id, asio::error::bad_descriptor); });
            return;
        }
        write_request(id, false);
    }

private:
    // ---- set-up -------------------------------------------------------------

    void make_stream()
    {
        // A stream of an earlier attempt may still have cancelled operations
        // queued; it is kept until the transport goes.
        if (m_stream)
            m_retired_streams.push_back(std::move(m_stream));
        m_stream = std::make_unique<Stream>(m_io, m_context->get());
        // A card's certificate goes only to a broker whose certificate
        // OpenSSL verifies with the system's trust, in any mode.
        if (m_mode != Security::MODE_NO_VERIFY || m_client_cert) {
            m_context->apply_system_trust(m_stream->native_handle());
        }
        if (m_mode != Security::MODE_NO_VERIFY) {
            m_stream->set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
        } else {
            m_stream->set_verify_mode(ssl::verify_none);
        }
        m_stream->set_verify_callback([this](bool preverified, ssl::verify_context& ctx) {
            return m_verification.verify(preverified, ctx.native_handle());
        });
        if (!is_ip_literal(m_host))
            SSL_set_tlsext_host_name(m_stream->native_handle(), m_host.c_str());
        SSL_set_cert_cb(m_stream->native_handle(), &Impl::on_certificate_request, this);
        if (m_client_cert && !m_card_key.prepare(m_stream->native_handle(), m_client_cert))
            m_card_unusable = true;
        offer_cached_session();
    }

    // ---- client certificate -------------------------------------------------

    // OpenSSL asks when the server's certificate request has arrived (after
    // the server's certificate was judged, in TLS 1.2 and 1.3 alike). The
    // authorities it names are kept, whatever then becomes of the handshake.
    static int on_certificate_request(SSL* ssl, void* self)
    {
        return static_cast<Impl*>(self)->certificate_requested(ssl);
    }

    int certificate_requested(SSL* ssl)
    {
        m_certificate_requested = true;
        m_requested_authorities.clear();
        if (const STACK_OF(X509_NAME)* names = SSL_get0_peer_CA_list(ssl)) {
            for (int i = 0; i < sk_X509_NAME_num(names); ++i) {
                unsigned char* der = nullptr;
                const int length = i2d_X509_NAME(sk_X509_NAME_value(names, i), &der);
                if (length > 0)
                    m_requested_authorities.emplace_back(reinterpret_cast<char*>(der), static_cast<size_t>(length));
                OPENSSL_free(der);
            }
        }
        if (!m_client_cert)
            return 1;
        if (!broker_accepted(ssl)) {
            // Who signs in is shown only to a server the client trusts; the
            // user decides about this one first.
            broker_category_log(eBROKER_LOG_SEV_NOTABLE, 0,
                "HttpsXmlClient: the certificate of %s:%s is not accepted (yet); the client certificate is not presented",
                m_host.c_str(), m_port.c_str());
            m_card_withheld = true;
            return 1;
        }
        broker_category_log(eBROKER_LOG_SEV_PROGRESS, 0, "HttpsXmlClient: presenting client certificate %s",
            GetX509SubjectName(m_client_cert).c_str());
        // The private key signs through the application's handler (a card).
        m_card_signatures_before = m_card_key.signatures();
        if (!m_card_key.present(ssl, m_client_cert)) {
            m_card_unusable = true;
            return 0;  // the handshake ends here: never on without the card
        }
        m_card_presented = true;
        return 1;
    }

    // Whether the server's certificate is accepted by the time it asks for
    // the client's (OpenSSL has judged the server's by then, in TLS 1.2 and
    // 1.3): verified, or the one the user took after a warning on this
    // transport. A connection that checks nothing on its own (the probe, a
    // permissive mode) asks OpenSSL to verify the chain and name strictly,
    // or meets the certificate the user has taken for the probe.
    bool broker_accepted(SSL* ssl)
    {
        X509* leaf = SSL_get0_peer_certificate(ssl);
        if (leaf == nullptr)
            return false;
        if (m_mode == Security::MODE_STRICT || m_mode == Security::MODE_WARN) {
            if (!m_verification.accepted())
                return false;
            return !m_verification.warning() || (!m_accepted_leaf.empty() && der_of(leaf) == m_accepted_leaf);
        }
        return verifies_strictly(ssl) || taken_by_user(leaf);
    }

    // The very certificate the user took at the warning of the sign-in this
    // probe serves.
    bool taken_by_user(X509* leaf) const
    {
        if (m_taken_fingerprint.empty())
            return false;
        const std::string fingerprint = Security::sha256_fingerprint(leaf);
        return !fingerprint.empty() && fingerprint == m_taken_fingerprint;
    }

    static std::string der_of(X509* certificate)
    {
        unsigned char* out = nullptr;
        const int length = i2d_X509(certificate, &out);
        std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(length > 0 ? length : 0));
        OPENSSL_free(out);
        return der;
    }

    bool verifies_strictly(SSL* ssl) const
    {
        STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
        X509_STORE* trust = nullptr;
        SSL_get0_verify_cert_store(ssl, &trust);
        if (chain == nullptr || sk_X509_num(chain) == 0 || trust == nullptr)
            return false;
        std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
        if (!ctx || X509_STORE_CTX_init(ctx.get(), trust, sk_X509_value(chain, 0), chain) != 1)
            return false;
        X509_STORE_CTX_set_default(ctx.get(), "ssl_server");
        // As in every verification of the transport: a missing revocation
        // list passes, a list that is there counts.
        X509_STORE_CTX_set_verify_cb(ctx.get(), [](int ok, X509_STORE_CTX* store) {
            return ok || X509_STORE_CTX_get_error(store) == X509_V_ERR_UNABLE_TO_GET_CRL ? 1 : 0;
        });
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
        if (is_ip_literal(m_host))
            X509_VERIFY_PARAM_set1_ip_asc(param, m_host.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, m_host.c_str(), m_host.size());
        return X509_verify_cert(ctx.get()) > 0;
    }

    // The card's certificate was set, asked for and presented, yet the card
    // never signed: OpenSSL found no signature scheme the server and the key
    // share, and sent no certificate.
    bool card_left_out() const
    {
        return m_client_cert && m_certificate_requested && m_card_presented && !SSL_session_reused(m_stream->native_handle()) &&
               m_card_key.signatures() == m_card_signatures_before;
    }

    // ---- session resumption -------------------------------------------------

    TlsSessionCache::Key session_key() const
    {
        return TlsSessionCache::Key{m_host, m_port, is_ip_literal(m_host) ? std::string() : m_host};
    }

    void offer_cached_session()
    {
        SSL* ssl = m_stream->native_handle();
        TlsClientContext::set_session_receiver(ssl, this);
        // A client certificate proves who signs in; it is presented in a full
        // handshake every time.
        if (!m_options.session_cache || m_client_cert)
            return;
        m_offered = m_options.session_cache->find(session_key());
        std::shared_ptr<ssl_session_st> copy = m_offered ? copy_session(m_offered->session.get()) : nullptr;
        if (copy)
            SSL_set_session(ssl, copy.get());
        else
            m_offered.reset();
    }

    void forget_connection_session()
    {
        m_offered.reset();
        m_chain.reset();
        m_fresh_session.reset();
        m_session_storable = false;
    }

    // A session the server issued on the current connection: at the end of
    // a TLS 1.2 handshake, or with each TLS 1.3 ticket read after it.
    void on_new_session(SSL* ssl, SSL_SESSION* session) override
    {
        // A replaced connection's late tickets are of no use.
        if (!m_options.session_cache || !m_stream || m_stream->native_handle() != ssl)
            return;
        m_fresh_session = copy_session(session);
        store_fresh_session();
    }

    // Only once the connection's certificate decision let it through
    // without a warning may its sessions serve another connection.
    void store_fresh_session()
    {
        if (!m_session_storable || !m_fresh_session || !m_options.session_cache)
            return;
        // A session made with the card's certificate carries the card's
        // identity: resumed by a later connection of any transport, it
        // would sign that one in without the card.
        if (m_client_cert)
            return;
        TlsSessionCache::Entry entry;
        entry.session = std::move(m_fresh_session);
        entry.chain = m_chain;
        m_options.session_cache->store(session_key(), std::move(entry));
    }

    // A resumed handshake shows no certificate, and what was decided when
    // the session was made may no longer hold (a root taken out of the
    // trust, a revocation list added since): the certificates the server
    // showed then go through this connection's own checks against the trust
    // as it is now, exactly as in a full handshake. False: refused.
    bool decide_resumed_certificate()
    {
        m_chain = m_offered->chain;
        if (m_mode == Security::MODE_NO_VERIFY)
            return true;
        return verify_stored_chain(m_stream->native_handle(), m_chain.get());
    }

    void restart_if_stopped()
    {
        if (m_io.stopped())
            m_io.restart();
    }

    void close_socket()
    {
        m_resolver.cancel();
        if (!m_stream)
            return;
        error_code ignored;
        auto& socket = m_stream->lowest_layer();
        if (socket.is_open()) {
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        }
    }

    // ---- connect steps ------------------------------------------------------

    // Resolve, TCP connect and handshake with the stored host and port. The
    // same steps serve the caller's connect and the new connection a post
    // needs after the server closed the last one, so both reach the same
    // certificate decision.
    void start_attempt(AttemptFor purpose)
    {
        close_socket();
        m_pending.clear();
        m_unusable_reason.clear();
        m_unusable_alert.clear();
        m_unusable_withheld = false;
        ++m_attempt;
        m_attempt_open = true;
        m_attempt_for = purpose;
        m_verification.start(m_mode, m_host);
        forget_connection_session();
        m_certificate_requested = false;
        m_requested_authorities.clear();
        m_card_unusable = false;
        m_card_presented = false;
        m_card_withheld = false;
        make_stream();
        if (m_card_unusable) {
            // The sign-in never goes on without the certificate the user chose.
            fail_connect_later(ConnectResult(kCardUnusable, kCardUnusable));
            return;
        }
        const unsigned attempt = m_attempt;
        if (const std::optional<tcp::endpoint> endpoint = literal_endpoint(m_host, m_port)) {
            // An address and a port number need no look-up, nor the thread
            // the resolver starts for one.
            asio::post(m_io, [this, attempt, results = tcp::resolver::results_type::create(*endpoint, m_host, m_port)] {
                on_resolved(attempt, error_code(), results);
            });
            return;
        }
        m_resolver.async_resolve(m_host, m_port, tcp::resolver::address_configured,
                                 [this, attempt](error_code const& ec, tcp::resolver::results_type results) {
                                     on_resolved(attempt, ec, results);
                                 });
    }

    void arm_connect_deadline(ConnectTimeout const& timeout)
    {
        m_connect_timer.cancel();
        if (!timeout) {
            m_connect_deadline.reset();
            return;
        }
        m_connect_deadline = std::chrono::steady_clock::now() + *timeout;
        m_connect_timer.expires_at(*m_connect_deadline);
        const unsigned attempt = m_attempt;
        m_connect_timer.async_wait([this, attempt](error_code const& ec) {
            if (!ec && attempt == m_attempt && m_attempt_open)
                report_connect_timeout();
        });
    }

    // The limit of the caller's connect holds for an attempt made again
    // within it.
    void keep_connect_deadline()
    {
        if (!m_connect_deadline)
            return;
        const unsigned attempt = m_attempt;
        m_connect_timer.expires_at(*m_connect_deadline);
        m_connect_timer.async_wait([this, attempt](error_code const& ec) {
            if (!ec && attempt == m_attempt && m_attempt_open)
                report_connect_timeout();
        });
    }

    void report_connect_timeout()
    {
        ConnectResult result;
        result.value = ConnectResult::CONNECT_TIMEOUT;
        result.cert_verified = false;
        // The attempt is over for the caller: nothing it still completes may
        // produce a second result.
        close_socket();
        deliver_connect(result);
    }

    void fail_connect_later(ConnectResult result)
    {
        const unsigned attempt = m_attempt;
        asio::post(m_io, [this, attempt, result] {
            if (attempt == m_attempt)
                deliver_connect(result);
        });
    }

    void deliver_connect(ConnectResult const& result)
    {
        if (!m_attempt_open)
            return;
        m_attempt_open = false;
        if (m_attempt_for == AttemptFor::Post) {
            on_reconnected(result);
            return;
        }
        ++m_delivered;
        m_connect_deadline.reset();
        m_connect_timer.cancel();
        remember_connection_taken(result);
        ConnectionHandler handler = std::move(m_connect_handler);
        m_connect_handler = nullptr;
        if (handler)
            handler(result);
    }

    // A connection the caller goes on with (accepted, or let through with a
    // warning the caller then accepts) may be replaced by a new one to the
    // same server whenever the server closes it; the certificate it showed is
    // the one the caller took.
    void remember_connection_taken(ConnectResult const& result)
    {
        const bool taken = result.value == ConnectResult::CONNECT_OK ||
                           (result.value == ConnectResult::CONNECT_CERT_FAILURE && result.warning_only);
        m_may_reconnect = taken;
        m_accepted_leaf = taken && m_stream ? connection_lifetime::peer_certificate_der(*m_stream) : std::string();
        // A connection that kept the card back is not one to sign in on:
        // the next request connects again, and the card goes to the broker
        // the caller has now taken.
        if (taken && m_card_withheld && m_mode != Security::MODE_NO_VERIFY)
            close_socket();
    }

    bool current(unsigned attempt) const { return attempt == m_attempt && m_attempt_open; }

    void on_resolved(unsigned attempt, error_code const& ec, tcp::resolver::results_type results)
    {
        if (!current(attempt))
            return;
        if (ec) {
            deliver_connect(ConnectResult("Error looking up connection broker", ec.message()));
            return;
        }
        m_endpoints.assign(results.begin(), results.end());
        connect_endpoint(attempt, 0);
    }

    void connect_endpoint(unsigned attempt, size_t index)
    {
        tcp::endpoint endpoint = m_endpoints[index].endpoint();
        m_stream->lowest_layer().async_connect(endpoint, [this, attempt, index](error_code const& ec) {
            on_tcp_connected(attempt, index, ec);
        });
    }

    void on_tcp_connected(unsigned attempt, size_t index, error_code const& ec)
    {
        if (!current(attempt))
            return;
        if (ec) {
            if (index + 1 < m_endpoints.size()) {
                error_code ignored;
                m_stream->lowest_layer().close(ignored);
                connect_endpoint(attempt, index + 1);
            } else {
                deliver_connect(ConnectResult("Error connecting to connection broker", ec.message()));
            }
            return;
        }
        error_code ignored;
        m_stream->lowest_layer().set_option(tcp::no_delay(true), ignored);
        m_stream->lowest_layer().set_option(asio::socket_base::linger(false, 0), ignored);
        m_stream->async_handshake(ssl::stream_base::client,
                                  [this, attempt](error_code const& e) { on_handshake(attempt, e); });
    }

    void on_handshake(unsigned attempt, error_code const& ec)
    {
        if (!current(attempt))
            return;
        if (m_abort) {
            cancel();
            m_abort = false;
            ConnectResult result;
            result.value = ConnectResult::CONNECT_ABORTED;
            result.cert_verified = m_verification.verified();
            deliver_connect(result);
            return;
        }
        if (!ec && SSL_session_reused(m_stream->native_handle()) && m_offered) {
            if (!decide_resumed_certificate()) {
                // What the server showed when the session was made no longer
                // passes (a revoked leaf, a root taken out); the server may
                // have another certificate by now. The session goes, and a
                // full handshake judges what the server shows today.
                broker_category_log(eBROKER_LOG_SEV_NOTABLE, 0,
                    "The certificate of the resumed session with %s:%s no longer passes; connecting again in full",
                    m_host.c_str(), m_port.c_str());
                m_options.session_cache->forget(session_key());
                close_socket();
                start_attempt(m_attempt_for);
                keep_connect_deadline();
                return;
            }
        } else if (!ec) {
            m_chain = copy_peer_chain(m_stream->native_handle());
        }
        if (!ec && m_card_withheld && m_mode == Security::MODE_PERMISSIVE) {
            // Nothing the user can accept here: the sign-in never goes on
            // without the card.
            cancel();
            ConnectResult result(kCardWithheld, kCardWithheld);
            result.certificate_withheld = true;
            deliver_connect(result);
            return;
        }
        if (!ec && card_left_out()) {
            broker_category_log(eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE,
                "The certificate of the smart card was not sent: the broker asks for no signature scheme its key signs");
            cancel();
            deliver_connect(ConnectResult(kCardUnusable, kCardUnusable));
            return;
        }
        if (!ec) {
            if (m_attempt_for == AttemptFor::Caller)
                set_local_ids();
            if (m_verification.warning()) {
                deliver_connect(with_store_problem(
                    ConnectResult(m_verification.cert_info(), m_verification.problem_text(), m_host, true)));
            } else {
                m_session_storable = true;
                store_fresh_session();
                ConnectResult result;
                result.cert_verified = m_verification.verified();
                deliver_connect(with_store_problem(result));
            }
            return;
        }
        on_handshake_failed(ec);
    }

    void on_handshake_failed(error_code const& ec)
    {
        if (m_card_withheld && m_mode == Security::MODE_WARN && m_verification.warning()) {
            // The broker insists on the card's certificate, which waited
            // for the user's verdict on the broker's own: that comes first.
            // Once taken, the next request connects again with the card.
            ConnectResult result(m_verification.cert_info(), m_verification.problem_text(), m_host, true);
            result.certificate_withheld = true;
            deliver_connect(with_store_problem(result));
            return;
        }
        if (m_mode == Security::MODE_NO_VERIFY) {
            broker_category_log(eBROKER_LOG_SEV_NOTABLE, 0, "%s, Ignoring error: e.category=%s, e.value=%d, e.message=%s",
                kHandshakeSignature, ec.category().name(), ec.value(), ec.message().c_str());
            // No request can travel on it; a post says why instead of
            // failing with whatever the broken stream reports.
            m_unusable_reason = ec.message();
            m_unusable_alert = client_certificate_alert(ec, m_certificate_requested);
            m_unusable_withheld = m_card_withheld;
            ConnectResult result;
            result.cert_verified = false;
            deliver_connect(result);
            return;
        }
        if (m_verification.accepted()) {
            broker_category_log(eBROKER_LOG_SEV_PROGRESS, 0, "%s, Mystery error: e.category=%s, e.value=%d(%x), e.message='%s'",
                kHandshakeSignature, ec.category().name(), ec.value(), static_cast<unsigned>(ec.value()),
                ec.message().c_str());
            ConnectResult result("Error making a secure connection to the Kelm Connection Server", ec.message());
            result.certificate_alert = client_certificate_alert(ec, m_certificate_requested);
            result.certificate_withheld = m_card_withheld;
            deliver_connect(result);
            return;
        }
        deliver_connect(with_store_problem(
            ConnectResult(m_verification.cert_info(), m_verification.problem_text(), m_host, false)));
    }

    ConnectResult with_store_problem(ConnectResult result) const
    {
        result.store_problem = m_verification.store_problem();
        return result;
    }

    void set_local_ids()
    {
        error_code ec;
        tcp::endpoint local = m_stream->lowest_layer().local_endpoint(ec);
        if (ec) {
            broker_category_log(eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE, "Failed to get socket local endpt ip (%d)", ec.value());
            m_local_ip = "127.0.0.1";
        } else {
            m_local_ip = local.address().to_string();
        }
        const std::string name = asio::ip::host_name(ec);
        if (ec) {
            broker_category_log(eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE, "Failed to get hostname (%d)", ec.value());
            m_local_hostname.clear();
        } else {
            m_local_hostname = name;
        }
        m_client_log_id.clear();
    }

    // ---- post steps ---------------------------------------------------------

    // Parses and logs the outgoing document; returns why it cannot be sent,
    // or nothing. Text from a broker or the user may hold characters that
    // XML 1.0 cannot carry (a NUL among them, which would also cut the
    // document short for the parser).
    std::string check_outgoing(std::string const& path, std::string const& xml)
    {
        const size_t bad = find_unsendable_character(xml);
        if (bad != std::string::npos) {
            broker_category_log(eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE, "Request not sent: control character %d at offset %zu",
                static_cast<int>(static_cast<unsigned char>(xml[bad])), bad);
            return "The request holds a control character that cannot be sent to the connection server.";
        }
        std::vector<char> copy(xml.begin(), xml.end());
        copy.push_back('\0');
        try {
            if (!xml_depth_within(copy.data()))
                return "The request nests its elements too deeply.";
            rapidxml::xml_document<char> doc;
            doc.parse<0>(copy.data());
            log_xml_doc(doc, MSG_SENDING, path);
        } catch (rapidxml::parse_error const& e) {
            broker_category_log(eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE, "Request not sent: it is not XML (%s)", e.what());
            return std::string("The request is not XML: ") + e.what();
        }
        return std::string();
    }

    void set_deadline(int seconds)
    {
        broker_category_log(eBROKER_LOG_SEV_PROGRESS, 0, "Deadline Timer timeout set to %i seconds.", seconds);
        m_post_timer.expires_after(m_options.post_second * seconds);
        const unsigned id = m_post_id;
        m_post_timer.async_wait([this, id](error_code const& ec) { on_expiry(id, ec); });
    }

    void clear_deadline()
    {
        broker_category_log(eBROKER_LOG_SEV_PROGRESS, 0, "Deadline Timer timeout cleared.");
        m_post_timer.cancel();
    }

    void on_expiry(unsigned id, error_code const& ec)
    {
        if (ec == asio::error::operation_aborted || id != m_post_id || !m_post_open) {
            broker_category_log(eBROKER_LOG_SEV_PROGRESS, 0, "Deadline Timer was cancelled.");
            return;
        }
        broker_category_log(eBROKER_LOG_SEV_PROGRESS, 0, "Deadline Timer has expired!");
        m_timed_out = true;
        // A reply that arrives late must never be taken for the answer to the
        // next request, so the connection goes with the time-out.
        m_may_reconnect = false;
        close_socket();
        m_pending.clear();
        if (m_attempt_open && m_attempt_for == AttemptFor::Post) {
            // A new connection for this post was still being made.
            m_attempt_open = false;
            deliver_post(id, PostResult(PostResult::POST_TIMEOUT, "A timeout has occured.", kCommunicating));
        }
    }

    void write_request(unsigned id, bool fresh_connection)
    {
        m_connection_fresh = fresh_connection;
        m_request_written = true;
        m_reply_started = false;
        m_reader = HttpReplyReader();
        m_pending.clear();
        asio::async_write(*m_stream, asio::buffer(m_request), [this, id](error_code const& ec, size_t) {
            if (ec)
                on_post_io_error(id, ec);
            else
                read_reply(id);
        });
    }

    void reconnect_for_post(unsigned id)
    {
        broker_category_log(eBROKER_LOG_SEV_PROGRESS, 0, "Opening a new connection to %s:%s for the next request", m_host.c_str(),
            m_port.c_str());
        m_reconnect_post_id = id;
        start_attempt(AttemptFor::Post);
    }

    void on_reconnected(ConnectResult const& result)
    {
        const unsigned id = m_reconnect_post_id;
        if (id != m_post_id || !m_post_open)
            return;
        if (m_timed_out) {
            deliver_post(id, PostResult(PostResult::POST_TIMEOUT, "A timeout has occured.", kCommunicating));
            return;
        }
        if (result.value == ConnectResult::CONNECT_OK && m_unusable_reason.empty()) {
            write_request(id, true);
            return;
        }
        if (result.value == ConnectResult::CONNECT_CERT_FAILURE && result.warning_only &&
            connection_lifetime::peer_certificate_der(*m_stream) == m_accepted_leaf) {
            // The certificate the caller already accepted: not asked about again.
            write_request(id, true);
            return;
        }
        m_may_reconnect = false;
        close_socket();
        if (!m_unusable_reason.empty())
            fail_post(id, m_unusable_reason, kCommunicating, m_unusable_alert, m_unusable_withheld);
        else if (result.value == ConnectResult::CONNECT_CERT_FAILURE)
            fail_post(id, result.err_msg, result.typ_msg);
        else
            fail_post(id, result.typ_msg.empty() ? result.err_msg : result.typ_msg, kCommunicating,
                result.certificate_alert, result.certificate_withheld);
    }

    void fail_post(unsigned id, std::string const& message, std::string const& title = kCommunicating,
        std::string const& certificate_alert = std::string(), bool certificate_withheld = false)
    {
        if (id != m_post_id || !m_post_open)
            return;
        broker_category_log(eBROKER_LOG_SEV_NOTABLE, 0, "Request to %s:%s failed: %s (%s)", m_host.c_str(), m_port.c_str(),
            message.c_str(), title.c_str());
        clear_deadline();
        PostResult result(PostResult::POST_ERROR, message, title);
        result.certificate_alert = certificate_alert;
        result.certificate_withheld = certificate_withheld;
        deliver_post(id, result);
    }

    void read_reply(unsigned id)
    {
        if (id != m_post_id || !m_post_open)
            return;
        if (!m_pending.empty() && advance_reader(id))
            return;
        m_stream->async_read_some(asio::buffer(m_read_chunk), [this, id](error_code const& ec, size_t n) {
            if (id != m_post_id || !m_post_open)
                return;
            if (ec) {
                on_post_io_error(id, ec);
                return;
            }
            m_reply_started = m_reply_started || n > 0;
            m_pending.append(m_read_chunk.data(), n);
            if (!advance_reader(id))
                read_reply(id);
        });
    }

    // True when the reply is finished (delivered one way or the other).
    bool advance_reader(unsigned id)
    {
        HttpReplyReader::State state = m_reader.consume(m_pending);
        if (state == HttpReplyReader::State::Header || m_reader.header_text().empty())
            return state == HttpReplyReader::State::Failed ? fail_framing(id) : false;
        // Cookies count from the moment the header block is complete, whatever the body does.
        if (!m_cookies_taken) {
            for (auto const& cookie : m_reader.cookies())
                m_cookies[cookie.first] = cookie.second;
            m_cookies_taken = true;
        }
        if (state == HttpReplyReader::State::Failed)
            return fail_framing(id);
        if (state != HttpReplyReader::State::Done)
            return false;
        finish_reply(id);
        return true;
    }

    bool fail_framing(unsigned id)
    {
        // The stream can no longer be split into replies: close it.
        std::string message = m_reader.error();
        close_socket();
        m_pending.clear();
        clear_deadline();
        deliver_post(id, PostResult(PostResult::POST_ERROR, message, kCommunicating));
        return true;
    }

    void finish_reply(unsigned id)
    {
        clear_deadline();
        const std::string close_reason = connection_lifetime::reason_to_close_after(m_reader, m_pending.size());
        if (!close_reason.empty()) {
            // Closed before the caller sees the reply, so that a request it
            // sends from its completion already goes out on a new connection.
            broker_category_log(eBROKER_LOG_SEV_PROGRESS, 0, "Closing the connection to %s:%s: %s", m_host.c_str(), m_port.c_str(),
                close_reason.c_str());
            close_socket();
            m_pending.clear();
        }
        if (m_reader.status_code() != 200) {
            deliver_post(id, PostResult(PostResult::POST_ERROR, m_reader.header_text().substr(0, 12), kCommunicating));
            return;
        }
        PostResult result;
        result.reply_buffer = m_reader.body();
        if (!result.reply_buffer)
            result.reply_buffer.reset(new char[1]());
        try {
            auto document = parse_reply_document(result.reply_buffer.get());
            if (!document) {
                broker_category_log(eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE, "Reply refused: elements nested deeper than %zu levels", kMaxXmlDepth);
                deliver_post(id, PostResult(PostResult::POST_ERROR, kTooDeep, kProcessing));
                return;
            }
            log_xml_doc(*document, MSG_RECEIVED, m_post_path);
            result.document = document;
        } catch (std::exception const& e) {  // rapidxml::parse_error among them
            deliver_post(id, PostResult(PostResult::POST_ERROR, e.what(), kProcessing));
            return;
        }
        deliver_post(id, result);
    }

    void on_post_io_error(unsigned id, error_code const& ec)
    {
        if (id != m_post_id || !m_post_open)
            return;
        if (m_timed_out) {
            deliver_post(id, PostResult(PostResult::POST_TIMEOUT, "A timeout has occured.", kCommunicating));
            return;
        }
        const std::string alert = client_certificate_alert(ec, m_certificate_requested);
        // A refused client certificate is a verdict, not a closed idle
        // connection: sending again would meet it again, or lose it.
        if (alert.empty() && may_send_again()) {
            // The server closed a kept-alive connection just as the request
            // went out; it never answered, and the request only reads, so it
            // goes once more.
            m_resent = true;
            broker_category_log(eBROKER_LOG_SEV_NOTABLE, 0,
                "The connection to %s:%s ended before any reply (%s); sending the request again on a new connection",
                m_host.c_str(), m_port.c_str(), ec.message().c_str());
            reconnect_for_post(id);
            return;
        }
        clear_deadline();
        PostResult result(PostResult::POST_ERROR, ec.message(), kCommunicating);
        result.certificate_alert = alert;
        result.certificate_withheld = m_card_withheld;
        if (alert.empty() && left_unanswered(ec)) {
            // The broker may have taken the request whole and acted on it (a
            // password checked, a passcode spent, a desktop allocated): a
            // second copy would be acted on again.
            broker_category_log(eBROKER_LOG_SEV_NOTABLE, 0,
                "The connection to %s:%s ended before any reply (%s); the request is not sent again",
                m_host.c_str(), m_port.c_str(), ec.message().c_str());
            result.err_msg = kUnanswered;
            result.unanswered = true;
        }
        deliver_post(id, result);
    }

    // Only a request its broker client marked repeatable, and only once:
    // whether the server read a request before the connection ended cannot
    // be known, so nothing else goes again.
    bool may_send_again() const
    {
        return m_repeatable && m_may_reconnect && !m_connection_fresh && !m_reply_started && !m_resent;
    }

    // The request went out, or may have, and the connection ended before
    // any byte of a reply, without the caller ending it.
    bool left_unanswered(error_code const& ec) const
    {
        return m_request_written && !m_reply_started && !m_resent && ec != asio::error::operation_aborted;
    }

    void deliver_post(unsigned id, PostResult const& result)
    {
        if (id != m_post_id || !m_post_open)
            return;
        m_post_open = false;
        ++m_delivered;
        m_cookies_taken = false;
        HttpPostHandler handler = std::move(m_post_handler);
        m_post_handler = nullptr;
        if (handler)
            handler(result);
    }

    // First member, so that it outlives every TLS connection holding its key.
    SmartCardKey m_card_key;
    Options m_options;
    asio::io_context m_io;
    std::shared_ptr<TlsClientContext> m_context;
    asio::steady_timer m_post_timer;
    asio::steady_timer m_connect_timer;
    tcp::resolver m_resolver;
    std::vector<std::unique_ptr<Stream>> m_retired_streams;
    std::unique_ptr<Stream> m_stream;
    std::vector<tcp::resolver::results_type::value_type> m_endpoints;

    std::shared_ptr<Security::certificate_store> m_store;
    std::shared_ptr<ICertVerifier> m_platform;
    ServerCertVerification m_verification;
    Security::Modes m_mode = Security::MODE_UNSET;
    std::string m_host;
    std::string m_port;

    unsigned m_attempt = 0;
    unsigned m_delivered = 0;  // connect and post results handed to the owner
    bool m_attempt_open = false;
    AttemptFor m_attempt_for = AttemptFor::Caller;
    bool m_abort = false;
    ConnectionHandler m_connect_handler;
    std::optional<std::chrono::steady_clock::time_point> m_connect_deadline;

    // The session offered to the current connection, the server's chain, and
    // a session the server issued that waits for the certificate decision.
    std::optional<TlsSessionCache::Entry> m_offered;
    std::shared_ptr<stack_st_X509> m_chain;
    std::shared_ptr<ssl_session_st> m_fresh_session;
    bool m_session_storable = false;

    std::string m_request;
    std::string m_pending;
    // Left uninitialised: only the bytes a read delivers are used, and
    // zeroing 64 KiB for every transport faulted in pages no read touches.
    std::array<char, kReadChunk> m_read_chunk;
    HttpReplyReader m_reader;
    std::map<std::string, std::string> m_cookies;
    bool m_cookies_taken = false;
    unsigned m_post_id = 0;
    bool m_post_open = false;
    std::string m_post_path;  // decides whether the reply is logged
    bool m_timed_out = false;
    HttpPostHandler m_post_handler;

    // Connection lifetime: whether a post may open a new connection when the
    // server has closed the last one, and what the current post has seen.
    bool m_may_reconnect = false;
    std::string m_accepted_leaf;      // DER of the certificate the caller took
    std::string m_unusable_reason;    // set when an ignored handshake failure left no connection
    std::string m_unusable_alert;     // the client-certificate alert behind it, if it was one
    bool m_unusable_withheld = false; // the card's certificate was kept back there
    unsigned m_reconnect_post_id = 0;
    bool m_connection_fresh = false;  // opened for the post in flight
    bool m_reply_started = false;
    bool m_resent = false;
    bool m_repeatable = false;      // the broker client marked the post in flight so
    bool m_request_written = false; // its bytes were handed to a connection

    std::string m_local_ip;
    std::string m_local_hostname;
    std::string m_client_log_id;
    x509_st* m_client_cert = nullptr;
    // What the server of the current connection asked for, and what the
    // card did about it.
    bool m_certificate_requested = false;
    std::vector<std::string> m_requested_authorities;  // DER of each name
    bool m_card_unusable = false;
    bool m_card_presented = false;
    bool m_card_withheld = false;  // the server was not accepted when it asked
    // SHA-256 fingerprint of the server certificate the user took at a
    // warning; empty: none.
    std::string m_taken_fingerprint;
    unsigned m_card_signatures_before = 0;
};

HttpsXmlClient::HttpsXmlClient() : HttpsXmlClient(Options()) {}

HttpsXmlClient::HttpsXmlClient(Options const& options) : m_impl(new Impl(options)) {}

HttpsXmlClient::~HttpsXmlClient() = default;

void HttpsXmlClient::connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                             ConnectTimeout const& timeout, std::string const& default_port)
{
    m_impl->connect(url, mode, std::move(handler), timeout, default_port);
}

std::string HttpsXmlClient::get_connection_ip_address() { return m_impl->local_ip(); }

std::string HttpsXmlClient::get_hostname() { return m_impl->local_hostname(); }

void HttpsXmlClient::set_client_log_id(std::string const& id) { m_impl->set_client_log_id(id); }

void HttpsXmlClient::cancel() { m_impl->cancel(); }

void HttpsXmlClient::update(bool block) { m_impl->update(block); }

bool HttpsXmlClient::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    return m_impl->wait_for_work(deadline);
}

void HttpsXmlClient::disconnect() { m_impl->disconnect(); }

void HttpsXmlClient::delete_cookies() { m_impl->delete_cookies(); }

void HttpsXmlClient::http_post(std::string const& xml, HttpPostHandler const& handler, int timeout_seconds)
{
    http_post_with_xml_path(kKelmXmlPath, xml, handler, timeout_seconds);
}

void HttpsXmlClient::http_post_with_xml_path(std::string const& path, std::string const& xml,
                                             HttpPostHandler const& handler, int timeout_seconds)
{
    m_impl->post(path, xml, handler, timeout_seconds, false);
}

void HttpsXmlClient::http_post_repeatable(std::string const& path, std::string const& xml,
                                          HttpPostHandler const& handler, int timeout_seconds)
{
    m_impl->post(path.empty() ? std::string(kKelmXmlPath) : path, xml, handler, timeout_seconds, true);
}

void HttpsXmlClient::set_rsa_signing_handler(RsaSigningHandler const& handler) { m_impl->set_signing_handler(handler); }

void HttpsXmlClient::set_client_certificate(x509_st* certificate) { m_impl->set_client_certificate(certificate); }
void HttpsXmlClient::set_server_certificate_taken(std::string const& sha256_fingerprint)
{
    m_impl->set_server_certificate_taken(sha256_fingerprint);
}

void HttpsXmlClient::abort_connection() { m_impl->abort_connection(); }

std::vector<std::string> HttpsXmlClient::requested_authorities() const { return m_impl->requested_authorities(); }

bool HttpsXmlClient::certificate_requested() const { return m_impl->certificate_requested(); }
