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
        std::lock_guard<std::mutex> lock(mutex_);
        record_locked("connect " + url);
        pending_connect_ = std::move(handler);
    }
    std::string get_connection_ip_address() override { return "127.0.0.1"; }
    std::string get_hostname() override { return "fakehost"; }
    void set_client_log_id(std::string const&) override {}
    void cancel() override { record("cancel"); }
    void disconnect() override { record("disconnect"); }
    void delete_cookies() override { record("delete_cookies"); }
    void http_post(std::string const& xml, HttpPostHandler const& handler, int t) override
    {
        http_post_with_xml_path("/broker/xml", xml, handler, t);
    }
    void http_post_with_xml_path(std::string const& path, std::string const& xml,
                                 HttpPostHandler const& handler, int) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_locked("post " + path + " " + xml);
        if (xml == "<throw/>")
            throw std::runtime_error("inner transport refused the post");
        in_job_ = true;
        pending_posts_.push_back({xml, handler});
    }
    void set_rsa_signing_handler(RsaSigningHandler const&) override { record("signing"); }
    void set_client_certificate(x509_st*) override { record("certificate"); }
    void abort_connection() override {}

    void update(bool block) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!block)
            return;
        if (pending_connect_) {
            ConnectionHandler handler = std::move(pending_connect_);
            pending_connect_ = nullptr;
            lock.unlock();
            handler(ConnectResult());
            lock.lock();
        }
        while (!pending_posts_.empty()) {
            Pending post = pending_posts_.front();
            pending_posts_.erase(pending_posts_.begin());
            if (post.xml == "<block/>") {
                ++blocked_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return permits_ > 0; });
                --permits_;
            }
            in_job_ = false;
            lock.unlock();
            post.handler(PostResult());
            lock.lock();
        }
    }

    // Lets one held post complete.
    void release_one()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++permits_;
        changed_.notify_all();
    }
    void wait_until_blocked(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return blocked_ >= count; });
    }
    void wait_for_call(const std::string& call)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
            for (const auto& c : calls_)
                if (c == call)
                    return true;
            return false;
        });
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::set<std::thread::id> calling_threads() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    bool in_job() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return in_job_;
    }

private:
    struct Pending {
        std::string xml;
        HttpPostHandler handler;
    };

    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_locked(call);
    }
    void record_locked(const std::string& call)
    {
        calls_.push_back(call);
        threads_.insert(std::this_thread::get_id());
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::set<std::thread::id> threads_;
    std::vector<Pending> pending_posts_;
    ConnectionHandler pending_connect_;
    int permits_ = 0;
    int blocked_ = 0;
    bool in_job_ = false;
};
