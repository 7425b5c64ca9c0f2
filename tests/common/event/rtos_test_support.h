// Helpers of the operating-system layer tests: knowing that a thread really
// waits inside a call, and counting timer expiries through an event group.
#ifndef HALV_RTOS_TEST_SUPPORT_H
#define HALV_RTOS_TEST_SUPPORT_H

#include <sys/types.h>

#include <atomic>
#include <string>

#include "halv_rtos.h"

namespace halv_event_test {

// The kernel id of the calling thread.
pid_t current_thread_id();

// Returns once the thread sleeps in the kernel (it blocks in a wait); false
// when it has ended or does not sleep within a generous limit.
bool wait_until_sleeping(pid_t thread_id);

// Everything the library logged into `folder`.
std::string logs_in(const std::string& folder);

// Counts the expiries of timers and raises bit 1 of an event group each time.
struct ExpiryCounter {
    ExpiryCounter();
    ~ExpiryCounter();
    // Waits until an expiry was seen since the last call (at most `limit_ms`).
    bool wait_for_expiry(uint32_t limit_ms = 10000);
    static void on_expiry(void* counter);

    HALV_RTOS_EVENT group = nullptr;
    std::atomic<int> count{0};
};

}  // namespace halv_event_test

#endif
