#include "broker_client_tools/QueryBrokerClient.h"
#include "broker_client_tools/ForwardingHttpsXmlClient.h"
#include "broker_client_tools/client_certificate_transports.h"

#include "LogCapture.h"
#include "tests/fixtures/tls/software_card_signer.h"
#include "tests/fixtures/tls/tls_test_server.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace {

using BT = BrokerTypeValues;

// Probes the in-process HTTPS server with the real transport, polling as the
// sign-in run loop does.
BT::BROKER_TYPE probe(const std::string& url, BT::BROKER_TYPE requested)
{
    std::optional<BT::BROKER_TYPE> found;
    QueryBrokerClient client(url, requested);
    client.get_broker_type([&](BT::BROKER_TYPE type) { found = type; });
    while (!found) {
        client.update();
        std::this_thread::yield();
    }
    client.disconnect_from_broker();
    return *found;
}

halv_test::ServerIdentity server_identity()
{
    const auto& pki = halv_test::test_pki();
    return pki.identity(pki.self_signed); // the probe checks no certificate
}

TEST(ProbeOverTls, ConnectionManagerAnswersItsOwnDocument)
{
    halv_test::TlsTestServer server(server_identity());
    server.push_reply(halv_test::Reply::ok("<?xml version=\"1.0\"?><vorix-broker version=\"2.1\"/>"));
    EXPECT_EQ(probe(server.address(), BT::BROKER_UNKNOWN), BT::BROKER_VORIX);
    const std::string request = server.wait_for_request(0);
    EXPECT_EQ(request.rfind("POST /vorix-broker/xml HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\n\r\n<?xml version=\"1.0\"?>\r\n<vorix-broker>\r\n</vorix-broker>\r\n"),
              std::string::npos) << request;
}

TEST(ProbeOverTls, KelmBrokerRefusesTheConnectionManagerPathAndAnswersItsOwn)
{
    halv_test::TlsTestServer server(server_identity());
    server.push_reply(halv_test::Reply::status(404, "Not Found"));
    server.push_reply(halv_test::Reply::ok("<?xml version=\"1.0\"?><broker version=\"9.0\"/>"));
    EXPECT_EQ(probe(server.address(), BT::BROKER_UNKNOWN), BT::BROKER_KELM);
    EXPECT_EQ(server.wait_for_request(0).rfind("POST /vorix-broker/xml ", 0), 0u);
    const std::string second = server.wait_for_request(1);
    EXPECT_EQ(second.rfind("POST /broker/xml HTTP/1.1\r\n", 0), 0u) << second;
    EXPECT_NE(second.find("\r\n\r\n<?xml version=\"1.0\"?>\r\n<broker>\r\n</broker>\r\n"),
              std::string::npos) << second;
    // Each try had a connection of its own.
    EXPECT_GE(server.connections(), 2);
}

TEST(ProbeOverTls, DirectHostIsConfirmedByTheHandshakeAlone)
{
    halv_test::TlsTestServer server(server_identity());
    EXPECT_EQ(probe(server.address(), BT::BROKER_HARDHOST), BT::BROKER_HARDHOST);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_GE(server.connections(), 1);
}

TEST(ProbeOverTls, RefusedConnectionEndsTheProbeAtOnce)
{
    int port;
    {
        halv_test::TlsTestServer closed(server_identity());
        port = closed.port();
    }
    EXPECT_EQ(probe("127.0.0.1:" + std::to_string(port), BT::BROKER_UNKNOWN),
              BT::BROKER_PROBE_FAILED);
}

