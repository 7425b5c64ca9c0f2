// Many threads logging at once, closing while others log, and a logger
// cancelled in the middle of a line.
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "event_test_support.h"
#include "halv_event.h"
#include "tests/fixtures/patience.h"

using namespace halv_event_test;

namespace {

// The pattern below reads the thread number as one digit, so this may not go above 10.
constexpr int kThreads = 8;
constexpr int kLinesPerThread = 2000;

void log_lines(int thread_number, int count) {
    for (int i = 0; i < count; ++i)
        mHALV_EVENT_LOG_MESSAGE(109, 2, i, "thread %d line %d payload %s", thread_number, i,
                                "abcdefghijklmnopqrstuvwxyz0123456789");
}

TEST(EventConcurrency, ManyThreadsWriteWholeLinesWithoutAllocating) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    halv_event_register_date_time_cback(fixed_date_time_cback, nullptr);
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "warm-up");  // the stream allocates its buffer once

    std::atomic<long> allocations{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The threads spin until all have been created, so that their logging overlaps. The
        // counter is made inside the thread because counting is per thread, and after the wait so
        // that it covers the logging alone.
        threads.emplace_back([t, &allocations, &go] {
            while (!go.load()) std::this_thread::yield();
            AllocationCounter counter;
            log_lines(t, kLinesPerThread);
            allocations += counter.count();
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(0, allocations.load());
    const auto lines = split_lines(read_file(halv_event_get_log_file_path()));
    // The warm-up line plus 8 * 2000 makes 16001 lines.
    ASSERT_EQ(1u + kThreads * kLinesPerThread, lines.size());
    const std::regex shape(
        R"(2014-11-19T16:58:48\.123Z> LVL:2 RC:\s*(\d+)          CLIENT :thread (\d) line (\d+) payload abcdefghijklmnopqrstuvwxyz0123456789\n)");
    std::vector<int> next(kThreads, 0);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, shape)) << lines[i];
        const int thread_number = std::stoi(match[2]);
        const int line_number = std::stoi(match[3]);
        EXPECT_EQ(std::stoi(match[1]), line_number);
        EXPECT_EQ(next[thread_number], line_number) << "thread " << thread_number;  // in order, none lost
        next[thread_number] = line_number + 1;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kLinesPerThread, next[t]);
}

TEST(EventConcurrency, ClosingWhileOthersLogIsSafeAndIdempotent) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, halv_event_init_defaults_ext("vorix_client", dir.path().c_str(), "", 0, 0, 0, 0, 0, 10, 1));
    std::atomic<int> written{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Counts calls that have returned, whether or not the log was open at the time.
        threads.emplace_back([t, &written, &stop] {
            for (int i = 0; !stop.load(); ++i) {
                mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "worker %d line %d", t, i);
                ++written;
            }
        });
    }
    while (written.load() < 200) std::this_thread::yield();
    EXPECT_EQ(0, halv_event_close());
    EXPECT_EQ(0, halv_event_close());
    // Waits for 200 more calls after both closes. At most one call per thread, four in all, can
    // have begun before this reading, so at least 196 begin after the closes.
    const int at_close = written.load();
    while (written.load() < at_close + 200) std::this_thread::yield();
    stop = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(0, halv_event_close());

    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "after close");
    const auto lines = split_lines(read_file(halv_event_get_log_file_path()));
    // The expected tail is 11 characters and a newline, hence 12; the timestamp and the other
    // columns before it are left out of the comparison.
    EXPECT_EQ("after close\n", lines.back().substr(lines.back().size() - 12));
    for (const std::string& line : lines) ASSERT_EQ('\n', line.back());
}

// The clock callback runs under the log lock and waits there until the
// test has asked for the logging thread to be cancelled.
struct CancelScene {
    // Guards both flags: the logging thread sets inside, the test sets cancel_sent, and each waits
    // on the condition for the other's.
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    bool inside = false;
    bool cancel_sent = false;
};
// Nothing sets the flags back to false, so the scene plays out one cancellation; later calls of
// the clock find cancel_sent true and return without waiting.
CancelScene g_scene;

int waiting_clock(void*, sHALV_TIME_DATE* now) {
    pthread_mutex_lock(&g_scene.mutex);
    g_scene.inside = true;
    pthread_cond_broadcast(&g_scene.changed);
    while (!g_scene.cancel_sent) pthread_cond_wait(&g_scene.changed, &g_scene.mutex);  // a cancellation point
    pthread_mutex_unlock(&g_scene.mutex);
    *now = fixed_time();
    return 0;
}

// The explicit cancellation point lies outside the log call, so a request held back during the
// call takes effect here. The loop has no other way out.
void* cancellable_logger(void*) {
    for (;;) {
        mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "cancellable");
        pthread_testcancel();
    }
    return nullptr;
}

TEST(EventConcurrency, ACancelledLoggerDoesNotLeaveTheLockHeld) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    halv_event_register_date_time_cback(waiting_clock, nullptr);

    pthread_t logger;
    ASSERT_EQ(0, pthread_create(&logger, nullptr, cancellable_logger, nullptr));
    pthread_mutex_lock(&g_scene.mutex);
    while (!g_scene.inside) pthread_cond_wait(&g_scene.changed, &g_scene.mutex);
    // Cancels before setting cancel_sent, and under the mutex, so the clock cannot leave its wait
    // until the request is pending.
    ASSERT_EQ(0, pthread_cancel(logger));
    g_scene.cancel_sent = true;
    pthread_cond_broadcast(&g_scene.changed);
    pthread_mutex_unlock(&g_scene.mutex);
    void* exit_value = nullptr;
    ASSERT_EQ(0, pthread_join(logger, &exit_value));
    EXPECT_EQ(PTHREAD_CANCELED, exit_value);

    // A lock left held would hang here, until CTest's timeout ends the test.
    auto after = std::async(std::launch::async, [] { return mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "after cancel"); });
    // The waiting clock is still registered and runs for this message too, but passes straight
    // through.
    halv_test::wait_patiently(after, "a message logged after the cancelled thread ended (is the log lock held?)");
    EXPECT_EQ(0, after.get());
    const std::string log = read_file(halv_event_get_log_file_path());
    // The line that was under way must be whole: had the cancellation acted in the clock's wait,
    // the thread would have ended before writing it.
    EXPECT_NE(std::string::npos, log.find("CLIENT :cancellable\n"));
    EXPECT_NE(std::string::npos, log.find("CLIENT :after cancel\n"));
}

}  // namespace
