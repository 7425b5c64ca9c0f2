#pragma once

#include <functional>
#include <mutex>

struct ssl_st;
struct x509_st;
struct evp_pkey_st;
struct rsa_meth_st;

// A private key for the TLS client certificate that holds no key material:
// OpenSSL's signing request is handed to an application handler (which can
// pass the bytes to a smart card). One per transport; the transport presents
// its client certificate through apply_to() before each handshake.
class SmartCardKey {
public:
    // Digest, its length, signature out, signature length (in: room, out:
    // length written); nonzero on success. Same shape as the transport's
    // RsaSigningHandler.
    using SigningHandler =
        std::function<int(const unsigned char*, unsigned int, unsigned char*, unsigned int*)>;

    SmartCardKey();
    ~SmartCardKey();
    SmartCardKey(const SmartCardKey&) = delete;
    SmartCardKey& operator=(const SmartCardKey&) = delete;

    // False when the key could not be built (logged); then apply_to fails and
    // connections that need no client certificate are unaffected.
    bool usable() const { return m_key != nullptr; }
    // The delegating key itself (owned by this object).
    evp_pkey_st* private_key() const { return m_key; }

    // Replaces the handler; read by the signing operation during a handshake.
    void set_rsa_signing_handler(const SigningHandler& handler);

    // Makes `certificate` the client certificate of `ssl` with this key, and
    // limits the connection to what a card's RSA key can sign: TLS up to 1.2
    // and PKCS#1 v1.5 signatures (TLS 1.3 and RSA-PSS need a padding mode the
    // card does not do). The certificate's public modulus and exponent are
    // copied into the key, which OpenSSL needs to size the signature. False
    // when the certificate has no RSA key or OpenSSL refuses a setting.
    bool apply_to(ssl_st* ssl, x509_st* certificate);

    static int s_client_rsa_sign_cb(int type, const unsigned char* m, unsigned int m_length,
                                    unsigned char* sigret, unsigned int* siglen,
                                    const struct rsa_st* rsa);

private:
    int smart_card_init();
    void smart_card_teardown();
    int sign(const unsigned char* m, unsigned int m_length, unsigned char* sigret,
             unsigned int* siglen);

    rsa_meth_st* m_method = nullptr;
    evp_pkey_st* m_key = nullptr;
    struct rsa_st* m_rsa = nullptr; // owned by m_key
    std::mutex m_handler_mutex;
    SigningHandler m_handler;
};
