// Software timers, served by one timer thread that sleeps until the earliest
// expiry. Every timer operation runs under the timer lock; the lock is
// recursive so an expiry function (which runs under it) may force a timer.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "halv_event.h"
#include "halv_rtos.h"
#include "rtos_timer_rules.h"
#include "rtos_wait.h"

using namespace halv_event_internal;

// One timer, linked into g_timers from create until delete. Once linked, its fields are read and
// written only with g_timer_lock held.
struct halv_rtos_timer {
    char name[64];
    // Called on the timer thread with the timer lock held, so a slow function delays the other
    // timers and blocks callers of the timer operations.
    HALV_RTOS_TIMER_EXPIRY expiry;
    void* arg;
    uint32_t initial_delay_ms;
    // Zero makes the timer one-shot: serve() retires it instead of re-arming it.
    uint32_t period_ms;
    bool active;
    struct timespec expires_at;  // monotonic, while active
    uint32_t remaining_ms;       // kept while inactive; 0 = none
    bool forced;                 // forced and not yet checked by is_beyond_expiry
    bool due_on_activation;      // forced while inactive
    time_t forced_expiry_boot_seconds;
    halv_rtos_timer* next;
};

namespace {

// A delay of this value is taken by as_delay() as no delay at all.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

pthread_once_t g_timer_lock_once = PTHREAD_ONCE_INIT;
pthread_once_t g_timer_thread_once = PTHREAD_ONCE_INIT;
pthread_mutex_t g_timer_lock;
pthread_cond_t g_timer_cond;
// Guarded by g_timer_lock, as are the timers it links and g_list_generation.
halv_rtos_timer* g_timers = nullptr;  // newest first
// Changes whenever the list changes, so the serving pass notices an expiry
// function that created or deleted a timer.
uint64_t g_list_generation = 0;

// Holds the timer lock for the enclosing scope, early returns included. The operation name is kept
// as a pointer for the unlock check, so it must outlive the object; the callers pass static
// strings.
class TimerLock {
public:
    explicit TimerLock(const char* operation);
    ~TimerLock() { unlock_or_die(&g_timer_lock, m_operation); }
    TimerLock(const TimerLock&) = delete;
    TimerLock& operator=(const TimerLock&) = delete;

private:
    const char* m_operation;
};

// Maps the all-ones delay to zero, so such a timer is due as soon as it is armed; other values
// pass unchanged.
uint32_t as_delay(uint32_t ms) { return ms == kAllOnes ? 0 : ms; }

time_t boot_seconds(const char* operation) {
    struct timespec now {};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) HALV_RTOS_FATAL(HALV_ASSERT_CLOCK, operation);
    return now.tv_sec;
}

// Positive when `to` is the later time. The seconds are widened to 64 bits before the
// multiplication, and a negative nanosecond difference corrects the sum: from 1.9 s to 2.1 s gives
// 1000000000 - 800000000 = 200000000.
int64_t ns_between(const struct timespec& from, const struct timespec& to) {
    return (static_cast<int64_t>(to.tv_sec) - from.tv_sec) * 1000000000 + (to.tv_nsec - from.tv_nsec);
}

// `ns` is not negative.
struct timespec add_ns(struct timespec at, int64_t ns) {
    at.tv_sec += static_cast<time_t>(ns / 1000000000);
    at.tv_nsec += static_cast<long>(ns % 1000000000);
    // Two nanosecond parts below one second add up to less than two, so a single carry brings
    // tv_nsec back into range.
    if (at.tv_nsec >= 1000000000) {
        at.tv_nsec -= 1000000000;
        ++at.tv_sec;
    }
    return at;
}

// Re-arms or retires one due timer and calls its expiry function.
void serve(halv_rtos_timer* timer, const struct timespec& now) {
    if (timer->period_ms != 0) {
        // How far the pass is behind the planned expiry; not negative, because only timers already
        // due at `now` are served.
        const int64_t lateness = ns_between(timer->expires_at, now);
        const int64_t period = static_cast<int64_t>(timer->period_ms) * kNsPerMsForTimers;
        // Taking the lateness off keeps the original rhythm: with a 100 ms period served 30 ms
        // late, the next expiry is 70 ms after `now`. Served 97 ms late, the remaining 3 ms are
        // raised to the 8 ms floor.
        timer->expires_at = add_ns(now, next_periodic_interval_ns(period, lateness));
    } else {
        timer->active = false;
        timer->remaining_ms = 0;
    }
    // This comes last because the function may delete its own timer. The state is already updated,
    // so a force or deactivate made by the function is not overwritten afterwards, and the timer
    // is not touched again here.
    timer->expiry(timer->arg);
}

