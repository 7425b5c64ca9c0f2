/*
 * Keeps connect and post handlers until update(true) runs them on the thread that called it, so a
 * test decides when and where completions happen. One mutex guards the call log, the queue and the
 * counters. One condition variable serves both the test waiting for calls and a held post waiting
 * for its release, which is why changes are announced with notify_all().
 */
#pragma once

#include "broker_https_xml_client/IHttpsXmlClient.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A transport stand-in for the keep-alive decorator: records every call with
// the thread it came from, completes posts in its update(true), can hold a
// post ("<block/>") until the test lets it go and throws for "<throw/>".
class FakeHttpsXmlClient : public IHttpsXmlClient {
public:
    void connect(std::string const& url, Security::Modes, ConnectionHandler handler,
                 ConnectTimeout const&, std::string const&) override
    {
        // Nothing completes here; a second connect before the next update(true) replaces the first
        // handler.
        std::lock_guard<std::mutex> lock(m_mutex);
        record_locked("connect " + url);
        m_pending_connect = std::move(handler);
    }
    std::string get_connection_ip_address() override { return "127.0.0.1"; }
    std::string get_hostname() override { return "fakehost"; }
    void set_client_log_id(std::string const&) override {}
    // These calls are only logged: queued posts stay queued, and a held one still needs
    // release_one().
    void cancel() override { record("cancel"); }
    void disconnect() override { record("disconnect"); }
    void delete_cookies() override { record("delete_cookies"); }
    void http_post(std::string const& xml, HttpPostHandler const& handler, int t) override
    {
        // Takes no lock itself, as the mutex is not recursive. A post of "<a/>" is logged as "post
        // /broker/xml <a/>".
        http_post_with_xml_path("/broker/xml", xml, handler, t);
    }
    void http_post_with_xml_path(std::string const& path, std::string const& xml,
                                 HttpPostHandler const& handler, int) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Logged before the throw, so the test sees the refused post too, while the queue and
        // m_in_job stay as they were.
        record_locked("post " + path + " " + xml);
        if (xml == "<throw/>")
            throw std::runtime_error("inner transport refused the post");
        m_in_job = true;
        m_pending_posts.push_back({xml, handler});
    }
    void set_rsa_signing_handler(RsaSigningHandler const&) override { record("signing"); }
    void set_client_certificate(x509_st*) override { record("certificate"); }
    void abort_connection() override {}

    void update(bool block) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!block)
            return;
        if (m_pending_connect) {
            ConnectionHandler handler = std::move(m_pending_connect);
            // A moved-from std::function may still hold something; clearing it makes sure the
            // handler runs once.
            m_pending_connect = nullptr;
            // The handler runs unlocked because it may call back into this object. A post it makes
            // is picked up by the loop below.
            lock.unlock();
            handler(ConnectResult());
            lock.lock();
        }
        while (!m_pending_posts.empty()) {
            // Copied and removed before its handler runs, as that handler may add to the vector.
            Pending post = m_pending_posts.front();
            m_pending_posts.erase(m_pending_posts.begin());
            if (post.xml == "<block/>") {
                ++m_blocked;
                m_changed.notify_all();
                // The wait gives up the mutex, so other threads can go on logging calls while the
                // post is held.
                m_changed.wait(lock, [this] { return m_permits > 0; });
                --m_permits;
            }
            // Cleared before the handler, so a handler that posts again leaves it true.
            m_in_job = false;
            lock.unlock();
            post.handler(PostResult());
            lock.lock();
        }
    }

    // Lets one held post complete.
    void release_one()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Permits are kept: a release before the post arrives raises this to 1, and the post then
        // passes without waiting and takes it back to 0.
        ++m_permits;
        m_changed.notify_all();
    }
    void wait_until_blocked(int count)
    {
        // m_blocked never goes down, so a count of 2 means the second hold ever, even if the first
        // was released.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_blocked >= count; });
    }
    void wait_for_call(const std::string& call)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The text must match a whole log entry, and one logged before the wait began counts.
        m_changed.wait(lock, [&] {
            for (const auto& c : m_calls)
                if (c == call)
                    return true;
            return false;
        });
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::set<std::thread::id> calling_threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    bool in_job() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_in_job;
    }

private:
    struct Pending {
        std::string xml;
        HttpPostHandler handler;
    };

    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        record_locked(call);
    }
    // The caller must hold m_mutex.
    void record_locked(const std::string& call)
    {
        m_calls.push_back(call);
        m_threads.insert(std::this_thread::get_id());
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::set<std::thread::id> m_threads;
    std::vector<Pending> m_pending_posts;
    ConnectionHandler m_pending_connect;
    int m_permits = 0;
    int m_blocked = 0;
    bool m_in_job = false;
};