// A broker that insists on a certificate of its own authority gives its
// verdict in the handshake: the probe ends with OpenSSL's name of the alert.
// With TLS 1.3 the alert follows the client's side of the handshake and can
// be lost to the connection's reset when the request meets the closed
// socket; such a try fails like any other and the next one hears the alert.
TEST(ProbeOverTls, ARefusedClientCertificateEndsTheProbeWithTheAlert)
{
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
    halv_test::CertOptions other_ca_options;
    other_ca_options.common_name = "Other Card CA";
    other_ca_options.is_ca = true;
    const auto other_ca = halv_test::make_certificate(other_ca_options, halv_test::test_pki().self_signed.key, nullptr);
    halv_test::CertOptions card_options;
    card_options.common_name = "card user";
    card_options.extended_key_usage = "clientAuth";
    const auto card = halv_test::make_certificate(card_options, halv_test::test_pki().self_signed.key, &other_ca);

    // The card goes only to a broker OpenSSL verifies (the test CA's leaf,
    // with the test CA trusted), or to the very certificate the user took at
    // the warning; a self-signed one never sees it otherwise.
    const std::string trust_file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                   "/probe_trust_" + std::to_string(::getpid()) + ".pem";
    {
        std::FILE* file = std::fopen(trust_file.c_str(), "w");
        ASSERT_NE(file, nullptr);
        const std::string pem = halv_test::test_pki().ca.cert_pem();
        std::fwrite(pem.data(), 1, pem.size(), file);
        std::fclose(file);
    }
    const char* saved_trust = std::getenv("SSL_CERT_FILE");
    const std::string kept_trust = saved_trust ? saved_trust : "";
    ::setenv("SSL_CERT_FILE", trust_file.c_str(), 1);
    // Which server certificate the user took at the warning.
    enum class Taken { None, TheBrokers, Another };
    struct Case {
        bool with_card;
        bool trusted;
        bool tls12;
        int alert;
        Taken taken;
    };
    const std::string brokers = Security::sha256_fingerprint(halv_test::test_pki().self_signed.cert.get());
    const std::string another = Security::sha256_fingerprint(halv_test::test_pki().leaf.cert.get());
    for (const Case& c : {Case{true, true, false, SSL_R_TLSV1_ALERT_UNKNOWN_CA, Taken::None},
                          Case{true, false, false, SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED, Taken::None},
                          Case{true, false, true, SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE, Taken::None},
                          Case{true, false, false, SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED, Taken::Another},
                          Case{true, false, false, SSL_R_TLSV1_ALERT_UNKNOWN_CA, Taken::TheBrokers},
                          Case{true, false, true, SSL_R_TLSV1_ALERT_UNKNOWN_CA, Taken::TheBrokers},
                          Case{false, false, false, SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED, Taken::None},
                          Case{false, false, true, SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE, Taken::None}}) {
        SCOPED_TRACE(c.with_card ? "with a card of another authority" : "without a card");
        SCOPED_TRACE(c.tls12 ? "TLS 1.2" : "TLS 1.3");
        SCOPED_TRACE(c.trusted ? "a broker OpenSSL verifies" : "a self-signed broker");
        SCOPED_TRACE(c.taken == Taken::TheBrokers ? "its certificate taken by the user"
                     : c.taken == Taken::Another  ? "another certificate taken by the user"
                                                  : "no certificate taken");
        halv_test::TlsTestServer server(c.trusted ? halv_test::test_pki().identity(halv_test::test_pki().leaf)
                                                  : server_identity());
        server.require_client_certificate(halv_test::test_pki().ca.cert_pem());
        if (c.tls12)
            server.limit_to_tls12();
        QueryBrokerClient::TransportFactory transports = QueryBrokerClient::default_transport_factory();
        if (c.with_card)
            transports = transports_presenting_certificate(
                transports, card.cert.get(), halv_test::software_card_signer(card.key.get()),
                c.taken == Taken::TheBrokers ? brokers : c.taken == Taken::Another ? another : std::string());
        std::optional<BT::BROKER_TYPE> found;
        QueryBrokerClient client(server.address(), BT::BROKER_UNKNOWN, transports);
        client.get_broker_type([&](BT::BROKER_TYPE type) { found = type; });
        while (!found) {
            client.update();
            std::this_thread::yield();
        }
        client.disconnect_from_broker();
        EXPECT_EQ(*found, BT::BROKER_PROBE_FAILED);
        EXPECT_EQ(client.certificate_alert(), ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, c.alert)));
        EXPECT_TRUE(server.requests().empty());
        const bool shown_the_card = c.trusted || c.taken == Taken::TheBrokers;
        EXPECT_EQ(client.certificate_withheld(), c.with_card && !shown_the_card);
        // In TLS 1.2 the verdict comes inside the handshake: nothing is tried again.
        if (c.tls12)
            EXPECT_EQ(server.connections(), 1);
    }
    if (saved_trust)
        ::setenv("SSL_CERT_FILE", kept_trust.c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
    std::remove(trust_file.c_str());
}

