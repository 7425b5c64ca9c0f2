// The operating-system layer's threads, mutexes, semaphores and event flags,
// and its answer to misuse: the process ends with status 2 and says why.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "event_test_support.h"
#include "halv_event.h"
#include "halv_rtos.h"
#include "rtos_test_support.h"

using namespace halv_event_test;

namespace {

class Logged : public ::testing::Test {
protected:
    // Runs after home and dir are constructed, so the log already goes to this test's own
    // directory when the test body starts.
    void SetUp() override { ASSERT_EQ(0, init_into(dir.path(), 4)); }
    std::string log_text() const { return logs_in(dir.path()); }

    IsolatedHome home;
    TempDir dir;
};

// ---- fatal misuse ----

struct MisuseCase {
    const char* name;
    // Runs in a child process and brings its own setup, so a row may initialise or open the layer
    // without disturbing the other rows.
    std::function<void()> misuse;
    // An empty expression matches any output; such rows rely on the log text alone.
    const char* printed;  // regular expression matched on standard error
    const char* logged;   // text the log file holds afterwards
};

void noop_entry(void*) {}
void noop_expiry(void*) {}

sHALV_RTOS_THREAD_PARAMS thread_params(HALV_RTOS_THREAD_ENTRY entry, void* arg = nullptr, uint32_t stack = 0) {
    // The braces zero every field that is not set below.
    sHALV_RTOS_THREAD_PARAMS params{};
    params.name = "worker";
    params.stack_size = stack;
    params.entry = entry;
    params.arg = arg;
    return params;
}

sHALV_RTOS_TIMER_PARAMS timer_params(HALV_RTOS_TIMER_EXPIRY expiry, void* arg, uint32_t delay, uint32_t period,
                                     uint8_t auto_activate) {
    sHALV_RTOS_TIMER_PARAMS params{};
    params.name = "timer";
    params.expiry = expiry;
    params.arg = arg;
    params.initial_delay_ms = delay;
    params.period_ms = period;
    params.auto_activate = auto_activate;
    return params;
}

const MisuseCase kMisuseCases[] = {
    {"SecondInit",
     [] {
         halv_rtos_init();
         halv_rtos_init();
     },
     "halv_rtos_init\\(\\) can be only called once!", "Assert in function halv_rtos_init at line number"},
    {"OpenBeforeInit", [] { halv_rtos_open(); },
     "halv_rtos_open\\(\\) can be only called once after calling halv_rtos_init\\(\\)!",
     "Assert in function halv_rtos_open at line number"},
    {"OpenTwice",
     [] {
         halv_rtos_init();
         halv_rtos_open();
         halv_rtos_open();
     },
     "halv_rtos_open\\(\\) can be only called once after calling halv_rtos_init\\(\\)!",
     "Assert in function halv_rtos_open at line number"},
    {"ThreadBeforeInit",
     [] {
         HALV_RTOS_THREAD thread;
         const sHALV_RTOS_THREAD_PARAMS params = thread_params(noop_entry);
         halv_rtos_thread_create(&thread, &params);
     },
     "halv_rtos_init\\(\\) must be called before creating threads",
     "Assert in function halv_rtos_thread_create at line number"},
    {"ThreadAfterOpen",
     [] {
         halv_rtos_init();
         halv_rtos_open();
         // The refusal comes from the open layer: the same call between init and open succeeds in
         // the thread tests below.
         HALV_RTOS_THREAD thread;
         const sHALV_RTOS_THREAD_PARAMS params = thread_params(noop_entry);
         halv_rtos_thread_create(&thread, &params);
     },
     "", "LVL:0 RC:-503            RTOS :Halv_rtos_thread_create() can NOT be called after halv_rtos is opened!\n"},
    {"UnknownEventSetOption",
     [] {
         HALV_RTOS_EVENT group;
         halv_rtos_event_create(&group, "flags");
         // The last argument is the option under test; the one before it holds the bits.
         halv_rtos_event_set(group, 1, 1);
     },
     "", "Assert in function halv_rtos_event_set at line number"},
    {"ChangingAnActiveTimer",
     [] {
         HALV_RTOS_TIMER timer;
         // A delay of 3600000 ms, one hour, with automatic activation keeps the timer active and
         // unexpired when the change arrives.
         const sHALV_RTOS_TIMER_PARAMS params = timer_params(noop_expiry, nullptr, 3600000, 0, 1);
         halv_rtos_timer_create(&timer, &params);
         halv_rtos_timer_change(timer, 10, 10);
     },
     "", "Assert in function halv_rtos_timer_change at line number"},
    {"DeletingAnUnknownTimer",
     [] {
         HALV_RTOS_TIMER timer;
         const sHALV_RTOS_TIMER_PARAMS params = timer_params(noop_expiry, nullptr, 3600000, 0, 0);
         halv_rtos_timer_create(&timer, &params);
         halv_rtos_timer_delete(timer);
         // The first delete succeeds and makes the handle unknown; this second one is the misuse.
         halv_rtos_timer_delete(timer);
     },
     "", "Assert in function halv_rtos_timer_delete at line number"},
    {"OversizeMembpRequest",
     [] {
         // The interface has no delete for an allocator: it lives as long as the process.
         static HALV_RTOS_MEMBP allocator;
         // The largest pool holds 128 bytes, so the request for 129 is the smallest that no pool
         // can serve.
         const sHALV_RTOS_MEMBP_CONFIG config{"pools", 2, {32, 128}};
         halv_rtos_membp_create(&allocator, &config);
         halv_rtos_membp_alloc(allocator, 129);
     },
     "", "Assert in function halv_rtos_membp_alloc at line number"},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const MisuseCase& misuse, std::ostream* out) { *out << misuse.name; }

class RtosMisuseDeathTest : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(RtosMisuseDeathTest, EndsTheProcessWithStatusTwo) {
    IsolatedHome home;
    TempDir dir;
    // Must come before the death test: the child inherits this log setup, and the parent reads the
    // same directory once the child has ended.
    ASSERT_EQ(0, init_into(dir.path()));
    EXPECT_EXIT(GetParam().misuse(), ::testing::ExitedWithCode(2), GetParam().printed);
    const std::string log = logs_in(dir.path());
    // A plain text search, so parentheses need no escaping here, unlike in the expression for
    // standard error.
    EXPECT_NE(std::string::npos, log.find(GetParam().logged)) << log;
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, RtosMisuseDeathTest, ::testing::ValuesIn(kMisuseCases),
                         [](const ::testing::TestParamInfo<MisuseCase>& info) { return info.param.name; });

// ---- threads ----

std::atomic<bool> g_opening{false};

// Filled in by the started thread and read by the test only after the thread's bit has arrived.
// The initial false and 0 make a thread that recorded nothing fail the checks.
struct StartRecord {
    bool saw_open = false;
    size_t stack_size = 0;
    HALV_RTOS_EVENT done = nullptr;
    uint32_t bit = 0;
};

void record_start(void* arg) {
    auto* record = static_cast<StartRecord*>(arg);
    record->saw_open = g_opening.load();
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, so the size is the one really in effect, not
    // the one requested. If the call fails, the size stays 0 and the comparison in the test fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &record->stack_size);
        pthread_attr_destroy(&attr);
    }
    // Must stay last: the bit tells the test that the record is complete and may be read without a
    // lock.
    halv_rtos_event_set(record->done, record->bit, HALV_RTOS_EVENT_SET_OR);
}