// Serves the timers due at one fixed `now`. When an expiry function changes the list, the walk
// starts again from the head, since the current timer or its successor may have been freed. A
// restart does not serve the same expiry twice: a one-shot timer is inactive by then and a
// periodic one lies at least 8 ms past `now`.
void serve_due_timers(const struct timespec& now) {
    bool restart = true;
    while (restart) {
        restart = false;
        const uint64_t generation = g_list_generation;
        for (halv_rtos_timer* timer = g_timers; timer != nullptr; timer = timer->next) {
            // An expiry equal to `now` counts as due, because is_before is strict.
            if (!timer->active || is_before(now, timer->expires_at)) continue;
            serve(timer, now);
            // Checked before the loop reads timer->next, which would be a read of freed memory if
            // the function had deleted this timer.
            if (generation != g_list_generation) {
                restart = true;
                break;
            }
        }
    }
}

// Returns null when no timer is active. The result points into a timer, so it is valid only while
// the lock is held.
const struct timespec* earliest_expiry() {
    const struct timespec* earliest = nullptr;
    for (const halv_rtos_timer* timer = g_timers; timer != nullptr; timer = timer->next)
        if (timer->active && (earliest == nullptr || is_before(timer->expires_at, *earliest)))
            earliest = &timer->expires_at;
    return earliest;
}

void* run_timer_thread(void*) {
    static const char* const kOperation = "halv_rtos_timer_thread";
    // The wait below is a cancellation point; a thread cancelled there would end with the timer
    // lock held and no timer would be served again.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    // Taken once and kept for the life of the thread; only the wait inside wait_once gives it up,
    // which is when other threads get to change timers.
    lock_or_die(&g_timer_lock, kOperation);
    for (;;) {
        serve_due_timers(monotonic_now(kOperation));
        const struct timespec* earliest = earliest_expiry();
        struct timespec until {};
        // Copied because the wait releases the lock, and the timer that `earliest` points into may
        // be deleted or changed meanwhile.
        if (earliest != nullptr) until = *earliest;
        // With no active timer the wait has no deadline and ends on a signal. The result is not
        // needed: after a timeout, a signal or a spurious wakeup the loop reads the clock and the
        // list afresh.
        wait_once(&g_timer_cond, &g_timer_lock, earliest != nullptr ? &until : nullptr, kOperation);
    }
    return nullptr;
}

void create_timer_lock() {
    init_mutex(&g_timer_lock, PTHREAD_MUTEX_RECURSIVE, "halv_rtos_timer_create");
    init_monotonic_cond(&g_timer_cond, "halv_rtos_timer_create");
}

TimerLock::TimerLock(const char* operation) : m_operation(operation) {
    // Makes sure the mutex is initialised before its first use, whichever operation comes first.
    pthread_once(&g_timer_lock_once, create_timer_lock);
    lock_or_die(&g_timer_lock, m_operation);
}

void start_timer_thread() {
    static const char* const kOperation = "halv_rtos_timer_create";
    pthread_attr_t attr;
    HALV_RTOS_REQUIRE(pthread_attr_init(&attr) == 0, HALV_ASSERT_THREADING, kOperation);
    // The thread loops for the life of the process and nobody joins it.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int result = pthread_create(&thread, &attr, run_timer_thread, nullptr);
    pthread_attr_destroy(&attr);
    HALV_RTOS_REQUIRE(result == 0, HALV_ASSERT_THREADING, kOperation);
}

// A signal is enough, as the timer thread is the only waiter on this condition. It is sent after
// changes that may move the earliest expiry, so that the thread works out its sleep again.
void wake_timer_thread() { pthread_cond_signal(&g_timer_cond); }

// Arms an inactive timer; the caller holds the timer lock. An active timer is left as it is, so a
// second activation does not postpone its expiry.
void activate_locked(halv_rtos_timer* timer, const char* operation) {
    if (timer->active) return;
    const struct timespec now = monotonic_now(operation);
    // A force made while the timer was inactive takes effect now, ahead of any delay.
    if (timer->due_on_activation) {
        timer->expires_at = now;
    } else {
        // Time left over from a deactivation wins over the initial delay: a 500 ms timer stopped
        // with 120 ms to go runs for 120 ms. Zero means nothing is left, and the full initial
        // delay applies.
        const uint32_t delay = timer->remaining_ms != 0 ? timer->remaining_ms : timer->initial_delay_ms;
        timer->expires_at = add_ms(now, as_delay(delay));
    }
    timer->due_on_activation = false;
    timer->remaining_ms = 0;
    timer->active = true;
    wake_timer_thread();
}

