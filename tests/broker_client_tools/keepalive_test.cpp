/*
 * Checks a decorator that runs the calls on a wrapped HTTPS transport on a worker thread and,
 * given a period and a function, runs that function when idle. The tests queue calls, a fake
 * transport records them on the worker, and completions come back when the owner calls update. The
 * order between the threads is fixed by holding the fake in a "<block/>" post, by promises and by
 * waiting for log text. A test that holds the worker must release it, or the fixture's destructor
 * waits for it in vain.
 */
#include "broker_client_tools/HttpsXmlClientKeepAlive.h"
#include "broker_client_tools/SharedHttpsXmlClient.h"
#include "broker_client_utils/lingering_work.h"

#include "FakeHttpsXmlClient.h"
#include "LogCapture.h"
#include "tests/fixtures/patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <openssl/x509.h>

namespace {

using namespace std::chrono_literals;
using PostResult = IHttpsXmlClient::PostResult;

// Owner-side record of completions: which ran, in what order, on what thread.
struct Completions {
    std::vector<std::string> order;
    std::vector<PostResult> results;
    std::set<std::thread::id> threads;

    // The closure keeps a bare pointer to this record, so the record must exist for as long as
    // update may run it. It takes no lock and relies on running on the thread that reads the
    // vectors.
    IHttpsXmlClient::HttpPostHandler handler(const std::string& name)
    {
        return [this, name](PostResult result) {
            order.push_back(name);
            results.push_back(result);
            threads.insert(std::this_thread::get_id());
        };
    }
    // Loops because one update may deliver fewer completions than asked for. There is no time
    // limit, so a count above the number of posts that complete never returns.
    void pump_until(IHttpsXmlClient& client, size_t count)
    {
        while (order.size() < count)
            client.update(true);
    }
};

struct KeepAliveTest : ::testing::Test {
    // The workers of the decorators the test dropped end on their own; none
    // may still log into the capture as it goes.
    ~KeepAliveTest() override { wait_for_workers_to_end(); }

    // Besides the destructor, a test calls this when it must see what a worker did last, such as
    // its exit line in the log.
    static void wait_for_workers_to_end()
    {
        halv_test::poll_patiently([] { return LingeringWork::wait_until_none(100ms); },
                                  "the dropped decorators' workers to end", 1ms);
    }