// Measures the default in a fresh thread made with default attributes, because the main thread's
// stack is set up by the system in another way.
size_t default_stack_size() {
    size_t size = 0;
    std::thread([&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }).join();
    return size;
}

size_t page_rounded(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 12000 gives (12000 + 4095) / 4096 = 3 pages,
    // or 12288 bytes; an exact multiple stays as it is.
    return (size + page - 1) / page * page;
}

// A second halv_rtos_init ends the process, so this test needs a process in which no other test
// has called it.
TEST(RtosThreads, StartOnlyAtOpenWithTheirStacks) {
    HALV_RTOS_EVENT done;
    ASSERT_EQ(0, halv_rtos_event_create(&done, "started"));
    struct Case {
        uint32_t stack_size;
        size_t expected;
    } cases[] = {
        {4096, default_stack_size()},  // small stacks keep the system default
        {12000, page_rounded(std::max<size_t>(12000, PTHREAD_STACK_MIN))},
        {256 * 1024, 256 * 1024},
    };
    StartRecord records[3];
    ASSERT_EQ(0, halv_rtos_init());
    for (size_t i = 0; i < 3; ++i) {
        records[i].done = done;
        // The three threads get the bits 1, 2 and 4, which together form the mask 0x7 awaited
        // below.
        records[i].bit = 1u << i;
        HALV_RTOS_THREAD thread;
        const sHALV_RTOS_THREAD_PARAMS params = thread_params(record_start, &records[i], cases[i].stack_size);
        ASSERT_EQ(0, halv_rtos_thread_create(&thread, &params));
    }
    EXPECT_EQ(0, halv_rtos_opened());
    // Set after all threads are registered and just before the open: a thread that had already
    // started at its creation would record false.
    g_opening = true;
    ASSERT_EQ(0, halv_rtos_open());
    EXPECT_EQ(1, halv_rtos_opened());
    uint32_t seen = 0;
    // Waits for all three bits. The limit of 30 seconds turns a thread that never starts into a
    // failed test instead of a hang.
    ASSERT_EQ(0, halv_rtos_event_get(done, 0x7, HALV_RTOS_EVENT_AND, &seen, 30000));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(records[i].saw_open) << "thread " << i << " ran before halv_rtos_open";
        EXPECT_EQ(cases[i].expected, records[i].stack_size) << "registered " << cases[i].stack_size;
    }
    halv_rtos_event_delete(done);
}