// Walks the links rather than the timers, so the head needs no special case. Only addresses are
// compared, so an unknown handle is reported as false without being read. The caller holds the
// lock and frees the timer.
bool unlink_timer(halv_rtos_timer* timer) {
    for (halv_rtos_timer** link = &g_timers; *link != nullptr; link = &(*link)->next) {
        if (*link == timer) {
            *link = timer->next;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

int halv_rtos_timer_create(HALV_RTOS_TIMER* timer, const sHALV_RTOS_TIMER_PARAMS* params) {
    static const char* const kOperation = "halv_rtos_timer_create";
    HALV_RTOS_REQUIRE(timer != nullptr && params != nullptr && params->expiry != nullptr, HALV_ASSERT_THREADING,
                      kOperation);
    // The order matters: the new thread takes the timer lock at once, so the lock and the
    // condition must exist before it starts.
    pthread_once(&g_timer_lock_once, create_timer_lock);
    pthread_once(&g_timer_thread_once, start_timer_thread);
    // Zeroed memory leaves the timer inactive, not forced and not due on activation.
    auto* created = static_cast<halv_rtos_timer*>(calloc(1, sizeof(halv_rtos_timer)));
    HALV_RTOS_REQUIRE(created != nullptr, HALV_ASSERT_ALLOCATION, kOperation);
    // A longer name is cut to 63 characters, and a null name becomes an empty one.
    snprintf(created->name, sizeof created->name, "%s", params->name != nullptr ? params->name : "");
    created->expiry = params->expiry;
    created->arg = params->arg;
    created->initial_delay_ms = params->initial_delay_ms;
    created->period_ms = params->period_ms;
    created->remaining_ms = params->initial_delay_ms;

    // The lock is held until the handle has been stored for the caller, so even a timer with no
    // delay cannot reach its expiry function on the timer thread before then.
    TimerLock lock(kOperation);
    if (params->auto_activate != 0) {
        created->remaining_ms = 0;
        created->active = true;
        created->expires_at = add_ms(monotonic_now(kOperation), as_delay(params->initial_delay_ms));
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 3, HALV_OK,
                                "halv_rtos_timer_create: creating auto activate timer: %s timespec %d.%09d.",
                                created->name, static_cast<int>(created->expires_at.tv_sec),
                                static_cast<int>(created->expires_at.tv_nsec));
    }
    created->next = g_timers;
    g_timers = created;
    ++g_list_generation;
    wake_timer_thread();
    *timer = created;
    return HALV_OK;
}

int halv_rtos_timer_activate(HALV_RTOS_TIMER timer) {
    static const char* const kOperation = "halv_rtos_timer_activate";
    HALV_RTOS_REQUIRE(timer != nullptr, HALV_ASSERT_THREADING, kOperation);
    TimerLock lock(kOperation);
    activate_locked(timer, kOperation);
    return HALV_OK;
}

int halv_rtos_timer_activate_new_time(HALV_RTOS_TIMER timer, uint32_t delay_ms) {
    static const char* const kOperation = "halv_rtos_timer_activate_new_time";
    if (timer == nullptr) return HALV_ERR_FAILURE;
    TimerLock lock(kOperation);
    timer->initial_delay_ms = delay_ms;
    activate_locked(timer, kOperation);
    return HALV_OK;
}

// Stops the timer and keeps the time it had left for the next activation.
int halv_rtos_timer_deactivate(HALV_RTOS_TIMER timer) {
    static const char* const kOperation = "halv_rtos_timer_deactivate";
    HALV_RTOS_REQUIRE(timer != nullptr, HALV_ASSERT_THREADING, kOperation);
    TimerLock lock(kOperation);
    if (!timer->active) return HALV_OK;
    const int64_t left = ms_until(timer->expires_at, monotonic_now(kOperation));
    // ms_until drops fractions, so less than 1 ms left counts as none. An overdue periodic timer
    // then keeps a full period; a one-shot one keeps zero, which makes the next activation use the
    // initial delay.
    timer->remaining_ms = left > 0 ? static_cast<uint32_t>(left) : timer->period_ms;
    timer->active = false;
    wake_timer_thread();
    return HALV_OK;
}

int halv_rtos_timer_change(HALV_RTOS_TIMER timer, uint32_t initial_delay_ms, uint32_t period_ms) {
    static const char* const kOperation = "halv_rtos_timer_change";
    HALV_RTOS_REQUIRE(timer != nullptr, HALV_ASSERT_THREADING, kOperation);
    TimerLock lock(kOperation);
    // An active timer cannot be changed: the process ends here, so callers deactivate it first.
    HALV_RTOS_REQUIRE(!timer->active, HALV_ASSERT_THREADING, kOperation);
    timer->initial_delay_ms = initial_delay_ms;
    timer->period_ms = period_ms;
    timer->remaining_ms = initial_delay_ms;
    timer->due_on_activation = false;
    return HALV_OK;
}

// Under the timer lock, like every other change, so the timer thread never
// sees a half-written timer.
int halv_rtos_timer_force_expiry(HALV_RTOS_TIMER timer) {
    static const char* const kOperation = "halv_rtos_timer_force_expiry";
    HALV_RTOS_REQUIRE(timer != nullptr, HALV_ASSERT_THREADING, kOperation);
    TimerLock lock(kOperation);
    if (!timer->active) {
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 1, HALV_OK,
                                "%s: Trying to force an inactive timer 0x%lx. Expiry callback will be triggered "
                                "only when timer is re-enabled.",
                                kOperation, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(timer)));
        timer->due_on_activation = true;
    }
    // For an active timer this makes it due at once. The expiry function runs on the timer thread,
    // not inside this call, unless the caller is that thread's own pass, where it follows later.
    timer->expires_at = monotonic_now(kOperation);
    timer->forced = true;
    timer->forced_expiry_boot_seconds = boot_seconds(kOperation);
    timer->remaining_ms = 0;
    wake_timer_thread();
    return HALV_OK;
}

