#pragma once

#include "broker_https_xml_client/IHttpsXmlClient.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Test time: moves only when the test says so.
class FakeClock {
public:
    using time_point = std::chrono::milliseconds;
    time_point now() const { return now_; }
    void advance(std::chrono::milliseconds step) { now_ += step; }

private:
    time_point now_{0};
};

// What the address under test does, as seen by one transport.
struct FakeEndpoint {
    bool resolves = true;
    // Connection plus handshake time; no value: the handshake never completes.
    std::optional<std::chrono::milliseconds> connect_delay = std::chrono::milliseconds(0);
    // Per path: reply delay (a parsed document) or no entry (HTTP 404 at once).
    std::map<std::string, std::chrono::milliseconds> replies;
};

// One connection attempt the probe made.
struct ConnectAttempt {
    std::string url;
    Security::Modes mode;
    std::optional<std::chrono::milliseconds> timeout;
    std::string port;
    std::vector<std::string> posts; // "path|document"
};

// A transport driven by the fake clock. Like the real one, a finite connect
// limit ends with the first connect result: it bounds the connection and
// handshake, never the reply to a post.
class ClockedFakeTransport : public IHttpsXmlClient {
public:
    ClockedFakeTransport(FakeClock& clock, const FakeEndpoint& endpoint,
                         std::vector<ConnectAttempt>& attempts)
        : clock_(clock), endpoint_(endpoint), attempts_(attempts)
    {
    }

    void connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                 ConnectTimeout const& timeout, std::string const& default_port) override
    {
        attempts_.push_back({url, mode, timeout, default_port, {}});
        attempt_ = attempts_.size() - 1;
        connect_handler_ = handler;
        started_ = clock_.now();
        timeout_ = timeout;
    }
    void update(bool) override
    {
        const auto now = clock_.now();
        if (timeout_ && connect_handler_ && now >= started_ + *timeout_ && endpoint_.resolves) {
            // The attempt ends with its time-out: nothing of it completes later.
            timeout_.reset();
            auto handler = connect_handler_;
            connect_handler_ = nullptr;
            ConnectResult timed_out;
            timed_out.value = ConnectResult::CONNECT_TIMEOUT;
            timed_out.cert_verified = false;
            handler(timed_out);
            return;
        }
        if (connect_handler_ && !connected_) {
            if (!endpoint_.resolves) {
                timeout_.reset();
                auto handler = connect_handler_;
                connect_handler_ = nullptr;
                handler(ConnectResult("Error looking up connection broker",
                                      "Host not found (authoritative)"));
                return;
            }
            if (endpoint_.connect_delay && now >= started_ + *endpoint_.connect_delay) {
                connected_ = true;
                timeout_.reset();
                connect_handler_(ConnectResult());
                return;
            }
        }
        if (post_handler_ && now >= reply_at_) {
            auto handler = post_handler_;
            post_handler_ = nullptr;
            handler(reply_);
        }
    }
    void http_post_with_xml_path(std::string const& path, std::string const& xml,
                                 HttpPostHandler const& handler, int) override
    {
        attempts_[attempt_].posts.push_back(path + "|" + xml);
        post_handler_ = handler;
        auto found = endpoint_.replies.find(path);
        if (found == endpoint_.replies.end()) {
            reply_ = PostResult(PostResult::POST_ERROR, "HTTP/1.1 404",
                                "communicating with connection server");
            reply_at_ = clock_.now();
        } else {
            reply_ = PostResult();
            reply_.document = std::make_shared<rapidxml::xml_document<char>>();
            reply_at_ = clock_.now() + found->second;
        }
    }
    void http_post(std::string const& xml, HttpPostHandler const& handler, int t) override
    {
        http_post_with_xml_path("/broker/xml", xml, handler, t);
    }
    std::string get_connection_ip_address() override { return {}; }
    std::string get_hostname() override { return {}; }
    void set_client_log_id(std::string const&) override {}
    void cancel() override {}
    void disconnect() override { ++disconnects; }
    void delete_cookies() override {}
    void set_rsa_signing_handler(RsaSigningHandler const&) override {}
    void set_client_certificate(x509_st*) override {}
    void abort_connection() override {}

    int disconnects = 0;

private:
    FakeClock& clock_;
    const FakeEndpoint& endpoint_;
    std::vector<ConnectAttempt>& attempts_;
    size_t attempt_ = 0;
    ConnectionHandler connect_handler_;
    HttpPostHandler post_handler_;
    PostResult reply_;
    std::chrono::milliseconds reply_at_{0};
    std::chrono::milliseconds started_{0};
    ConnectTimeout timeout_;
    bool connected_ = false;
};
