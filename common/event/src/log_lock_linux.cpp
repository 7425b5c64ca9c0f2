#include "log_lock.h"

#include <pthread.h>

#include <atomic>

#include "halv_event.h"

namespace halv_event_internal {

namespace {
pthread_mutex_t g_log_mutex = PTHREAD_MUTEX_INITIALIZER;
// The thread holding the lock, or none (zero: no thread has that id here).
// Only the holder stores its own id and clears it again, so a thread reads
// its own id back exactly while it holds the lock. One word rather than a
// thread-local flag: a thread-local in a shared library costs a look-up call
// on every line.
std::atomic<pthread_t> g_holder{};
}  // namespace

bool log_lock_held_by_this_thread() {
    return pthread_equal(g_holder.load(std::memory_order_relaxed), pthread_self()) != 0;
}

int log_lock_unavailable_result() { return HALV_ERR_FAILURE; }

LogLockGuard::LogLockGuard(Cancellation cancellation) {
    if (log_lock_held_by_this_thread()) {
        m_locked = true;
        return;
    }
    // Taking the mutex is no cancellation point, so holding off afterwards
    // leaves no gap in which a cancelled holder could end.
    if (pthread_mutex_lock(&g_log_mutex) != 0) return;
    g_holder.store(pthread_self(), std::memory_order_relaxed);
    m_locked = true;
    m_took = true;
    if (cancellation == Cancellation::kHeldOffAtOnce) hold_off_cancellation();
}

void LogLockGuard::hold_off_cancellation() {
    if (m_took && !m_cancel_state_saved)
        m_cancel_state_saved = pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_old_cancel_state) == 0;
}

bool LogLockGuard::release() {
    bool ok = true;
    if (m_took) {
        g_holder.store(pthread_t{}, std::memory_order_relaxed);
        ok = pthread_mutex_unlock(&g_log_mutex) == 0;
        m_took = false;
    }
    m_locked = false;
    if (m_cancel_state_saved) {
        pthread_setcancelstate(m_old_cancel_state, nullptr);
        m_cancel_state_saved = false;
    }
    return ok;
}

LogLockGuard::~LogLockGuard() { release(); }

}  // namespace halv_event_internal
