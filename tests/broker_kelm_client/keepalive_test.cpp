// The connected client's keep-alive: set-locale from the decorator's worker
// after each idle period, racing with the owner's own calls. Built twice:
// under ThreadSanitizer and under the address sanitizer.
#include "broker_client_utils/broker_log.h"
#include "broker_client_utils/lingering_work.h"
#include "broker_kelm_client/KelmBrokerClient.h"
#include "tests/broker_kelm_client/ThreadedFakeTransport.h"
#include "tests/fixtures/patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs a connected KelmBrokerClient over a fake transport that lets set-locale posts time out and
// answers the rest, with keep-alive periods of 1 or 10 ms. The tests read the transport's recorded
// calls to see what was sent and in which order, and follow the client across connections through
// the transports its factory has handed out. The fixture waits at the end for leftover workers,
// and KeepAliveHold uses the log function to stop a keep-alive midway. This text ends before the
// locale element, so it fits a set-locale for any locale.
const std::string kSetLocale = "post <?xml version=\"1.0\"?>\r\n<broker version=\"4.0\">\r\n<set-locale>";

bool is_set_locale(const std::string& xml)
{
    return xml.find("<set-locale>") != std::string::npos;
}

// Names the securid-wait screen, so a test that receives AUTH_RESULT_SECURID_WAIT knows it was
// given this reply and not the outcome of a keep-alive.
IHttpsXmlClient::PostResult configuration_reply()
{
    return parsed_reply("<broker><configuration><result>ok</result><authentication><screen>"
                        "<name>securid-wait</name></screen></authentication></configuration></broker>");
}

// Keep-alives fail (the reply deadline passes); everything else is answered.
IHttpsXmlClient::PostResult failing_keepalives(const std::string& xml)
{
    // The request body alone decides the answer, so one function serves both the worker's posts
    // and the owner's.
    if (is_set_locale(xml))
        return IHttpsXmlClient::PostResult(IHttpsXmlClient::PostResult::POST_TIMEOUT, "late", "reading");
    return configuration_reply();
}

struct KelmKeepAlive : ::testing::Test {
    // The keep-alive workers of the clients the test dropped end on their
    // own; none may outlive the test.
    ~KelmKeepAlive() override
    {
        // The test body's locals, the client among them, are destroyed before the fixture, so no
        // client is left here to start new work. Members outlive this body, so fresh still exists
        // while the workers end.
        halv_test::poll_patiently([] { return LingeringWork::wait_until_none(100ms); },
                                  "the keep-alive workers to end", 1ms);
    }

    // Transports from make_transport, oldest first; the one given to the client's constructor is
    // not among them. Holding them here keeps their recorded calls readable after the client has
    // let go of them.
    std::vector<std::shared_ptr<ThreadedFakeTransport>> fresh;

    KelmClientOptions options(std::chrono::milliseconds period)
    {
        KelmClientOptions o;
        o.keepalive_period = period;
        o.time_zone_id = [] { return std::string("UTC"); };
        // The factory captures the fixture, so a client made with these options must not outlive
        // the test.
        o.make_transport = [this]() -> std::shared_ptr<IHttpsXmlClient> {
            auto transport = std::make_shared<ThreadedFakeTransport>(failing_keepalives);
            fresh.push_back(transport);
            return transport;
        };
        return o;
    }

    // A failed ASSERT leaves only this helper, not the calling test.
    static void connect(KelmBrokerClient& client, const std::string& locale = "nl_NL")
    {
        bool connected = false;
        client.connect_to_broker("https://127.0.0.1:1", "p", "1", "Linux", locale, Security::MODE_STRICT, "", false,
                                 [&](BrokerResult result, CertResult) {
                                     EXPECT_FALSE(result.is_error);
                                     connected = true;
                                 });
        // One update() has to be enough to run the handler, which writes to a local of this
        // function by reference.
        client.update();
        ASSERT_TRUE(connected);
    }
};

TEST_F(KelmKeepAlive, AnIdleConnectedClientRepeatsSetLocale)
{
    auto transport = std::make_shared<ThreadedFakeTransport>(failing_keepalives);
    KelmBrokerClient client(transport, options(10ms));
    connect(client, "pt<BR>");
    // No test code sends a hello, so both posts come from the keep-alive. The second one shows
    // that a failed keep-alive does not end the series.
    transport->wait_for(kSetLocale, 2);
    const auto calls = transport->calls();
    EXPECT_EQ(calls[0], "connect https://127.0.0.1:1");
    EXPECT_EQ(calls[1], kSetLocale + "\r\n<locale>pt&lt;BR&gt;</locale>\r\n</set-locale>\r\n</broker>\r\n");
}