struct QueueWaiter {
    HALV_RTOS_QUEUE queue = nullptr;
    HALV_RTOS_EVENT ended = nullptr;
    // Stays 0 until the thread runs; the test spins on that before it looks at the thread's state.
    std::atomic<pid_t> thread_id{0};
};

// Cleanup handler of the waiting thread; it reports that the cancellation has unwound past the
// queue call.
void mark_ended(void* arg) { halv_rtos_event_set(static_cast<QueueWaiter*>(arg)->ended, 1, HALV_RTOS_EVENT_SET_OR); }

void wait_in_queue(void* arg) {
    auto* waiter = static_cast<QueueWaiter*>(arg);
    // Pushed before the thread id is published, so the test cannot cancel the thread while the
    // handler is still missing. Push and pop are macros that must stand as a pair in the same
    // block.
    pthread_cleanup_push(mark_ended, waiter);
    waiter->thread_id = current_thread_id();
    uint64_t message = 0;
    uint32_t size = 0;
    // A thread cancelled inside a condition wait owns the mutex again when its cleanup handlers
    // run. Unless one of them releases it, the next user of the queue would find the mutex locked
    // for good.
    halv_rtos_queue_get(waiter->queue, &message, 0, HALV_RTOS_WAIT_FOREVER, &size);
    // Zero removes the handler without running it, so the bit is set only by a cancellation and
    // not by a normal return from the get.
    pthread_cleanup_pop(0);
}

