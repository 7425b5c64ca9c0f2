// The Win32 operating-system layer, linked in directly: the Windows library
// keeps it internal.
#include <gtest/gtest.h>

#include "vorix_os.h"

namespace {

struct Event {
    vorix_os_event handle = nullptr;
    Event() { EXPECT_EQ(VORIX_OS_OK, vorix_os_event_create(&handle)); }
    ~Event() {
        if (handle != nullptr) vorix_os_event_destroy(&handle);
    }
};

// Windows events are auto-reset: a burst of sets wakes one wait, which is
// all the plug-in's threads need since they re-check their state.
TEST(VorixOsWin, TwoSetsBeforeAWaitAllowOneWait) {
    Event event;
    EXPECT_EQ(VORIX_OS_OK, vorix_os_event_set(&event.handle));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_event_set(&event.handle));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_event_wait(&event.handle, 0));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_wait(&event.handle, 0));
}

TEST(VorixOsWin, MultipleWaitTakesTheLowestSetEvent) {
    Event first, second, third;
    vorix_os_event *events[] = {&first.handle, &second.handle, &third.handle};
    vorix_os_event_set(&second.handle);
    vorix_os_event_set(&third.handle);
    uint32_t index = 99;
    EXPECT_EQ(VORIX_OS_OK, vorix_os_multipleevent_wait(events, 3, 0, &index));
    EXPECT_EQ(1u, index);
    EXPECT_EQ(VORIX_OS_OK, vorix_os_multipleevent_wait(events, 3, 0, &index));
    EXPECT_EQ(2u, index);
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_multipleevent_wait(events, 3, 0, &index));
    EXPECT_EQ(VORIX_OS_WAIT_TIMEOUT_INDEX, index);
}

void *wait_for_release(void *argument) {
    vorix_os_event_wait(static_cast<vorix_os_event *>(argument), VORIX_OS_INFINITE);
    return nullptr;
}

// The exit path waits 100 ms for each thread and terminates one that has not
// ended; the wait must report the thread still running, not success.
TEST(VorixOsWin, ExitWaitOnARunningThreadFails) {
    Event release;
    vorix_os_thread thread = 0;
    ASSERT_EQ(VORIX_OS_OK, vorix_os_thread_create(&thread, wait_for_release, &release.handle));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_thread_exit_wait(thread, 100));
    vorix_os_event_set(&release.handle);
    EXPECT_EQ(VORIX_OS_OK, vorix_os_thread_exit_wait(thread, VORIX_OS_INFINITE));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_thread_close(thread));
}

struct Hang {
    Event started;
    Event never;
};

void *say_started_and_hang(void *argument) {
    auto *hang = static_cast<Hang *>(argument);
    vorix_os_event_set(&hang->started.handle);
    vorix_os_event_wait(&hang->never.handle, VORIX_OS_INFINITE);
    return nullptr;
}

// The thread is ended where the exit path meets one: in its wait. Ended while
// it still starts, it could take with it a lock of the process (the heap's,
// the loader's), and the next thread the process makes would hang.
TEST(VorixOsWin, DestroyEndsAHangingThread) {
    Hang hang;
    vorix_os_thread thread = 0;
    ASSERT_EQ(VORIX_OS_OK, vorix_os_thread_create(&thread, say_started_and_hang, &hang));
    ASSERT_EQ(VORIX_OS_OK, vorix_os_event_wait(&hang.started.handle, VORIX_OS_INFINITE));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_thread_destroy(thread));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_thread_exit_wait(thread, VORIX_OS_INFINITE));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_thread_close(thread));
}

TEST(VorixOsWin, NullHandlesFail) {
    vorix_os_event unset = nullptr;
    vorix_os_mutex no_mutex = nullptr;
    uint32_t index = 0;
    vorix_os_event *with_null[] = {&unset};
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_create(nullptr));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_wait(&unset, 0));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_set(nullptr));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_event_destroy(&unset));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_multipleevent_wait(with_null, 1, 0, &index));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_mutex_create(nullptr));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_mutex_get(&no_mutex));
    EXPECT_EQ(VORIX_OS_FAILURE, vorix_os_thread_exit_wait(0, 0));
}

TEST(VorixOsWin, MutexSerialisesTwoThreads) {
    static vorix_os_mutex mutex = nullptr;
    static int counter = 0;
    ASSERT_EQ(VORIX_OS_OK, vorix_os_mutex_create(&mutex));
    auto entry = [](void *) -> void * {
        for (int i = 0; i < 1000; ++i) {
            vorix_os_mutex_get(&mutex);
            const int seen = counter;
            vorix_os_sleep(0);
            counter = seen + 1;
            vorix_os_mutex_put(&mutex);
        }
        return nullptr;
    };
    vorix_os_thread a = 0, b = 0;
    ASSERT_EQ(VORIX_OS_OK, vorix_os_thread_create(&a, entry, nullptr));
    ASSERT_EQ(VORIX_OS_OK, vorix_os_thread_create(&b, entry, nullptr));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_thread_exit_wait(a, VORIX_OS_INFINITE));
    EXPECT_EQ(VORIX_OS_OK, vorix_os_thread_exit_wait(b, VORIX_OS_INFINITE));
    EXPECT_EQ(2000, counter);
    vorix_os_thread_close(a);
    vorix_os_thread_close(b);
    EXPECT_EQ(VORIX_OS_OK, vorix_os_mutex_destroy(&mutex));
}

}  // namespace
