/*
 * Runs a small TLS server on a thread of its own and keeps a record of how each handshake went.
 * The constructor finishes the TLS context and the listening socket before it starts the thread,
 * which then serves one connection at a time. Results pass to the test through a list guarded by a
 * mutex, and a condition variable wakes whoever waits for them.
 */
#include "ClientAuthTlsServer.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The first certificate in the chain text is the server's own, and those after it are sent along
// as its chain. The context takes its own references, so the local ones are freed here.
void use_pem_identity(SSL_CTX* ctx, const std::string& chain_pem, const std::string& key_pem)
{
    BIO* chain = BIO_new_mem_buf(chain_pem.data(), int(chain_pem.size()));
    X509* leaf = PEM_read_bio_X509(chain, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(ctx, leaf);
    X509_free(leaf);
    while (X509* extra = PEM_read_bio_X509(chain, nullptr, nullptr, nullptr))
        SSL_CTX_add1_chain_cert(ctx, extra), X509_free(extra);
    // The loop above ends on a failed read at the end of the text, which leaves an error in the
    // queue.
    ERR_clear_error();
    BIO_free(chain);
    BIO* key_bio = BIO_new_mem_buf(key_pem.data(), int(key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    SSL_CTX_use_PrivateKey(ctx, key);
    EVP_PKEY_free(key);
    BIO_free(key_bio);
}

} // namespace

ClientAuthTlsServer::ClientAuthTlsServer(const Options& options)
{
    // Either side may write to a peer that already closed; as in the client
    // program, that must be an error result, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    use_pem_identity(ctx_, options.chain_pem, options.key_pem);
    if (options.client_cert != ClientCert::NotAsked) {
        // This alone lets a client without a certificate through, but one that is presented must
        // still verify.
        int mode = SSL_VERIFY_PEER;
        if (options.client_cert == ClientCert::Required)
            mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
        SSL_CTX_set_verify(ctx_, mode, nullptr);
        // The test certificates are made for servers; only the signature matters here.
        SSL_CTX_set_purpose(ctx_, X509_PURPOSE_ANY);
        // These are only names sent as a hint to the client; trust comes from trusted_ca alone.
        for (X509* authority : options.acceptable_authorities)
            SSL_CTX_add_client_CA(ctx_, authority);
        if (options.trusted_ca != nullptr)
            X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_), options.trusted_ca);
    }

    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 8) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    // Port 0 made the system choose, and getsockname() has put the real port into `address`.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { accept_loop(); });
}

ClientAuthTlsServer::~ClientAuthTlsServer()
{
    // Wakes the thread from accept(), whose failure ends the loop. The descriptor and context are
    // released after the join because the thread uses both.
    shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    close(listen_fd_);
    SSL_CTX_free(ctx_);
}

std::vector<ClientAuthTlsServer::Handshake> ClientAuthTlsServer::wait_for_handshakes(size_t count)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The count runs from the start of the server and includes failed handshakes: after one
    // connection, waiting for the next takes 2.
    changed_.wait(lock, [&] { return handshakes_.size() >= count; });
    return handshakes_;
}

void ClientAuthTlsServer::accept_loop()
{
    for (;;) {
        const int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0)
            return;
        // Served without the lock, so a slow client does not keep the mutex from a waiting test.
        Handshake result = serve(fd);
        close(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        handshakes_.push_back(result);
        changed_.notify_all();
    }
}

ClientAuthTlsServer::Handshake ClientAuthTlsServer::serve(int fd)
{
    Handshake result;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    result.ok = SSL_accept(ssl) == 1;
    if (result.ok) {
        result.version = SSL_version(ssl);
        if (X509* peer = SSL_get1_peer_certificate(ssl)) {
            // Zeroed, so a certificate without a common name gives an empty string.
            char name[256] = {};
            X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name,
                                      sizeof name);
            result.peer_common_name = name;
            X509_free(peer);
        }
        // Read until the client closes, so that its side completes cleanly.
        char byte;
        SSL_read(ssl, &byte, 1);
        SSL_shutdown(ssl);
    }
    ERR_clear_error();
    SSL_free(ssl);
    return result;
}