int halv_rtos_timer_get_info(HALV_RTOS_TIMER timer, uint8_t* active, uint32_t* remaining_ms, uint32_t* period_ms) {
    static const char* const kOperation = "halv_rtos_timer_get_info";
    HALV_RTOS_REQUIRE(timer != nullptr, HALV_ASSERT_THREADING, kOperation);
    TimerLock lock(kOperation);
    uint32_t remaining = timer->remaining_ms;
    // While active, the time left is worked out from the expiry, since remaining_ms is only kept
    // for an inactive timer. An overdue timer reports zero.
    if (timer->active) {
        const int64_t left = ms_until(timer->expires_at, monotonic_now(kOperation));
        remaining = left > 0 ? static_cast<uint32_t>(left) : 0;
    }
    if (active != nullptr) *active = timer->active ? 1 : 0;
    if (remaining_ms != nullptr) *remaining_ms = remaining;
    if (period_ms != nullptr) *period_ms = timer->period_ms;
    return HALV_OK;
}

// Tells whether the expiry plus a grace period has passed. A forced expiry is judged that way by
// one call only, which clears the mark; later calls go by expires_at on the monotonic clock.
int halv_rtos_timer_is_beyond_expiry(HALV_RTOS_TIMER timer, uint32_t grace_seconds, uint32_t* seconds_left) {
    static const char* const kOperation = "halv_rtos_timer_is_beyond_expiry";
    HALV_RTOS_REQUIRE(timer != nullptr, HALV_ASSERT_THREADING, kOperation);
    TimerLock lock(kOperation);
    int64_t left_ns;
    if (timer->forced) {
        // A forced expiry is judged in whole seconds of the boot-time clock,
        // which keeps counting while the machine sleeps.
        timer->forced = false;
        left_ns = (static_cast<int64_t>(timer->forced_expiry_boot_seconds) + grace_seconds - boot_seconds(kOperation)) *
                  1000000000;
    } else {
        // Widened before the multiplication, because a grace of 5000000 seconds is 5000000000 ms
        // and does not fit in 32 bits.
        left_ns = ns_between(monotonic_now(kOperation), add_ms(timer->expires_at, uint64_t{grace_seconds} * 1000));
    }
    const bool beyond = left_ns <= 0;
    // Rounded down: 1.5 s left gives 1, and 0.4 s left gives 0 although the result still says not
    // beyond.
    if (seconds_left != nullptr) *seconds_left = beyond ? 0 : static_cast<uint32_t>(left_ns / 1000000000);
    return beyond ? 1 : 0;
}

int halv_rtos_timer_delete(HALV_RTOS_TIMER timer) {
    static const char* const kOperation = "halv_rtos_timer_delete";
    HALV_RTOS_REQUIRE(timer != nullptr, HALV_ASSERT_THREADING, kOperation);
    {
        // Waits for an expiry function running on the timer thread, which holds this lock. Once
        // the timer is unlinked no later pass can find it, so it can be freed after the lock is
        // released.
        TimerLock lock(kOperation);
        // A handle that is not in the list ends the process before anything is freed.
        HALV_RTOS_REQUIRE(unlink_timer(timer), HALV_ASSERT_THREADING, kOperation);
        ++g_list_generation;
        wake_timer_thread();
    }
    free(timer);
    return HALV_OK;
}

}  // extern "C"
