#pragma once

#include "broker_https_xml_client/IHttpsXmlClient.h"
#include "tests/fixtures/transport/MockTransport.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A transport that the keep-alive decorator's worker may drive: every call is
// recorded under a lock, a connect completes at the next update, and a post
// is answered at the next update with whatever `answer` makes of it.
class ThreadedFakeTransport : public IHttpsXmlClient {
public:
    using Answer = std::function<PostResult(const std::string& xml)>;

    explicit ThreadedFakeTransport(Answer answer) : answer_(std::move(answer)) {}

    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Waits until at least `count` calls start with `prefix`.
    void wait_for(const std::string& prefix, size_t count) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return count_locked(prefix) >= count; });
    }
    size_t count(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_locked(prefix);
    }

    void connect(std::string const& url, Security::Modes, ConnectionHandler handler, ConnectTimeout const&,
                 std::string const&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_locked("connect " + url);
        connect_handler_ = std::move(handler);
    }
    std::string get_connection_ip_address() override { return "127.0.0.1"; }
    std::string get_hostname() override { return "client-host"; }
    void set_client_log_id(std::string const&) override {}
    void cancel() override { record("cancel"); }
    void disconnect() override { record("disconnect"); }
    void delete_cookies() override {}
    void http_post(std::string const& xml, HttpPostHandler const& handler, int) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_locked("post " + xml);
        pending_.push_back({xml, handler});
    }
    void http_post_with_xml_path(std::string const&, std::string const& xml, HttpPostHandler const& handler,
                                 int timeout) override
    {
        http_post(xml, handler, timeout);
    }
    void set_rsa_signing_handler(RsaSigningHandler const&) override {}
    void set_client_certificate(x509_st*) override {}
    void abort_connection() override {}

    void update(bool) override
    {
        ConnectionHandler connected;
        std::vector<std::pair<std::string, HttpPostHandler>> posts;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connected = std::move(connect_handler_);
            connect_handler_ = nullptr;
            posts.swap(pending_);
        }
        if (connected)
            connected(ConnectResult());
        for (auto& post : posts)
            post.second(answer_(post.first));
    }

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_locked(call);
    }
    void record_locked(const std::string& call)
    {
        calls_.push_back(call);
        changed_.notify_all();
    }
    size_t count_locked(const std::string& prefix) const
    {
        size_t n = 0;
        for (const auto& call : calls_)
            if (call.compare(0, prefix.size(), prefix) == 0)
                ++n;
        return n;
    }

    Answer answer_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> calls_;
    ConnectionHandler connect_handler_;
    std::vector<std::pair<std::string, HttpPostHandler>> pending_;
};
