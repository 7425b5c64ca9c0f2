// Mutexes of the operating-system layer, plain and recursive. A limited
// wait runs on the monotonic clock and ends in a time-out result.
#include <cerrno>
#include <cstdlib>

#include "halv_rtos.h"
#include "rtos_wait.h"

using namespace halv_event_internal;

// Wraps a pthread mutex in a heap record whose address is the handle. The create calls share one
// helper and differ in mutex type and reported name. A get picks try, plain or timed locking from
// its wait value, and one function turns the pthread result into a layer result. Delete frees the
// record, so the mutex must be unlocked and out of use by then.
struct halv_rtos_mutex {
    pthread_mutex_t mutex;
};

namespace {

int create_mutex(HALV_RTOS_MUTEX* out, int type, const char* operation) {
    HALV_RTOS_REQUIRE(out != nullptr, HALV_ASSERT_THREADING, operation);
    auto* mutex = static_cast<halv_rtos_mutex*>(malloc(sizeof(halv_rtos_mutex)));
    HALV_RTOS_REQUIRE(mutex != nullptr, HALV_ASSERT_ALLOCATION, operation);
    init_mutex(&mutex->mutex, type, operation);
    *out = mutex;
    return HALV_OK;
}

// A busy try-lock and an expired timed lock both become the time-out result. Any other non-zero
// code, such as EINVAL, fails the check instead of reaching the caller.
int lock_result(int result, const char* operation) {
    if (result == EBUSY || result == ETIMEDOUT) return HALV_ERR_TIMEOUT;
    HALV_RTOS_REQUIRE(result == 0, HALV_ASSERT_THREADING, operation);
    return HALV_OK;
}

}  // namespace

extern "C" {

int halv_rtos_mutex_create(HALV_RTOS_MUTEX* mutex) {
    return create_mutex(mutex, PTHREAD_MUTEX_NORMAL, "halv_rtos_mutex_create");
}

int halv_rtos_recursive_mutex_create(HALV_RTOS_MUTEX* mutex) {
    return create_mutex(mutex, PTHREAD_MUTEX_RECURSIVE, "halv_rtos_recursive_mutex_create");
}

int halv_rtos_mutex_recursive_create(HALV_RTOS_MUTEX* mutex) {
    return create_mutex(mutex, PTHREAD_MUTEX_RECURSIVE, "halv_rtos_mutex_recursive_create");
}

int halv_rtos_mutex_get(HALV_RTOS_MUTEX mutex, uint32_t wait_ms) {
    static const char* const kOperation = "halv_rtos_mutex_get";
    HALV_RTOS_REQUIRE(mutex != nullptr, HALV_ASSERT_THREADING, kOperation);
    if (wait_ms == HALV_RTOS_NO_WAIT) return lock_result(pthread_mutex_trylock(&mutex->mutex), kOperation);
    // A plain mutex taken again by its owner blocks here for good, while a recursive one counts
    // the extra lock and needs one put for each get.
    if (wait_ms == HALV_RTOS_WAIT_FOREVER) return lock_result(pthread_mutex_lock(&mutex->mutex), kOperation);
    // The deadline is an absolute time on the same clock that the lock call names; the two must
    // stay matched.
    const struct timespec deadline = monotonic_deadline(wait_ms, kOperation);
    return lock_result(pthread_mutex_clocklock(&mutex->mutex, CLOCK_MONOTONIC, &deadline), kOperation);
}

int halv_rtos_mutex_put(HALV_RTOS_MUTEX mutex) {
    HALV_RTOS_REQUIRE(mutex != nullptr, HALV_ASSERT_THREADING, "halv_rtos_mutex_put");
    unlock_or_die(&mutex->mutex, "halv_rtos_mutex_put");
    return HALV_OK;
}

int halv_rtos_mutex_delete(HALV_RTOS_MUTEX mutex) {
    HALV_RTOS_REQUIRE(mutex != nullptr, HALV_ASSERT_THREADING, "halv_rtos_mutex_delete");
    pthread_mutex_destroy(&mutex->mutex);
    free(mutex);
    return HALV_OK;
}

}  // extern "C"