TEST_F(KelmKeepAlive, FailedKeepAlivesReachNoHandlerAndTheNextRequestGetsItsOwnReply)
{
    auto transport = std::make_shared<ThreadedFakeTransport>(failing_keepalives);
    KelmBrokerClient client(transport, options(1ms));
    connect(client);
    transport->wait_for(kSetLocale, 3);
    int calls = 0;
    // Doubles as the end mark of the polling loop: it stays empty until the handler has run.
    std::optional<AuthResult> configured;
    client.get_authentication_configuration([&](BrokerResult result, AuthResult auth) {
        ++calls;
        EXPECT_FALSE(result.is_error) << result.message;
        configured = auth;
    });
    while (!configured)
        client.update();
    // Failed keep-alives keep coming; none of them reaches the handler.
    transport->wait_for(kSetLocale, transport->count(kSetLocale) + 2);
    // Gives the client a chance to deliver anything the later failures left behind; the count must
    // still be 1.
    client.update();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(configured->type, AuthResult::AUTH_RESULT_SECURID_WAIT);
}

TEST_F(KelmKeepAlive, NothingIsSentAfterDisconnect)
{
    auto transport = std::make_shared<ThreadedFakeTransport>(failing_keepalives);
    KelmBrokerClient client(transport, options(1ms));
    connect(client);
    transport->wait_for(kSetLocale, 2);
    client.disconnect_from_broker();
    transport->wait_for("disconnect", 1);
    // A window of many periods in which a keep-alive would have been sent.
    std::this_thread::sleep_for(50ms);
    const auto calls = transport->calls();
    const auto disconnect = std::find(calls.begin(), calls.end(), "disconnect");
    ASSERT_NE(disconnect, calls.end());
    // The streamed text is evaluated only on failure, that is when an element does follow the
    // disconnect, so the dereference never touches end().
    EXPECT_EQ(disconnect + 1, calls.end()) << "sent after disconnect: " << *(disconnect + 1);
    // The disconnect replaced the transport once. A worker still running could post on the new
    // one, so that has to be empty as well.
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_TRUE(fresh[0]->calls().empty());
}

TEST_F(KelmKeepAlive, ReconnectingWhileKeepAlivesRunIsRaceFree)
{
    auto transport = std::make_shared<ThreadedFakeTransport>(failing_keepalives);
    KelmBrokerClient client(transport, options(1ms));
    connect(client);
    for (int round = 0; round < 10; ++round) {
        // Round 0 runs on the constructor's transport, and round n on the one made by the
        // disconnect of round n-1, so ten rounds leave ten entries. The reference is to the
        // transport, not to the vector's slot, and so survives the vector growing.
        ThreadedFakeTransport& current = round == 0 ? *transport : *fresh.back();
        current.wait_for(kSetLocale, 1);
        client.disconnect_from_broker();
        connect(client);
    }
    fresh.back()->wait_for(kSetLocale, 1);
    EXPECT_EQ(fresh.size(), 10u);
}

// Holds the keep-alive inside its set-locale until the client's destructor
// has begun, so that the destruction meets a keep-alive under way.
class KeepAliveHold {
public:
    KeepAliveHold()
    {
        // The log function is a plain function without an object, so it finds its instance here.
        // The instance is set before the hook is installed, and cleared after the hook is removed.
        current() = this;
        set_broker_log_function(&KeepAliveHold::hook);
    }
    ~KeepAliveHold()
    {
        set_broker_log_function(nullptr);
        current() = nullptr;
    }
    void wait_until_held()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also covers a keep-alive that was held before this call.
        m_changed.wait(lock, [&] { return m_held; });
    }

private:
    static KeepAliveHold*& current()
    {
        static KeepAliveHold* instance = nullptr;
        return instance;
    }
    static void hook(eBROKER_LOG_CAT, eBROKER_LOG_SEVERITY, int, const char* format, va_list args)
    {
        char line[2048];
        std::vsnprintf(line, sizeof line, format, args);
        KeepAliveHold* self = current();
        if (!self)
            return;
        const std::string text = line;
        std::unique_lock<std::mutex> lock(self->m_mutex);
        if (text.find("~KelmBrokerClient") != std::string::npos) {
            self->m_destroying = true;
            self->m_changed.notify_all();
        } else if (text == "nl_NL -> nl_NL" && !self->m_held) {
            // Stays set, so that only the first matching line is held and later ones pass through.
            self->m_held = true;
            self->m_changed.notify_all();
            // The wait gives up the mutex, which lets the destroying thread enter this hook and
            // set m_destroying; holding it would block both threads.
            self->m_changed.wait(lock, [&] { return self->m_destroying; });
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_destroying = false;
};

TEST_F(KelmKeepAlive, DestructionDuringAKeepAliveIsClean)
{
    // Declared first and so destroyed last: the hook remains installed while the client goes.
    KeepAliveHold hold;
    auto transport = std::make_shared<ThreadedFakeTransport>(failing_keepalives);
    auto client = std::make_unique<KelmBrokerClient>(transport, options(1ms));
    connect(*client);
    hold.wait_until_held();
    // The destructor's own log line releases the held worker.
    client.reset();
    // The worker, left to end on its own, holds the transport no more once
    // it has.
    halv_test::poll_patiently([] { return LingeringWork::wait_until_none(100ms); },
                              "the keep-alive worker to end", 1ms);
    // Only the test's own pointer may be left.
    EXPECT_EQ(transport.use_count(), 1);
}

} // namespace
