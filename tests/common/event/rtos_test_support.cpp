/*
 * Gives tests observed facts to wait on instead of guessed delays. One part polls a thread's
 * kernel state under /proc until it sleeps, another joins the log files of a folder into one
 * string. The expiry counter is passed to a timer as its argument: the timer side counts and sets
 * a bit, the test side waits for that bit and clears it.
 */
#include "rtos_test_support.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "event_test_support.h"

namespace halv_event_test {

namespace {

constexpr int kSleepingPolls = 20000;  // of 1 ms each: far beyond any scheduling delay

// The state letter of /proc/self/task/<id>/stat, or 0 when the thread is gone.
char thread_state(pid_t thread_id) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread_id) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // the anchor: in "12 (a) b) S 1" the state follows two places on.
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= text.size()) return 0;
    return text[name_end + 2];
}

}  // namespace

pid_t current_thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool wait_until_sleeping(pid_t thread_id) {
    for (int poll = 0; poll < kSleepingPolls; ++poll) {
        const char state = thread_state(thread_id);
        if (state == 'S') return true;
        if (state == 0 || state == 'Z' || state == 'X') return false;
        const struct timespec pause { 0, 1000000 };
        nanosleep(&pause, nullptr);
    }
    return false;
}

std::string logs_in(const std::string& folder) {
    std::string text;
    for (const std::string& name : list_folder(folder)) text += read_file(folder + "/" + name);
    return text;
}

ExpiryCounter::ExpiryCounter() { halv_rtos_event_create(&group, "expiries"); }

ExpiryCounter::~ExpiryCounter() { halv_rtos_event_delete(group); }

bool ExpiryCounter::wait_for_expiry(uint32_t limit_ms) {
    uint32_t seen = 0;
    return halv_rtos_event_get(group, 1u, HALV_RTOS_EVENT_OR_CLEAR, &seen, limit_ms) == HALV_OK;
}

void ExpiryCounter::on_expiry(void* counter) {
    auto* self = static_cast<ExpiryCounter*>(counter);
    // Counted before the bit is set, so a test woken by the bit already finds this expiry in the
    // count.
    self->count.fetch_add(1);
    halv_rtos_event_set(self->group, 1u, HALV_RTOS_EVENT_SET_OR);
}

}  // namespace halv_event_test
