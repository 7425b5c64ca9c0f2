#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <rapidxml/rapidxml.hpp>

#include "broker_client_utils/SecurityModes.h"
#include "broker_client_utils/X509CertInfo.h"
#include "broker_https_xml_client/reply_document.h"

struct x509_st;

// What the client certificate's private key (on a smart card) is asked to
// sign inside a handshake, as the key's type and the agreed scheme need it.
struct CardSignatureInput {
    enum class Scheme {
        RsaPkcs1,  // `data` is the digest (its length names the hash): PKCS#1 v1.5
        RsaRaw,    // `data` is a block of the modulus' size, PSS-padded already: raw RSA
        Ecdsa,     // `data` is the digest, cut to the curve's order: ECDSA, DER out
    };
    Scheme scheme = Scheme::RsaPkcs1;
    unsigned char const* data = nullptr;
    unsigned int length = 0;
};

// Signs `input` with the client certificate's private key (for example on a
// smart card), whatever the key's type: writes the signature as TLS carries
// it to `signature` (room in `signature_length`, length written out) and
// returns nonzero on success. The name stays from when only RSA signed.
using RsaSigningHandler = std::function<int(CardSignatureInput const& input, unsigned char* signature,
                                            unsigned int* signature_length)>;

// Carries XML documents to and from a broker over one HTTPS connection. Every
// operation returns at once; completions run only inside `update`, on the
// thread that calls it.
class IHttpsXmlClient {
public:
    struct ConnectResult {
        enum ConnectValue : int {
            CONNECT_OK = 0,
            CONNECT_ERROR = 1,
            CONNECT_ABORTED = 2,
            CONNECT_TIMEOUT = 3,
            CONNECT_CERT_FAILURE = 4,
        };

        ConnectResult() = default;
        // Value 1: something other than the certificate failed.
        ConnectResult(std::string err, std::string typ)
            : value(CONNECT_ERROR), typ_msg(std::move(typ)), err_msg(std::move(err)), cert_verified(false) {}
        // Value 4: the certificate was refused, or let through with a warning.
        ConnectResult(Security::X509CertInfo info, std::string err, std::string host, bool warning)
            : value(CONNECT_CERT_FAILURE), typ_msg("SSL handshake"), err_msg(std::move(err)),
              cert_verified(false), warning_only(warning), cert_info(std::move(info)),
              host_name(std::move(host)) {}

        ConnectValue value = CONNECT_OK;
        std::string typ_msg;
        std::string err_msg;
        bool cert_verified = true;
        bool warning_only = false;
        Security::X509CertInfo cert_info;
        std::string host_name;
        // The accepted-certificate store that could not be written while this
        // connection's certificate was recorded; empty when nothing failed.
        std::string store_problem;
        // OpenSSL's name of the alert with which the server refused the
        // client certificate it was shown, or asked for one it was not shown;
        // empty when the failure was something else.
        std::string certificate_alert;
        // The server asked for the client certificate, and it was not
        // presented because the server's own certificate was not yet
        // accepted (verified, or taken by the user after a warning).
        bool certificate_withheld = false;
    };

    struct PostResult {
        enum PostValue : int {
            POST_OK = 0,
            POST_ERROR = 1,
            POST_TIMEOUT = 2,
        };

        PostResult() = default;
        PostResult(PostValue v, std::string err, std::string typ)
            : value(v), is_error(true), err_msg(std::move(err)), typ_msg(std::move(typ)) {}

        PostValue value = POST_OK;
        bool is_error = false;
        // NUL-terminated reply body; the document's names and values point into it.
        std::shared_ptr<char[]> reply_buffer;
        std::shared_ptr<ReplyDocument> document;
        std::string err_msg;
        std::string typ_msg;
        // As in ConnectResult: set when the request failed because the server
        // refused the client certificate (with TLS 1.3 the alert arrives
        // after the handshake, on the first read).
        std::string certificate_alert;
        bool certificate_withheld = false;  // as in ConnectResult
        // The request went out (or may have) and the connection ended
        // before any byte of a reply; it was not sent again, because the
        // broker may have acted on it. `err_msg` says so in words a user
        // reads.
        bool unanswered = false;
    };

    using ConnectionHandler = std::function<void(ConnectResult)>;
    using HttpPostHandler = std::function<void(PostResult)>;
    // No value: the connect attempt has no time limit.
    using ConnectTimeout = std::optional<std::chrono::milliseconds>;

    virtual ~IHttpsXmlClient() = default;

    // Resolves, connects and handshakes with the host named by `url`
    // ("[http[s]://]host[:port]"), `default_port` when the URL names none.
    // `handler` receives exactly one result for this call.
    virtual void connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                         ConnectTimeout const& timeout, std::string const& default_port) = 0;
    // Local address of the connection, recorded at handshake; empty before.
    virtual std::string get_connection_ip_address() = 0;
    // Local machine name, recorded at handshake; empty before.
    virtual std::string get_hostname() = 0;
    // "Client-Log-Id" of later posts; empty sends none. Cleared by a handshake.
    virtual void set_client_log_id(std::string const& id) = 0;
    // Closes the socket; pending operations complete with an error.
    virtual void cancel() = 0;
    // Runs ready completions (block false) or all work until none is left (block true).
    virtual void update(bool block) = 0;
    // Waits until one of this transport's own completions (a connect or a
    // post result) has run, or until `deadline`; completions run on this
    // thread, as in update. False at once when nothing is in flight.
    virtual bool wait_for_work(std::chrono::steady_clock::time_point deadline)
    {
        (void)deadline;
        return false;
    }
    virtual void disconnect() = 0;
    virtual void delete_cookies() = 0;
    // Posts to "/broker/xml".
    virtual void http_post(std::string const& xml, HttpPostHandler const& handler, int timeout_seconds) = 0;
    virtual void http_post_with_xml_path(std::string const& path, std::string const& xml,
                                         HttpPostHandler const& handler, int timeout_seconds) = 0;
    // Every post above is sent once: when the connection ends before a
    // reply, the broker may have acted on the request (a password, a
    // passcode, an allocation), so the post fails instead of going out
    // again. This one posts a request that carries no secret and changes
    // nothing at the broker (it only reads): when a kept connection ends
    // before any byte of the reply, the transport sends it once more on a
    // new connection. Only a broker client, which knows its requests, marks
    // one so. An empty path is the transport's default path, as in
    // http_post. A transport that cannot send again sends it once.
    virtual void http_post_repeatable(std::string const& path, std::string const& xml, HttpPostHandler const& handler,
                                      int timeout_seconds)
    {
        if (path.empty())
            http_post(xml, handler, timeout_seconds);
        else
            http_post_with_xml_path(path, xml, handler, timeout_seconds);
    }
    virtual void set_rsa_signing_handler(RsaSigningHandler const& handler) = 0;
    virtual void set_client_certificate(x509_st* certificate) = 0;
    // The user took the server certificate with this SHA-256 fingerprint
    // (as `Security::sha256_fingerprint` writes it) at a warning: a
    // connection that checks nothing itself (the broker-type probe) presents
    // the client certificate to that server as to one OpenSSL verifies. From
    // the next handshake on; a transport that cannot does nothing.
    virtual void set_server_certificate_taken(std::string const& sha256_fingerprint) { (void)sha256_fingerprint; }
    // The next handshake completion closes the socket and reports value 2.
    virtual void abort_connection() = 0;
};

// New transport owned by the caller (put it in a shared pointer at once).
IHttpsXmlClient* CreateHttpsXmlClient();