TEST(RtosThreads, AThreadCancelledInsideQueueGetLeavesTheQueueUsable) {
    QueueWaiter waiter;
    ASSERT_EQ(0, halv_rtos_queue_create(&waiter.queue, "work", sizeof(uint64_t), 4));
    ASSERT_EQ(0, halv_rtos_event_create(&waiter.ended, "ended"));
    ASSERT_EQ(0, halv_rtos_init());
    HALV_RTOS_THREAD thread;
    const sHALV_RTOS_THREAD_PARAMS params = thread_params(wait_in_queue, &waiter);
    ASSERT_EQ(0, halv_rtos_thread_create(&thread, &params));
    ASSERT_EQ(0, halv_rtos_open());
    while (waiter.thread_id.load() == 0) std::this_thread::yield();
    // The cancellation has to hit the thread inside the wait; an earlier one would not exercise
    // the queue's cleanup.
    ASSERT_TRUE(wait_until_sleeping(waiter.thread_id));

    ASSERT_EQ(0, halv_rtos_thread_delete(thread));
    uint32_t seen = 0;
    // Handlers run in reverse order of their pushing, so any that the get installed have finished
    // before this bit appears. Only then may the queue be used to judge the result.
    ASSERT_EQ(0, halv_rtos_event_get(waiter.ended, 1, HALV_RTOS_EVENT_OR, &seen, HALV_RTOS_WAIT_FOREVER));

    const uint64_t sent = 42;
    uint64_t received = 0;
    uint32_t size = 0;
    // The queue is empty and has four slots, so neither this put nor the get after it has a reason
    // to wait. Both would suffer if the cancelled thread had kept the lock.
    EXPECT_EQ(0, halv_rtos_queue_put(waiter.queue, &sent, 0, HALV_RTOS_NO_WAIT));
    EXPECT_EQ(0, halv_rtos_queue_get(waiter.queue, &received, 0, HALV_RTOS_NO_WAIT, &size));
    EXPECT_EQ(sent, received);
    EXPECT_EQ(sizeof received, size);
    halv_rtos_queue_delete(waiter.queue);
    halv_rtos_event_delete(waiter.ended);
}

TEST_F(Logged, SuspendAndResumeAreNotImplemented) {
    EXPECT_EQ(HALV_ERR_BUSY, halv_rtos_thread_suspend(nullptr));
    EXPECT_EQ(HALV_ERR_BUSY, halv_rtos_thread_resume(nullptr));
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("RC:-511            RTOS :halv_rtos_thread_suspend() not implemented!\n"));
    EXPECT_NE(std::string::npos, log.find("RC:-511            RTOS :halv_rtos_thread_resume() not implemented!\n"));
}

// ---- event flags ----

TEST(RtosEventFlags, GetAndSetOptions) {
    HALV_RTOS_EVENT group;
    ASSERT_EQ(0, halv_rtos_event_create(&group, "flags"));
    // The steps share one group and build on each other: each starts from the flags_after of the
    // step before, so a moved or inserted step changes what follows.
    struct Step {
        const char* what;
        bool is_set;
        uint32_t bits;
        uint32_t option;
        int expected;          // result of a get
        // The flags as they were before any clearing, also on a timeout: clearing all of 0x3
        // reports 0x3 and leaves 0x0, while a failed wait for 0x3 on 0x1 reports 0x1.
        uint32_t seen;         // what a get reports
        uint32_t flags_after;  // the group afterwards
    } steps[] = {
        {"start with 0x1", true, 0x1, HALV_RTOS_EVENT_SET_OR, 0, 0, 0x1},
        {"all of 0x3 is missing", false, 0x3, HALV_RTOS_EVENT_AND, HALV_ERR_TIMEOUT, 0x1, 0x1},
        {"add 0x2", true, 0x2, HALV_RTOS_EVENT_SET_OR, 0, 0, 0x3},
        {"all of 0x3, kept", false, 0x3, HALV_RTOS_EVENT_AND, 0, 0x3, 0x3},
        {"all of 0x3, cleared", false, 0x3, HALV_RTOS_EVENT_AND_CLEAR, 0, 0x3, 0x0},
        {"set 0x6", true, 0x6, HALV_RTOS_EVENT_SET_OR, 0, 0, 0x6},
        {"keep only 0x4", true, 0x4, HALV_RTOS_EVENT_SET_AND, 0, 0, 0x4},
        {"any of 0x5, kept", false, 0x5, HALV_RTOS_EVENT_OR, 0, 0x4, 0x4},
        {"any of 0x3 is missing", false, 0x3, HALV_RTOS_EVENT_OR, HALV_ERR_TIMEOUT, 0x4, 0x4},
        {"any of 0xC, cleared", false, 0xC, HALV_RTOS_EVENT_OR_CLEAR, 0, 0x4, 0x0},
        {"an unknown get option never succeeds", false, 0x0, 7, HALV_ERR_TIMEOUT, 0x0, 0x0},
    };
    for (const Step& step : steps) {
        if (step.is_set) {
            EXPECT_EQ(0, halv_rtos_event_set(group, step.bits, step.option)) << step.what;
        } else {
            // A value that no step expects, so a get that leaves its output untouched is noticed.
            uint32_t seen = 0xDEAD;
            EXPECT_EQ(step.expected, halv_rtos_event_get(group, step.bits, step.option, &seen, HALV_RTOS_NO_WAIT))
                << step.what;
            EXPECT_EQ(step.seen, seen) << step.what;
        }
        uint32_t flags = 0;
        // Reads the flags without changing them. The result is ignored because no bit is asked
        // for; the call reports the flags even when it does not succeed.
        halv_rtos_event_get(group, 0, HALV_RTOS_EVENT_OR, &flags, HALV_RTOS_NO_WAIT);
        EXPECT_EQ(step.flags_after, flags) << step.what;
    }
    halv_rtos_event_delete(group);
}