// The real transport with its connect limit on the test's clock: the
// transport itself gets no limit, and a connection not made when the test's
// time passes the limit ends as the transport's own limit would end it. What
// the test's verdict depends on is then how far the test moved its time,
// never how long a handshake took on the machine.
class ConnectLimitOnTestClock : public ForwardingHttpsXmlClient {
public:
    using Clock = std::function<std::chrono::milliseconds()>;

    ConnectLimitOnTestClock(Clock now, std::vector<int>& limits)
        : ForwardingHttpsXmlClient(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient())), m_now(std::move(now)),
          m_limits(limits)
    {
    }

    void connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                 ConnectTimeout const& timeout, std::string const& default_port) override
    {
        m_limits.push_back(timeout ? static_cast<int>(timeout->count()) : -1);
        m_deadline.reset();
        if (timeout)
            m_deadline = m_now() + *timeout;
        m_handler = std::move(handler);
        ForwardingHttpsXmlClient::connect(
            url, mode,
            [this](ConnectResult result) {
                if (!m_handler)
                    return;  // the limit on the test's clock already ended this attempt
                m_deadline.reset();
                std::exchange(m_handler, nullptr)(std::move(result));
            },
            std::nullopt, default_port);
    }

    void update(bool block) override
    {
        if (m_handler && m_deadline && m_now() >= *m_deadline) {
            m_deadline.reset();
            inner()->cancel();
            ConnectResult timed_out("Connection timed out", "connect");
            timed_out.value = ConnectResult::CONNECT_TIMEOUT;
            std::exchange(m_handler, nullptr)(timed_out);
            return;
        }
        ForwardingHttpsXmlClient::update(block);
    }

private:
    Clock m_now;
    std::vector<int>& m_limits;
    std::optional<std::chrono::milliseconds> m_deadline;
    ConnectionHandler m_handler;
};

// A probe on the real transport whose try limits, its own and the
// transport's connect limit, run on test time: the test moves the time only
// while the client is plainly waiting for the server.
class TimedProbe {
public:
    TimedProbe(const std::string& url, BT::BROKER_TYPE requested)
        : m_probe(url, requested,
                 [this] {
                     ++m_transports;
                     return std::make_shared<ConnectLimitOnTestClock>([this] { return m_now; }, m_connect_limits);
                 },
                 [this] { return std::chrono::steady_clock::time_point(m_now); })
    {
        m_probe.get_broker_type([this](BT::BROKER_TYPE type) { m_found = type; });
    }

    // Tries started so far (the probe makes one spare transport up front).
    int tries() const { return m_transports - 1; }
    std::chrono::milliseconds now() const { return m_now; }
    void advance() { m_now += std::chrono::milliseconds(100); }
    std::optional<BT::BROKER_TYPE> found() const { return m_found; }
    void poll() { m_probe.update(); }
    // The connect limit of each try, in milliseconds.
    const std::vector<int>& connect_limits() const { return m_connect_limits; }

private:
    int m_transports = 0;
    std::chrono::milliseconds m_now{0};
    std::vector<int> m_connect_limits;
    std::optional<BT::BROKER_TYPE> m_found;
    QueryBrokerClient m_probe;
};

std::vector<std::string> probe_failures(const LogCapture& log)
{
    std::vector<std::string> out;
    for (const auto& line : log.detailed())
        if (line.rfind("S2 C0 Broker probe of ", 0) == 0)
            out.push_back(line.substr(line.find("): ") + 3));
    return out;
}

TEST(ProbeOverTls, SilentServerCostsEachTryItsLimitAndNoMore)
{
    LogCapture log;
    halv_test::TlsTestServer server(server_identity(), halv_test::HandshakeMode::Stall);
    TimedProbe probe(server.address(), BT::BROKER_UNKNOWN);
    while (!probe.found()) {
        probe.poll();
        // This try's connection is in, and its handshake never ends.
        if (!probe.found() && server.connections() >= probe.tries())
            probe.advance();
    }
    EXPECT_EQ(*probe.found(), BT::BROKER_UNKNOWN);
    EXPECT_EQ(server.connections(), 8);
    EXPECT_EQ(probe.now(), std::chrono::seconds(1 + 1 + 5 + 5 + 10 + 10 + 20 + 20));
    EXPECT_EQ(probe.connect_limits(), (std::vector<int>{1000, 1000, 5000, 5000, 10000, 10000, 20000, 20000}));
    EXPECT_EQ(probe_failures(log).front(), "no answer within 1 s");
}

