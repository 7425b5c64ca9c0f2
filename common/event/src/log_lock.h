// The log lock: serialises the formatting and writing of lines and
// re-initialisation. A thread that already holds it (a callback or an
// assertion running inside the line store) passes through instead of
// waiting for itself. While a thread holds it and runs anything that may be
// a cancellation point, that thread cannot be cancelled, so a cancelled
// logger never leaves it held.
#ifndef HALV_EVENT_LOG_LOCK_H
#define HALV_EVENT_LOG_LOCK_H

namespace halv_event_internal {

bool log_lock_held_by_this_thread();

// What initialisation returns when the lock cannot be had: Windows makes its
// lock on first use and reports a failed allocation as no room.
int log_lock_unavailable_result();

class LogLockGuard {
public:
    // When cancellation is held off: from the start, or only from a call to
    // hold_off_cancellation() (for a holder whose usual work has no
    // cancellation point, such as writing one line).
    enum class Cancellation { kHeldOffAtOnce, kHeldOffOnRequest };

    explicit LogLockGuard(Cancellation cancellation = Cancellation::kHeldOffAtOnce);
    ~LogLockGuard();
    LogLockGuard(const LogLockGuard&) = delete;
    LogLockGuard& operator=(const LogLockGuard&) = delete;

    // False when the lock could not be taken.
    bool locked() const { return m_locked; }
    // True when this guard took the lock (false when the thread already held it).
    bool outermost() const { return m_took; }
    // Holds off cancellation until the release; call it before anything that
    // may be a cancellation point (callbacks, stdio, the system log).
    void hold_off_cancellation();
    // Releases early; false when the release failed.
    bool release();

private:
    bool m_locked = false;
    bool m_took = false;
    bool m_cancel_state_saved = false;
    int m_old_cancel_state = 0;
};

}  // namespace halv_event_internal

#endif