TEST(RtosEventFlags, ALimitedGetEndsWhileOnlyOtherBitsAreSet) {
    HALV_RTOS_EVENT group;
    ASSERT_EQ(0, halv_rtos_event_create(&group, "flags"));
    std::atomic<bool> stop{false};
    // Wakes the getter about every 20 ms with a bit it does not want. If each wake-up restarted
    // the 200 ms limit, the get would not end; the limit has to count from the start of the call.
    std::thread setter([&] {
        while (!stop) {
            halv_rtos_event_set(group, 0x100, HALV_RTOS_EVENT_SET_OR);
            halv_rtos_thread_sleep(20);
        }
    });
    uint32_t seen = 0;
    EXPECT_EQ(HALV_ERR_TIMEOUT, halv_rtos_event_get(group, 0x1, HALV_RTOS_EVENT_OR, &seen, 200));
    // The setter must be stopped and joined before the group it uses is deleted.
    stop = true;
    setter.join();
    halv_rtos_event_delete(group);
}

TEST(RtosEventFlags, ASetWakesAWaiter) {
    HALV_RTOS_EVENT group;
    ASSERT_EQ(0, halv_rtos_event_create(&group, "flags"));
    std::atomic<pid_t> waiter_id{0};
    std::promise<int> result;
    std::thread waiter([&] {
        waiter_id = current_thread_id();
        uint32_t seen = 0;
        result.set_value(halv_rtos_event_get(group, 0x3, HALV_RTOS_EVENT_AND_CLEAR, &seen, HALV_RTOS_WAIT_FOREVER));
    });
    while (waiter_id.load() == 0) std::this_thread::yield();
    // Makes sure the waiter is already asleep inside the get, so the sets have to wake it and are
    // not simply found on entry.
    ASSERT_TRUE(wait_until_sleeping(waiter_id));
    // Half of the wanted 0x3: the waiter has to go back to waiting, and only the second set
    // completes the pair.
    halv_rtos_event_set(group, 0x1, HALV_RTOS_EVENT_SET_OR);
    halv_rtos_event_set(group, 0x2, HALV_RTOS_EVENT_SET_OR);
    EXPECT_EQ(0, result.get_future().get());
    waiter.join();
    halv_rtos_event_delete(group);
}

// ---- mutexes and semaphores: limited waits end, and never end the process ----

