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
        locked_ = true;
        return;
    }
    cancel_state_saved_ = pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_cancel_state_) == 0;
    if (pthread_mutex_lock(&g_log_mutex) != 0) {
        if (cancel_state_saved_) pthread_setcancelstate(old_cancel_state_, nullptr);
        cancel_state_saved_ = false;
        return;
    }
    t_holds_log_lock = true;
    locked_ = true;
    took_ = true;
}

bool LogLockGuard::release() {
    bool ok = true;
    if (took_) {
        t_holds_log_lock = false;
        ok = pthread_mutex_unlock(&g_log_mutex) == 0;
        took_ = false;
    }
    locked_ = false;
    if (cancel_state_saved_) {
        pthread_setcancelstate(old_cancel_state_, nullptr);
        cancel_state_saved_ = false;
    }
    return ok;
}

LogLockGuard::~LogLockGuard() { release(); }

}  // namespace halv_event_internal
