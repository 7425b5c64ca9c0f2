// The operating-system layer as the production library exports it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vorix_os.h"

namespace {

// Owns one event for the length of a test. A failed create is reported with EXPECT, so the test
// body still runs with a null handle, and the destructor checks for that before destroying.
struct Event {
    vorix_os_event handle = nullptr;
    Event() { EXPECT_EQ(VORIX_OS_OK, vorix_os_event_create(&handle)); }
    ~Event() {
        if (handle != nullptr) vorix_os_event_destroy(&handle);
    }
};

TEST(VorixOs, EachSetIsRememberedForOneWait) {
    Event event;
    EXPECT_EQ(VORIX_OS_OK, vorix_os_event_set(&event.handle));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_event_set(&event.handle));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_event_wait(&event.handle, 0));
    // Two sets must add up to a count of 2. If they merged into one, this wait would block
    // forever, as it has no timeout.
    EXPECT_EQ(VORIX_OS_OK, vorix_os_event_wait(&event.handle, VORIX_OS_INFINITE));
    // The count has gone from 2 to 0, so a wait that does not block finds nothing to take.
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_wait(&event.handle, 0));
}

TEST(VorixOs, TimedWaitOnUnsetEventFails) {
    Event event;
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_wait(&event.handle, 0));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_wait(&event.handle, 5));
}

TEST(VorixOs, MultipleWaitTakesTheLowestSetEvent) {
    Event first, second, third;
    vorix_os_event *events[] = {&first.handle, &second.handle, &third.handle};
    vorix_os_event_set(&second.handle);
    vorix_os_event_set(&third.handle);
    // Starts at a value that no wait here returns, so the checks below show that the call wrote
    // the index.
    uint32_t index = 99;
    EXPECT_EQ(VORIX_OS_OK, vorix_os_multipleevent_wait(events, 3, 0, &index));
    EXPECT_EQ(1u, index);
    // The first wait used up the set on entry 1, which leaves entry 2 as the lowest one still set.
    // A wait that only looked without consuming would return 1 again.
    EXPECT_EQ(VORIX_OS_OK, vorix_os_multipleevent_wait(events, 3, 0, &index));
    EXPECT_EQ(2u, index);
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_multipleevent_wait(events, 3, 0, &index));
    EXPECT_EQ(VORIX_OS_WAIT_TIMEOUT_INDEX, index);
}

// A semaphore of the same name left behind by an earlier run, with a count
// of its own, is replaced by a fresh one.
TEST(VorixOs, LeftoverNameIsReplaced) {
    const std::string name = "/halv_clpbd_leftover_" + std::to_string(getpid());
    // The count of 3 outlives sem_close, which drops only this process's reference; the name stays
    // until sem_unlink. The process id in the name keeps test runs at the same time apart.
    sem_t *leftover = sem_open(name.c_str(), O_CREAT, 0644, 3);
    ASSERT_NE(SEM_FAILED, leftover);
    sem_close(leftover);
    vorix_os_event event = nullptr;
    ASSERT_EQ(VORIX_OS_OK, vorix_os_namedevent_create(&event, name.c_str()));
    // Had the create opened the old semaphore, its count of 3 would let this wait succeed. Failure
    // shows that the count starts at 0.
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_wait(&event, 0));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_event_set(&event));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_event_wait(&event, 0));
    vorix_os_event_destroy(&event);
    sem_unlink(name.c_str());
}

// A process that ends without destroying its events (killed, say) leaves
// no semaphore names behind in /dev/shm.
TEST(VorixOs, AnEventLeavesNoNameBehind) {
    vorix_os_event event = nullptr;
    ASSERT_EQ(VORIX_OS_OK, vorix_os_event_create(&event));
    char name[128];
    // glibc on Linux keeps a named semaphore as /dev/shm/sem.NAME. The name looked for here is the
    // address of the handle variable. The check comes before the destroy, so the name must already
    // be gone while the event is in use.
    std::snprintf(name, sizeof name, "/dev/shm/sem.%p", static_cast<void *>(&event));
    EXPECT_NE(0, access(name, F_OK)) << name << " is left for anyone to find";
    EXPECT_EQ(VORIX_OS_OK, vorix_os_event_set(&event));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_event_wait(&event, 0)) << "the event works without its name";
    vorix_os_event_destroy(&event);
}

TEST(VorixOs, NullHandlesFail) {
    // Two kinds of null are covered: a null pointer to a handle, and a valid pointer to a handle
    // that was never created.
    vorix_os_event unset = nullptr;
    vorix_os_mutex no_mutex = nullptr;
    uint32_t index = 0;
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_create(nullptr));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_namedevent_create(&unset, nullptr));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_wait(nullptr, 0));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_wait(&unset, 0));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_set(nullptr));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_set(&unset));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_destroy(nullptr));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_multipleevent_wait(nullptr, 1, 0, &index));
    vorix_os_event *with_null[] = {&unset};
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_multipleevent_wait(with_null, 1, 0, &index));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_mutex_create(nullptr));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_mutex_get(&no_mutex));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_mutex_put(nullptr));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_mutex_destroy(&no_mutex));
}

TEST(VorixOs, MutexAndThreadRunToCompletion) {
    vorix_os_mutex mutex = nullptr;
    ASSERT_EQ(VORIX_OS_OK, vorix_os_mutex_create(&mutex));
    static int counter;
    // The counter is static so that the lambda can use it without a capture, and it is reset
    // because a static keeps its value if the test is repeated in one process.
    counter = 0;
    struct Work {
        vorix_os_mutex *mutex;
    } work{&mutex};
    // Without captures the lambda converts to the plain function pointer that the thread call
    // takes; the mutex reaches it through the argument.
    auto entry = [](void *argument) -> void * {
        auto *w = static_cast<Work *>(argument);
        for (int i = 0; i < 1000; ++i) {
            vorix_os_mutex_get(w->mutex);
            ++counter;
            vorix_os_mutex_put(w->mutex);
        }
        return nullptr;
    };
    vorix_os_thread a = 0, b = 0;
    ASSERT_EQ(VORIX_OS_OK, vorix_os_thread_create(&a, entry, &work));
    ASSERT_EQ(VORIX_OS_OK, vorix_os_thread_create(&b, entry, &work));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_thread_exit_wait(a, 100));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_thread_exit_wait(b, 100));
    // Two threads add 1000 each. Without the mutex, two increments could read the same value and
    // the sum could fall short of 2000.
    EXPECT_EQ(2000, counter);
    EXPECT_EQ(VORIX_OS_OK, vorix_os_mutex_destroy(&mutex));
}

}  // namespace