TEST_F(Logged, ALimitedMutexWaitTimesOut) {
    HALV_RTOS_MUTEX mutex;
    ASSERT_EQ(0, halv_rtos_mutex_create(&mutex));
    // The first promise says that the holder owns the mutex, the second lets it go. Without the
    // first, the attempts below could win the mutex before the holder does.
    std::promise<void> held, release;
    std::thread holder([&] {
        halv_rtos_mutex_get(mutex, HALV_RTOS_WAIT_FOREVER);
        held.set_value();
        release.get_future().wait();
        halv_rtos_mutex_put(mutex);
    });
    held.get_future().wait();
    EXPECT_EQ(HALV_ERR_TIMEOUT, halv_rtos_mutex_get(mutex, HALV_RTOS_NO_WAIT));
    EXPECT_EQ(HALV_ERR_TIMEOUT, halv_rtos_mutex_get(mutex, 50));
    EXPECT_EQ(HALV_ERR_TIMEOUT, halv_util_mutex_get(mutex, 50));
    release.set_value();
    holder.join();
    // The same limited wait succeeds once the mutex is free, so the timeouts above came from the
    // holder.
    EXPECT_EQ(0, halv_rtos_mutex_get(mutex, 50));
    EXPECT_EQ(0, halv_rtos_mutex_put(mutex));
    EXPECT_EQ(0, halv_rtos_mutex_delete(mutex));
    // The text must be absent: a limited wait has to be carried out as such, not reported as
    // unsupported.
    EXPECT_EQ(std::string::npos, log_text().find("Timed mutex locks not supported")) << log_text();
}

TEST(RtosMutex, ARecursiveMutexIsTakenAgainByItsOwner) {
    // Two functions create a recursive mutex, and both must pass the same checks.
    for (auto create : {halv_rtos_recursive_mutex_create, halv_rtos_mutex_recursive_create}) {
        HALV_RTOS_MUTEX mutex;
        ASSERT_EQ(0, create(&mutex));
        EXPECT_EQ(0, halv_rtos_mutex_get(mutex, HALV_RTOS_WAIT_FOREVER));
        EXPECT_EQ(0, halv_rtos_mutex_get(mutex, 50));
        EXPECT_EQ(0, halv_rtos_mutex_get(mutex, HALV_RTOS_NO_WAIT));
        // Tried from another thread, because recursion is granted to the owner alone.
        std::thread([&] { EXPECT_EQ(HALV_ERR_TIMEOUT, halv_rtos_mutex_get(mutex, 20)); }).join();
        // One put for each of the three gets; with fewer, the mutex would still belong to this
        // thread and the next check would time out.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(0, halv_rtos_mutex_put(mutex));
        std::thread([&] {
            // Success without waiting shows that the count is back to zero. The put stays in this
            // thread because only the owner may release.
            EXPECT_EQ(0, halv_rtos_mutex_get(mutex, HALV_RTOS_NO_WAIT));
            halv_rtos_mutex_put(mutex);
        }).join();
        halv_rtos_mutex_delete(mutex);
    }
}

TEST(RtosMutex, UtilityWrappersRefuseANullOut) {
    EXPECT_EQ(HALV_ERR_INVALID_PARAM, halv_util_mutex_create(nullptr));
    EXPECT_EQ(0, halv_util_mutex_init());
    HALV_RTOS_MUTEX mutex;
    ASSERT_EQ(0, halv_util_mutex_create(&mutex));
    EXPECT_EQ(0, halv_util_mutex_get(mutex, HALV_RTOS_NO_WAIT));
    std::thread([&] { EXPECT_EQ(HALV_ERR_TIMEOUT, halv_util_mutex_get(mutex, HALV_RTOS_NO_WAIT)); }).join();
    EXPECT_EQ(0, halv_util_mutex_put(mutex));
    EXPECT_EQ(0, halv_util_mutex_delete(mutex));
}

TEST_F(Logged, ALimitedSemaphoreWaitTimesOut) {
    HALV_RTOS_SEM sem;
    ASSERT_EQ(0, halv_rtos_sem_create(&sem, "units", 0));
    // Without waiting, an empty semaphore answers with a failure, not with the timeout that a
    // mutex or a limited semaphore wait gives; callers must tell the two apart.
    EXPECT_EQ(HALV_ERR_FAILURE, halv_rtos_sem_get(sem, HALV_RTOS_NO_WAIT));
    EXPECT_EQ(HALV_ERR_TIMEOUT, halv_rtos_sem_get(sem, 50));
    EXPECT_EQ(std::string::npos, log_text().find("waiting forever instead")) << log_text();
    halv_rtos_sem_delete(sem);
}

