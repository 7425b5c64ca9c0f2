#pragma once

#include "broker_https_xml_client/IHttpsXmlClient.h"

#include <memory>

// Runs a transport on a worker thread of its own: every call is queued to
// the worker, which also drives the transport's I/O, and connect and post
// results come back to the owner's thread inside update() and
// wait_for_work(). A transport whose client certificate's key is on a smart
// card runs so: the card signs inside the TLS handshake, and a card may take
// seconds, or never answer, while the window must go on answering.
//
// Dropping the decorator never waits for the worker: the worker finishes
// what it is inside (a signature on the card may never end), drops results
// nobody waits for, closes the connection and ends on its own, counted as
// lingering work until then.
class WorkerThreadHttpsXmlClient : public IHttpsXmlClient {
public:
    explicit WorkerThreadHttpsXmlClient(std::shared_ptr<IHttpsXmlClient> inner);
    ~WorkerThreadHttpsXmlClient() override;
    WorkerThreadHttpsXmlClient(const WorkerThreadHttpsXmlClient&) = delete;
    WorkerThreadHttpsXmlClient& operator=(const WorkerThreadHttpsXmlClient&) = delete;

    void connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                 ConnectTimeout const& timeout, std::string const& default_port) override;
    // As recorded when the last connect result was handed over.
    std::string get_connection_ip_address() override;
    std::string get_hostname() override;
    void set_client_log_id(std::string const& id) override;
    void cancel() override;
    // Runs the results that came back; with `block`, until none is awaited.
    void update(bool block) override;
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;
    void disconnect() override;
    void delete_cookies() override;
    void http_post(std::string const& xml, HttpPostHandler const& handler, int timeout_seconds) override;
    void http_post_with_xml_path(std::string const& path, std::string const& xml, HttpPostHandler const& handler,
                                 int timeout_seconds) override;
    void http_post_repeatable(std::string const& path, std::string const& xml, HttpPostHandler const& handler,
                              int timeout_seconds) override;
    void set_rsa_signing_handler(RsaSigningHandler const& handler) override;
    void set_client_certificate(x509_st* certificate) override;
    void set_server_certificate_taken(std::string const& sha256_fingerprint) override;
    void abort_connection() override;

    struct Shared;

private:
    // Hands the post to the worker; `repeatable` keeps the broker client's mark.
    void queue_post(std::string const& path, std::string const& xml, HttpPostHandler const& handler,
                    int timeout_seconds, bool repeatable);

    std::shared_ptr<Shared> m_shared;
};

// `transport` on a worker thread of its own; itself when it already is.
std::shared_ptr<IHttpsXmlClient> run_on_worker_thread(std::shared_ptr<IHttpsXmlClient> transport);
