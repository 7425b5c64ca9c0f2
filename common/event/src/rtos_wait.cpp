/*
 * Gives the operating-system objects their clock arithmetic, mutexes and condition waits.
 * Deadlines are absolute times on the monotonic clock, and init_monotonic_cond ties a condition to
 * that same clock, so a result of add_ms can go straight to wait_once. Callers lock first, then
 * call wait_once in a loop that tests their own state. System calls checked here end the process
 * on failure, naming the operation that was passed in.
 */
#include "rtos_wait.h"

#include <cerrno>

namespace halv_event_internal {

namespace {
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;
}  // namespace

struct timespec monotonic_now(const char* operation) {
    struct timespec now {};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) HALV_RTOS_FATAL(HALV_ASSERT_CLOCK, operation);
    return now;
}

struct timespec add_ms(struct timespec at, uint64_t ms) {
    at.tv_sec += static_cast<time_t>(ms / 1000);
    at.tv_nsec += static_cast<long>(ms % 1000) * kNsPerMs;
    // The sum of two parts below one second needs at most one carry: 0.9 s plus 300 ms becomes 1.2
    // s.
    if (at.tv_nsec >= kNsPerSecond) {
        at.tv_nsec -= kNsPerSecond;
        ++at.tv_sec;
    }
    return at;
}

struct timespec monotonic_deadline(uint32_t wait_ms, const char* operation) {
    return add_ms(monotonic_now(operation), wait_ms);
}

// Whole milliseconds, cut toward zero: 1.9 ms gives 1, and both 0.9 ms and -0.9 ms give 0.
// Negative once the deadline is at least 1 ms past.
int64_t ms_until(const struct timespec& deadline, const struct timespec& now) {
    const int64_t ns =
        (static_cast<int64_t>(deadline.tv_sec) - now.tv_sec) * kNsPerSecond + (deadline.tv_nsec - now.tv_nsec);
    return ns / kNsPerMs;
}

bool is_before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void init_monotonic_cond(pthread_cond_t* cond, const char* operation) {
    pthread_condattr_t attr;
    HALV_RTOS_REQUIRE(pthread_condattr_init(&attr) == 0, HALV_ASSERT_THREADING, operation);
    // A condition uses the realtime clock by default, against which monotonic deadlines would be
    // meaningless.
    HALV_RTOS_REQUIRE(pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0, HALV_ASSERT_THREADING, operation);
    const int result = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    HALV_RTOS_REQUIRE(result == 0, HALV_ASSERT_THREADING, operation);
}

void init_mutex(pthread_mutex_t* mutex, int type, const char* operation) {
    pthread_mutexattr_t attr;
    HALV_RTOS_REQUIRE(pthread_mutexattr_init(&attr) == 0, HALV_ASSERT_THREADING, operation);
    HALV_RTOS_REQUIRE(pthread_mutexattr_settype(&attr, type) == 0, HALV_ASSERT_THREADING, operation);
    const int result = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    HALV_RTOS_REQUIRE(result == 0, HALV_ASSERT_THREADING, operation);
}

void lock_or_die(pthread_mutex_t* mutex, const char* operation) {
    HALV_RTOS_REQUIRE(pthread_mutex_lock(mutex) == 0, HALV_ASSERT_THREADING, operation);
}

void unlock_or_die(pthread_mutex_t* mutex, const char* operation) {
    HALV_RTOS_REQUIRE(pthread_mutex_unlock(mutex) == 0, HALV_ASSERT_THREADING, operation);
}

// Takes a void pointer so that it fits pthread_cleanup_push.
void unlock_mutex_cleanup(void* mutex) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)); }

// True may also mean a spurious wakeup. The mutex is held again on return, after a timeout too.
bool wait_once(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* deadline, const char* operation) {
    if (deadline == nullptr) {
        HALV_RTOS_REQUIRE(pthread_cond_wait(cond, mutex) == 0, HALV_ASSERT_CLOCK, operation);
        return true;
    }
    const int result = pthread_cond_timedwait(cond, mutex, deadline);
    if (result == ETIMEDOUT) return false;
    HALV_RTOS_REQUIRE(result == 0, HALV_ASSERT_CLOCK, operation);
    return true;
}

}  // namespace halv_event_internal