// Waiters that all sleep inside a get before the units come; true when
// every one of them is woken by the units (none is left waiting).
bool units_reach_every_waiter(int count) {
    HALV_RTOS_SEM sem;
    HALV_RTOS_EVENT finished;
    halv_rtos_sem_create(&sem, "units", 0);
    halv_rtos_event_create(&finished, "finished");
    // Sized once and never grown: atomics cannot be moved, and the threads write to them by
    // reference.
    std::vector<std::atomic<pid_t>> ids(static_cast<size_t>(count));
    std::vector<std::thread> waiters;
    for (int i = 0; i < count; ++i) {
        // The index is captured by value because the loop changes it while the threads run.
        waiters.emplace_back([&, i] {
            ids[static_cast<size_t>(i)] = current_thread_id();
            if (halv_rtos_sem_get(sem, HALV_RTOS_WAIT_FOREVER) == 0)
                halv_rtos_event_set(finished, 1u << i, HALV_RTOS_EVENT_SET_OR);
        });
    }
    for (auto& id : ids) {
        while (id.load() == 0) std::this_thread::yield();
        // All waiters must be asleep before the first put, or a late one would just take a unit
        // without needing a wake-up.
        EXPECT_TRUE(wait_until_sleeping(id));
    }
    // The units come in quick succession. An implementation that signals only when the count
    // leaves zero could wake one waiter and leave the rest asleep.
    for (int i = 0; i < count; ++i) halv_rtos_sem_put(sem);
    uint32_t seen = 0;
    // One bit per waiter: for 4 waiters (1 << 4) - 1 = 0xF. The count must stay below 32, the
    // width of the flags.
    const uint32_t all = (1u << count) - 1;
    const bool reached = halv_rtos_event_get(finished, all, HALV_RTOS_EVENT_AND, &seen, 20000) == 0;
    if (!reached) ADD_FAILURE() << "a waiter was left waiting: flags " << seen;
    // Free a waiter that a lost wake-up left behind, so the test can end.
    for (int i = 0; i < count && !reached; ++i) halv_rtos_sem_put(sem);
    // The threads use the semaphore, the group and the ids of this function, so they must end
    // before any of these go.
    for (auto& waiter : waiters) waiter.join();
    halv_rtos_event_delete(finished);
    halv_rtos_sem_delete(sem);
    return reached;
}

TEST(RtosSemaphore, UnitsPutDuringTheWaitReachEveryWaiter) {
    for (int waiters : {1, 2, 4}) EXPECT_TRUE(units_reach_every_waiter(waiters)) << waiters << " waiters";
}

TEST(RtosMemory, CallsOfTheSystemAllocator) {
    char* memory = static_cast<char*>(halv_rtos_mem_calloc(4, 4));
    ASSERT_NE(nullptr, memory);
    // Only the low byte of the value is stored, so 0x141 fills the 4 * 4 = 16 bytes with 0x41; the
    // last one is checked next.
    EXPECT_EQ(memory, halv_rtos_mem_set(memory, 0x141, 16));
    EXPECT_EQ(0x41, memory[15]);
    char copy[16];
    EXPECT_EQ(copy, halv_rtos_mem_cpy(copy, memory, 16));
    EXPECT_EQ(0, halv_rtos_mem_cmp(copy, memory, 16));
    halv_rtos_mem_free(memory);
    EXPECT_EQ(1048576u, halv_rtos_mem_heap_remaining());
    EXPECT_EQ(1u, halv_rtos_int_disable());
    EXPECT_EQ(0, halv_rtos_int_context());
    uint32_t priority = 0;
    EXPECT_EQ(0, halv_rtos_thread_get_priority(nullptr, &priority));
    EXPECT_EQ(15u, priority);
}

}  // namespace
