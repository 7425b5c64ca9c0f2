#include "log_lock.h"

#include <windows.h>

#include <new>

#include "halv_event.h"

namespace halv_event_internal {

namespace {

thread_local bool t_holds_log_lock = false;

// Made once, on first use, and kept for the life of the process: a close on
// one thread must never take the lock away from a writer on another.
CRITICAL_SECTION* log_section() {
    static CRITICAL_SECTION* section = [] {
        auto* made = new (std::nothrow) CRITICAL_SECTION;
        if (made != nullptr && !InitializeCriticalSectionAndSpinCount(made, 0)) {
            delete made;
            made = nullptr;
        }
        return made;
    }();
    return section;
}

}  // namespace

bool log_lock_held_by_this_thread() { return t_holds_log_lock; }

int log_lock_unavailable_result() { return HALV_ERR_NO_ROOM; }

// Windows threads are not cancelled at arbitrary points, so there is no
// cancellation state to guard here.
LogLockGuard::LogLockGuard(Cancellation) {
    if (t_holds_log_lock) {
        m_locked = true;
        return;
    }
    CRITICAL_SECTION* section = log_section();
    if (section == nullptr) return;
    EnterCriticalSection(section);
    t_holds_log_lock = true;
    m_locked = true;
    m_took = true;
}

void LogLockGuard::hold_off_cancellation() {}

bool LogLockGuard::release() {
    if (m_took) {
        t_holds_log_lock = false;
        LeaveCriticalSection(log_section());
        m_took = false;
    }
    m_locked = false;
    return true;
}

LogLockGuard::~LogLockGuard() { release(); }

}  // namespace halv_event_internal
