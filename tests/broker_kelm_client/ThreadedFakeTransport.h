/*
 * Records the calls made on it as text lines and completes connects and posts from update(), so
 * that a test on one thread can follow what a worker does on another. One mutex guards the call
 * list, the connect handler and the pending posts, and each new entry wakes the threads in
 * wait_for. Handlers and the answer function run on the thread that calls update(), with the mutex
 * released.
 */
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

    explicit ThreadedFakeTransport(Answer answer) : m_answer(std::move(answer)) {}

    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Waits until at least `count` calls start with `prefix`.
    void wait_for(const std::string& prefix, size_t count) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Gives up the lock while it sleeps and checks the count again after each recorded call.
        // There is no time limit: if the calls do not come, the test hangs here.
        m_changed.wait(lock, [&] { return count_locked(prefix) >= count; });
    }
    size_t count(const std::string& prefix) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return count_locked(prefix);
    }

    void connect(std::string const& url, Security::Modes, ConnectionHandler handler, ConnectTimeout const&,
                 std::string const&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        record_locked("connect " + url);
        m_connect_handler = std::move(handler);
    }
    std::string get_connection_ip_address() override { return "127.0.0.1"; }
    std::string get_hostname() override { return "client-host"; }
    void set_client_log_id(std::string const&) override {}
    void cancel() override { record("cancel"); }
    void disconnect() override { record("disconnect"); }
    void delete_cookies() override {}
    void http_post(std::string const& xml, HttpPostHandler const& handler, int) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        record_locked("post " + xml);
        m_pending.push_back({xml, handler});
    }
    // Drops the path, so calls() shows the same entry as for http_post. It must not lock first,
    // because http_post takes the same non-recursive mutex.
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
            // Takes the work out under the lock and runs it after the lock is gone. A handler may
            // then post or disconnect without a deadlock, and a post it makes waits for the next
            // update.
            std::lock_guard<std::mutex> lock(m_mutex);
            connected = std::move(m_connect_handler);
            m_connect_handler = nullptr;
            posts.swap(m_pending);
        }
        if (connected)
            connected(ConnectResult());
        for (auto& post : posts)
            post.second(m_answer(post.first));
    }

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        record_locked(call);
    }
    // The caller must hold m_mutex; the same goes for count_locked.
    void record_locked(const std::string& call)
    {
        m_calls.push_back(call);
        m_changed.notify_all();
    }
    size_t count_locked(const std::string& prefix) const
    {
        size_t n = 0;
        // A call counts when it begins with the prefix, so "post" matches posts with whatever
        // document, and an empty prefix matches every call.
        for (const auto& call : m_calls)
            if (call.compare(0, prefix.size(), prefix) == 0)
                ++n;
        return n;
    }

    Answer m_answer;
    // Mutable because the const readers lock it and wait on the condition.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    ConnectionHandler m_connect_handler;
    std::vector<std::pair<std::string, HttpPostHandler>> m_pending;
};
