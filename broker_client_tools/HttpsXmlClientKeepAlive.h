#pragma once

#include "broker_client_tools/ForwardingHttpsXmlClient.h"
#include "broker_client_tools/bounded_buffer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Runs every operation of a wrapped transport on a worker thread of its own,
// one at a time in the order queued, and calls the owner's keep-alive
// function whenever no operation was queued for a whole period. Completions
// come back to the owner's thread and run inside update().
//
// Dropping the decorator never waits for the worker: the worker may be
// inside the wrapped transport's work for as long as a smart card takes to
// sign a handshake, which may be forever. It shares with the decorator only
// what it touches, drops the jobs not yet begun and results nobody waits
// for, and ends on its own, counted as lingering work until it has.
class HttpsXmlClientKeepAlive : public ForwardingHttpsXmlClient {
public:
    // No value: no keep-alive, the worker only waits for jobs.
    using Period = std::optional<std::chrono::milliseconds>;

    HttpsXmlClientKeepAlive(std::shared_ptr<IHttpsXmlClient> inner, Period period,
                            std::function<void()> keepalive);
    ~HttpsXmlClientKeepAlive() override;

    HttpsXmlClientKeepAlive(const HttpsXmlClientKeepAlive&) = delete;
    HttpsXmlClientKeepAlive& operator=(const HttpsXmlClientKeepAlive&) = delete;

    void set_keepalive_parameters(Period period, std::function<void()> keepalive);

    void connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                 ConnectTimeout const& timeout, std::string const& default_port) override;
    // Stops keep-alives (waiting for one in progress: the keep-alive function
    // only queues its request, so the wait never covers transport work),
    // then queues the call.
    void cancel() override;
    void update(bool block) override;
    // Waits on the results coming back from the worker.
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;
    // Stops keep-alives (waiting for one in progress), then queues the call.
    void disconnect() override;
    void delete_cookies() override;
    void http_post(std::string const& xml, HttpPostHandler const& handler,
                   int timeout_seconds) override;
    void http_post_with_xml_path(std::string const& path, std::string const& xml,
                                 HttpPostHandler const& handler, int timeout_seconds) override;
    void http_post_repeatable(std::string const& path, std::string const& xml, HttpPostHandler const& handler,
                              int timeout_seconds) override;
    void set_rsa_signing_handler(RsaSigningHandler const& handler) override;
    void set_client_certificate(x509_st* certificate) override;
    void set_server_certificate_taken(std::string const& sha256_fingerprint) override;

private:
    using Completion = std::function<void()>;
    using CompletionQueue = bounded_buffer<Completion>;

    // What the worker thread touches; owned by the decorator and the worker.
    struct Worker;

    // Runs `first` and every completion queued behind it.
    void run_completions(Completion& first);
    void queue_job(std::function<void()> run, std::function<void(const std::string&)> fail = {});
    // Queues the post for the worker; `repeatable` keeps the broker client's mark.
    void queue_post(std::string const& path, std::string const& xml, HttpPostHandler const& handler,
                    int timeout_seconds, bool repeatable);

    static void register_connection_handler(const std::weak_ptr<CompletionQueue>& completions,
                                            const ConnectResult& result,
                                            ConnectionHandler handler);
    static void register_post_handler(const std::weak_ptr<CompletionQueue>& completions,
                                      const PostResult& result, HttpPostHandler handler);

    std::shared_ptr<Worker> m_worker;
    // The worker reaches it only while the decorator lives: results that
    // come after it went are dropped, unrun, on the worker.
    std::shared_ptr<CompletionQueue> m_completions;
    // Connect and post results queued to the worker and not yet run here.
    std::atomic<int> m_awaited_results{0};
};

// The decorator around `inner`, owned by the caller. When `inner` already is
// a decorator, no second worker is stacked on it: the result shares it (with
// the new period and keep-alive function).
IHttpsXmlClient* CreateHttpsXmlClientKeepAlive(std::shared_ptr<IHttpsXmlClient> inner,
                                               HttpsXmlClientKeepAlive::Period period,
                                               std::function<void()> keepalive);