bool is_connection_manager_probe(const std::string& request)
{
    return request.rfind("POST /vorix-broker/xml ", 0) == 0;
}

TEST(ProbeOverTls, BrokerAnsweringAfterThreeSecondsIsFoundOnTheFiveSecondTry)
{
    LogCapture log;
    halv_test::TlsTestServer server(server_identity());
    const auto answer = halv_test::Reply::ok("<?xml version=\"1.0\"?><vorix-broker version=\"2.1\"/>");
    // The answer to the first document would come after its 1-s try is over
    // and the client has gone.
    server.push_reply(halv_test::Reply::stalled());
    server.push_reply(halv_test::Reply::status(404, "Not Found"));
    server.push_reply(halv_test::Reply(answer).hold());

    TimedProbe probe(server.address(), BT::BROKER_UNKNOWN);
    std::vector<std::chrono::milliseconds> arrived;
    bool released = false;
    while (!probe.found()) {
        probe.poll();
        const std::vector<std::string> requests = server.requests();
        while (arrived.size() < requests.size())
            arrived.push_back(probe.now());
        // The broker answers its own document 3 s after it arrived.
        if (requests.size() == 3 && !released && probe.now() - arrived[2] >= std::chrono::seconds(3)) {
            server.release();
            released = true;
        }
        const bool waiting_for_answer = !requests.empty() && static_cast<int>(requests.size()) == probe.tries() &&
                                        is_connection_manager_probe(requests.back()) && !released;
        if (waiting_for_answer && !probe.found())
            probe.advance();
    }
    EXPECT_EQ(*probe.found(), BT::BROKER_VORIX);
    EXPECT_EQ(probe.connect_limits(), (std::vector<int>{1000, 1000, 5000}));
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(probe.now(), std::chrono::seconds(1 + 3));
    ASSERT_GE(probe_failures(log).size(), 2u);
    EXPECT_EQ(probe_failures(log)[0], "no answer within 1 s");
    EXPECT_EQ(probe_failures(log)[1], "communicating with connection server: HTTP/1.1 404");
}

// A plain TCP service on 127.0.0.1 that is no TLS server: it greets with a
// banner, or answers whatever arrives with a plain HTTP reply.
class PlainService {
public:
    PlainService(std::string greeting, std::string answer) : m_greeting(std::move(greeting)), m_answer(std::move(answer))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PlainService()
    {
        m_stopping = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    void serve()
    {
        while (!m_stopping) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            if (!m_greeting.empty())
                (void)::send(client, m_greeting.data(), m_greeting.size(), MSG_NOSIGNAL);
            char buffer[4096];
            if (::recv(client, buffer, sizeof buffer, 0) > 0 && !m_answer.empty())
                (void)::send(client, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        }
    }

    std::string m_greeting;
    std::string m_answer;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

struct NotTlsRow {
    const char* name;
    std::string greeting;
    std::string answer;
};

void PrintTo(const NotTlsRow& row, std::ostream* out)
{
    *out << row.name;
}

class ProbeOfNonTlsService : public ::testing::TestWithParam<NotTlsRow> {};

TEST_P(ProbeOfNonTlsService, EveryTryLogsTheTlsReasonWhereADefaultLogShowsIt)
{
    LogCapture log;
    PlainService service(GetParam().greeting, GetParam().answer);
    EXPECT_EQ(probe(service.address(), BT::BROKER_UNKNOWN), BT::BROKER_UNKNOWN);
    const std::vector<std::string> failures = probe_failures(log);
    ASSERT_EQ(failures.size(), 8u);
    for (const auto& reason : failures) {
        // OpenSSL's own words for a peer that does not speak TLS.
        EXPECT_NE(reason.find("SSL routines"), std::string::npos) << reason;
        EXPECT_EQ(reason.rfind("communicating with connection server: ", 0), 0u) << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Services, ProbeOfNonTlsService,
    ::testing::Values(NotTlsRow{"plain_http", "", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"},
                      NotTlsRow{"banner", "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
