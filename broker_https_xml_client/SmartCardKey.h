#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "broker_https_xml_client/IHttpsXmlClient.h"

struct ssl_st;
struct x509_st;
struct evp_pkey_st;
struct rsa_meth_st;
struct ec_key_method_st;

// A private key for the TLS client certificate that holds no key material:
// OpenSSL's signing request is handed to an application handler (which can
// pass the bytes to a smart card). RSA (PKCS#1 v1.5 and PSS) and ECDSA on
// P-256 and P-384, in TLS 1.2 and 1.3. One per transport; the transport
// presents its client certificate through apply_to() before each handshake.
class SmartCardKey {
public:
    using SigningHandler = RsaSigningHandler;

    SmartCardKey();
    ~SmartCardKey();
    SmartCardKey(const SmartCardKey&) = delete;
    SmartCardKey& operator=(const SmartCardKey&) = delete;

    // False when the key methods could not be built (logged); then apply_to
    // fails and connections that need no client certificate are unaffected.
    bool usable() const { return m_rsa_method != nullptr && m_ec_method != nullptr; }
    // The delegating key of the certificate last applied (owned by this
    // object; each connection holds its own reference).
    evp_pkey_st* private_key() const { return m_key; }

    // Replaces the handler; read by the signing operation during a handshake.
    void set_rsa_signing_handler(const SigningHandler& handler);

    // Before the handshake: limits the client signature schemes of `ssl` to
    // those the key of `certificate` signs (RSA: PKCS#1 v1.5 first, PSS where
    // TLS 1.3 or the server needs it). OpenSSL settles them as the server's
    // certificate request arrives. False when the key cannot sign here (see
    // refusal()) or OpenSSL refuses a setting: the connection must not go on.
    bool prepare(ssl_st* ssl, x509_st* certificate);
    // When the server asks: makes `certificate` the client certificate of
    // `ssl` with a key of its type whose every signature goes to the handler.
    bool present(ssl_st* ssl, x509_st* certificate);
    // Both at once.
    bool apply_to(ssl_st* ssl, x509_st* certificate) { return prepare(ssl, certificate) && present(ssl, certificate); }

    // Signatures the handler was asked for so far.
    unsigned signatures() const { return m_signatures; }

    // Why the key of `certificate` cannot sign a handshake through a card:
    // its type and size ("RSA 1024", "EC secp521r1", "ED25519"), empty when
    // it can (an RSA key OpenSSL's security level allows, EC on P-256 or
    // P-384).
    static std::string refusal(x509_st* certificate);

private:
    friend struct SmartCardKeyCallbacks;

    bool build_methods();
    evp_pkey_st* delegating_key(evp_pkey_st* public_key);
    int sign(const CardSignatureInput& input, unsigned char* signature, unsigned int* length);

    rsa_meth_st* m_rsa_method = nullptr;
    ec_key_method_st* m_ec_method = nullptr;
    evp_pkey_st* m_key = nullptr;
    std::mutex m_handler_mutex;
    SigningHandler m_handler;
    std::atomic<unsigned> m_signatures{0};
};
