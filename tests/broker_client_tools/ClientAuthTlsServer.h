#pragma once

#include <openssl/ssl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TLS server on 127.0.0.1 (system-chosen port) for client-certificate
// tests: it can ask for a client certificate, naming the authorities it
// accepts, and require one that chains to a given CA. Each connection gets a
// handshake and is closed; the outcome of each is recorded.
class ClientAuthTlsServer {
public:
    enum class ClientCert { NotAsked, Asked, Required };

    struct Options {
        std::string chain_pem;
        std::string key_pem;
        ClientCert client_cert = ClientCert::NotAsked;
        std::vector<X509*> acceptable_authorities; // names sent in the request
        X509* trusted_ca = nullptr;                // verifies the client's certificate
    };

    struct Handshake {
        bool ok = false;
        std::string peer_common_name; // empty: no client certificate
        int version = 0;
    };

    explicit ClientAuthTlsServer(const Options& options);
    ~ClientAuthTlsServer();
    ClientAuthTlsServer(const ClientAuthTlsServer&) = delete;
    ClientAuthTlsServer& operator=(const ClientAuthTlsServer&) = delete;

    std::string port() const { return std::to_string(port_); }
    // Waits until `count` handshakes have ended and returns them all.
    std::vector<Handshake> wait_for_handshakes(size_t count);

private:
    void accept_loop();
    Handshake serve(int fd);

    SSL_CTX* ctx_ = nullptr;
    int listen_fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Handshake> handshakes_;
    std::thread thread_;
};