    LogCapture log;
    std::shared_ptr<FakeHttpsXmlClient> inner = std::make_shared<FakeHttpsXmlClient>();
};

TEST_F(KeepAliveTest, JobsRunInQueueOrderAndHandlersRunOnTheOwnersThread)
{
    // With no period and no function the transport sees only what the test queues, so its calls
    // can be compared as a whole list.
    HttpsXmlClientKeepAlive client(inner, std::nullopt, nullptr);
    Completions done;
    client.http_post("<a/>", done.handler("a"), 30);
    client.http_post_with_xml_path("/vorix-broker/xml", "<b/>", done.handler("b"), 30);
    // Takes no handler, so four calls give three completions. Its place in the recorded calls
    // shows that it waits its turn like a post.
    client.delete_cookies();
    client.http_post("<c/>", done.handler("c"), 30);
    done.pump_until(client, 3);

    EXPECT_EQ(done.order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(done.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(inner->calls(),
              (std::vector<std::string>{"post /broker/xml <a/>", "post /vorix-broker/xml <b/>",
                                        "delete_cookies", "post /broker/xml <c/>"}));
    const auto workers = inner->calling_threads();
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_NE(*workers.begin(), std::this_thread::get_id());
}

TEST_F(KeepAliveTest, UpdateWithoutBlockingReturnsAtOnceWhenNothingIsDone)
{
    HttpsXmlClientKeepAlive client(inner, std::nullopt, nullptr);
    Completions done;
    client.update(false);
    EXPECT_TRUE(done.order.empty());
    client.http_post("<block/>", done.handler("held"), 30);
    // Makes sure the post is inside the transport, not merely queued, when update is asked again.
    inner->wait_until_blocked(1);
    client.update(false);
    EXPECT_TRUE(done.order.empty());
    // The handler points into done, which is destroyed before the client, so the post is completed
    // and delivered before the test ends.
    inner->release_one();
    done.pump_until(client, 1);
}

TEST_F(KeepAliveTest, KeepAliveFollowsAnIdlePeriodAndNeverRunsDuringAJob)
{
    std::atomic<int> keepalives{0};
    std::atomic<bool> during_job{false};
    std::promise<void> third;
    HttpsXmlClientKeepAlive client(inner, 1ms, [&] {
        if (inner->in_job())
            during_job = true;
        // The count goes on past three, but a promise can be set only once, so just the call that
        // makes it exactly three sets it.
        if (++keepalives == 3)
            third.set_value();
    });
    third.get_future().wait();
    EXPECT_TRUE(log.count("SENDING KEEPALIVE") >= 3);

    // While a post is held on the worker, many periods pass; none may fire.
    Completions done;
    client.http_post("<block/>", done.handler("held"), 30);
    inner->wait_until_blocked(1);
    // The worker is inside the post by now, so the count can move only if a keep-alive runs beside
    // the job. At a period of 1 ms, the 30 ms sleep gives it about thirty chances.
    const int before = keepalives.load();
    std::this_thread::sleep_for(30ms); // room for a faulty worker to misfire
    EXPECT_EQ(keepalives.load(), before);
    inner->release_one();
    done.pump_until(client, 1);
    EXPECT_FALSE(during_job.load());
}

TEST_F(KeepAliveTest, KeepAliveRequestQueuedThroughTheDecoratorIsSentAndCompletes)
{
    // As the Kelm client does: the keep-alive function posts through the
    // decorator itself, so the request is taken in the worker's next turn.
    Completions done;
    std::atomic<IHttpsXmlClient*> self{nullptr};
    std::atomic<bool> sent{false};
    std::unique_ptr<IHttpsXmlClient> client(CreateHttpsXmlClientKeepAlive(inner, 1ms, [&] {
        IHttpsXmlClient* decorator = self.load();
        // The order of the two conditions matters: the function may run before self is set, and
        // exchanging first would then use up the single sending on a null pointer. Later turns
        // find sent already true.
        if (decorator != nullptr && !sent.exchange(true))
            decorator->http_post("<hello/>", done.handler("hello"), 30);
    }));
    self = client.get();
    done.pump_until(*client, 1);
    EXPECT_EQ(inner->calls().front(), "post /broker/xml <hello/>");
    // The handler was made on the worker, yet it must run on the owner's thread.
    EXPECT_EQ(done.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(KeepAliveTest, DestructionWhileWaitingOutALongPeriodIsPrompt)
{
    std::atomic<int> keepalives{0};
    {
        HttpsXmlClientKeepAlive client(inner, std::chrono::hours(1), [&] { ++keepalives; });
        // Makes sure the worker has begun its loop, so that destruction meets a running worker and
        // not one still starting.
        log.wait_for_text("process_queues_on_thread");
    }
    // The worker ends without waiting out the hour.
    log.wait_for_text("EXIT: ");
    EXPECT_EQ(keepalives.load(), 0);
}

// The wrapped transport holds the worker (a handshake in which a card never
// signs): the owner drops the decorator at once all the same, and the worker
// counts as lingering work until the transport lets it go, then ends without
// handing the late result to anyone.
TEST_F(KeepAliveTest, DestructionNeverWaitsForAWorkerHeldInTheTransport)
{
    Completions done;
    auto client = std::make_unique<HttpsXmlClientKeepAlive>(inner, std::nullopt, nullptr);
    client->http_post("<block/>", done.handler("held"), 30);
    inner->wait_until_blocked(1);
    EXPECT_EQ(LingeringWork::count(), 0) << "a worker in use is no lingering work";

    client.reset();  // returns while the transport still holds the worker
    EXPECT_EQ(LingeringWork::count(), 1);
    EXPECT_FALSE(log.contains_text("EXIT: "));

    inner->release_one();
    // The exit line and the release of the transport come at the worker's end, so the checks below
    // need this wait.
    wait_for_workers_to_end();
    EXPECT_TRUE(log.contains_text("EXIT: "));
    EXPECT_TRUE(done.order.empty());
    EXPECT_EQ(inner.use_count(), 1) << "the worker let the transport go";
}

TEST_F(KeepAliveTest, DestructionDropsQueuedJobsWithoutRunningThem)
{
    Completions done;
    auto client = std::make_unique<HttpsXmlClientKeepAlive>(inner, std::nullopt, nullptr);
    client->http_post("<block/>", done.handler("first"), 30);
    inner->wait_until_blocked(1);
    // The worker is held in the first post, so these twenty can only pile up behind it.
    for (int i = 0; i < 20; ++i)
        client->http_post("<queued/>", done.handler("queued"), 30);

    // Destruction gets its own thread so that this one can release the post once the stop is under
    // way. Released before that log line, the worker could rightly take a queued post, and the
    // count below would not be zero.
    std::thread destroyer([&] { client.reset(); });
    log.wait_for_text("stopping the worker");
    inner->release_one(); // the job in progress finishes, nothing else starts
    destroyer.join();

    int queued_posts = 0;
    for (const auto& call : inner->calls())
        queued_posts += call == "post /broker/xml <queued/>";
    EXPECT_EQ(queued_posts, 0);
    EXPECT_TRUE(done.order.empty());
}

TEST_F(KeepAliveTest, NoKeepAliveAfterDisconnect)
{
    std::mutex m;
    std::condition_variable cv;
    int keepalives = 0;
    HttpsXmlClientKeepAlive client(inner, 1ms, [&] {
        std::lock_guard<std::mutex> lock(m);
        ++keepalives;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // One keep-alive must have been seen, or the silence after the disconnect would prove
        // nothing.
        cv.wait(lock, [&] { return keepalives > 0; });
    }
    client.disconnect();
    inner->wait_for_call("disconnect");
    std::unique_lock<std::mutex> lock(m);
    const int at_disconnect = keepalives;
    // wait_for gives up the lock while it waits, so a wrong keep-alive can get in and be counted.
    // False means that 50 ms, some fifty periods, passed without one.
    EXPECT_FALSE(cv.wait_for(lock, 50ms, [&] { return keepalives > at_disconnect; }));
}

TEST_F(KeepAliveTest, DisconnectWaitsForAKeepAliveInProgress)
{
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> keepalive_finished{false};
    std::atomic<bool> first{true};
    HttpsXmlClientKeepAlive client(inner, 1ms, [&] {
        // Only the first call is held. Later ones return here, as setting started a second time
        // would throw.
        if (!first.exchange(false))
            return;
        started.set_value();
        released.wait();
        keepalive_finished = true;
    });
    started.get_future().wait();

    std::atomic<bool> finished_when_disconnect_returned{false};
    std::thread owner([&] {
        client.disconnect();
        // Copied as soon as disconnect returns, so it tells whether the keep-alive had finished by
        // then, not merely by the join.
        finished_when_disconnect_returned = keepalive_finished.load();
    });
    // Timing cannot fail a correct decorator: however late the owner thread starts, disconnect
    // returns only after the flag is set. Too short a sleep could only let a wrong one pass.
    std::this_thread::sleep_for(20ms); // room for a faulty disconnect to return early
    release.set_value();
    owner.join();
    EXPECT_TRUE(finished_when_disconnect_returned.load());
}

TEST_F(KeepAliveTest, ExceptionOnTheWorkerBecomesAFailedPost)
{
    HttpsXmlClientKeepAlive client(inner, std::nullopt, nullptr);
    Completions done;
    client.http_post("<throw/>", done.handler("thrown"), 30);
    // Shows that the worker survives the exception and goes on with its queue.
    client.http_post("<after/>", done.handler("after"), 30);
    done.pump_until(client, 2);

    // Asserted because the results are indexed below; they have one entry per name, in the same
    // order.
    ASSERT_EQ(done.order, (std::vector<std::string>{"thrown", "after"}));
    EXPECT_TRUE(done.results[0].is_error);
    EXPECT_EQ(done.results[0].value, PostResult::POST_ERROR);
    EXPECT_EQ(done.results[0].err_msg, "inner transport refused the post");
    EXPECT_EQ(done.results[0].typ_msg, "communicating with connection server");
    EXPECT_FALSE(done.results[1].is_error);
}

TEST_F(KeepAliveTest, ADecoratorIsNeverWrappedInAnother)
{
    std::shared_ptr<IHttpsXmlClient> first(CreateHttpsXmlClientKeepAlive(inner, std::nullopt, nullptr));
    std::shared_ptr<IHttpsXmlClient> second(CreateHttpsXmlClientKeepAlive(first, std::nullopt, nullptr));
    std::shared_ptr<IHttpsXmlClient> third(CreateHttpsXmlClientKeepAlive(second, std::nullopt, nullptr));
    EXPECT_EQ(dynamic_cast<HttpsXmlClientKeepAlive*>(second.get()), nullptr);
    ASSERT_NE(dynamic_cast<SharedHttpsXmlClient*>(third.get()), nullptr);
    // Wrapping a sharing client again reaches through to the decorator behind it: third points at
    // first, not at second, so the chain does not grow.
    EXPECT_EQ(static_cast<SharedHttpsXmlClient*>(third.get())->target(), first);

    Completions done;
    third->http_post("<x/>", done.handler("x"), 30);
    done.pump_until(*third, 1);
    EXPECT_EQ(inner->calls(), std::vector<std::string>{"post /broker/xml <x/>"});
    EXPECT_EQ(inner->calling_threads().size(), 1u);
}

TEST_F(KeepAliveTest, ConnectCompletesThroughTheOwnersUpdate)
{
    HttpsXmlClientKeepAlive client(inner, std::nullopt, nullptr);
    std::optional<IHttpsXmlClient::ConnectResult> result;
    client.connect("https://127.0.0.1:1", Security::MODE_WARN,
                   [&](IHttpsXmlClient::ConnectResult r) { result = r; }, std::nullopt, "443");
    // The result arrives through update, so leaving this loop is itself part of the check.
    while (!result)
        client.update(true);
    EXPECT_EQ(result->value, IHttpsXmlClient::ConnectResult::CONNECT_OK);
    EXPECT_EQ(client.get_hostname(), "fakehost");
}

// Holds the worker in the signing handler's job until the test lets it go,
// and reads the certificate it is handed when that job runs.
class CertificateReadingFake : public FakeHttpsXmlClient {
public:
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::string subject;
    std::atomic<bool> handed{false};

    // Runs on the worker. While it waits, the jobs queued behind it stay queued, which gives the
    // test time to free its certificate.
    void set_rsa_signing_handler(RsaSigningHandler const&) override { released.wait(); }
    void set_client_certificate(x509_st* certificate) override
    {
        char line[256] = "";
        if (certificate != nullptr)
            X509_NAME_oneline(X509_get_subject_name(certificate), line, sizeof line);
        // subject is a plain string, so it is written before the atomic flag; a reader that sees
        // handed as true then sees the whole name.
        subject = line;
        handed = true;
    }
};

TEST_F(KeepAliveTest, ACertificateHandedOnLaterOutlivesTheCallersReference)
{
    auto reading = std::make_shared<CertificateReadingFake>();
    HttpsXmlClientKeepAlive client(reading, std::nullopt, nullptr);
    // Queued first to hold the worker, so the certificate's job has to wait behind it until
    // release is set.
    client.set_rsa_signing_handler(RsaSigningHandler());
    X509* certificate = X509_new();
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Card User"), -1, -1, 0);
    // X509 objects are reference-counted and the X509_free below gives up one reference, so the
    // queued job needs a reference of its own to find the certificate alive.
    client.set_client_certificate(certificate);
    X509_free(certificate);  // the caller's reference goes before the job runs
    reading->release.set_value();
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    // No update is needed, as the setter has no handler to deliver. The limit turns a certificate
    // that never arrives into a failure instead of an endless loop.
    while (!reading->handed) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the certificate never reached the transport";
        std::this_thread::yield();
    }
    EXPECT_EQ(reading->subject, "/CN=Card User");
}

} // namespace
