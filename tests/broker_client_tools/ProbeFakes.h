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
    time_point now() const { return m_now; }
    void advance(std::chrono::milliseconds step) { m_now += step; }

private:
    time_point m_now{0};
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
        : m_clock(clock), m_endpoint(endpoint), m_attempts(attempts)
    {
    }

    void connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                 ConnectTimeout const& timeout, std::string const& default_port) override
    {
        m_attempts.push_back({url, mode, timeout, default_port, {}});
        m_attempt = m_attempts.size() - 1;
        m_connect_handler = handler;
        m_started = m_clock.now();
        m_timeout = timeout;
    }
    void update(bool) override
    {
        const auto now = m_clock.now();
        if (m_timeout && m_connect_handler && now >= m_started + *m_timeout && m_endpoint.resolves) {
            // The attempt ends with its time-out: nothing of it completes later.
            m_timeout.reset();
            auto handler = m_connect_handler;
            m_connect_handler = nullptr;
            ConnectResult timed_out;
            timed_out.value = ConnectResult::CONNECT_TIMEOUT;
            timed_out.cert_verified = false;
            handler(timed_out);
            return;
        }
        if (m_connect_handler && !m_connected) {
            if (!m_endpoint.resolves) {
                m_timeout.reset();
                auto handler = m_connect_handler;
                m_connect_handler = nullptr;
                handler(ConnectResult("Error looking up connection broker",
                                      "Host not found (authoritative)"));
                return;
            }
            if (m_endpoint.connect_delay && now >= m_started + *m_endpoint.connect_delay) {
                m_connected = true;
                m_timeout.reset();
                m_connect_handler(ConnectResult());
                return;
            }
        }
        if (m_post_handler && now >= m_reply_at) {
            auto handler = m_post_handler;
            m_post_handler = nullptr;
            handler(m_reply);
        }
    }
    void http_post_with_xml_path(std::string const& path, std::string const& xml,
                                 HttpPostHandler const& handler, int) override
    {
        m_attempts[m_attempt].posts.push_back(path + "|" + xml);
        m_post_handler = handler;
        auto found = m_endpoint.replies.find(path);
        if (found == m_endpoint.replies.end()) {
            m_reply = PostResult(PostResult::POST_ERROR, "HTTP/1.1 404",
                                "communicating with connection server");
            m_reply_at = m_clock.now();
        } else {
            m_reply = PostResult();
            m_reply.document = std::make_shared<ReplyDocument>();
            m_reply_at = m_clock.now() + found->second;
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
    FakeClock& m_clock;
    const FakeEndpoint& m_endpoint;
    std::vector<ConnectAttempt>& m_attempts;
    size_t m_attempt = 0;
    ConnectionHandler m_connect_handler;
    HttpPostHandler m_post_handler;
    PostResult m_reply;
    std::chrono::milliseconds m_reply_at{0};
    std::chrono::milliseconds m_started{0};
    ConnectTimeout m_timeout;
    bool m_connected = false;
};
