#include "log_lock.h"

#include <pthread.h>

#include "halv_event.h"

namespace halv_event_internal {

namespace {
pthread_mutex_t g_log_mutex = PTHREAD_MUTEX_INITIALIZER;
thread_local bool t_holds_log_lock = false;
}  // namespace

bool log_lock_held_by_this_thread() { return t_holds_log_lock; }

int log_lock_unavailable_result() { return HALV_ERR_FAILURE; }

LogLockGuard::LogLockGuard() {
    if (t_holds_log_lock) {
        m_locked = true;
        return;
    }
    m_cancel_state_saved = pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_old_cancel_state) == 0;
    if (pthread_mutex_lock(&g_log_mutex) != 0) {
        if (m_cancel_state_saved) pthread_setcancelstate(m_old_cancel_state, nullptr);
        m_cancel_state_saved = false;
        return;
    }
    t_holds_log_lock = true;
    m_locked = true;
    m_took = true;
}

bool LogLockGuard::release() {
    bool ok = true;
    if (m_took) {
        t_holds_log_lock = false;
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
