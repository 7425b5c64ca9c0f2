// Counting semaphores of the operating-system layer.
#include <cstdlib>

#include "halv_rtos.h"
#include "rtos_wait.h"

using namespace halv_event_internal;

// Counts units under a mutex, with a condition for threads that find none. A get waits as its wait
// value says and takes one unit; a put adds one and signals. The count belongs to whoever holds
// the mutex first, so a woken thread has to look again. Delete frees the record and requires that
// no thread is waiting on it.
struct halv_rtos_sem {
    uint32_t count;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

extern "C" {

int halv_rtos_sem_create(HALV_RTOS_SEM* sem, const char* name, uint32_t initial_count) {
    static const char* const kOperation = "halv_rtos_sem_create";
    (void)name;
    HALV_RTOS_REQUIRE(sem != nullptr, HALV_ASSERT_THREADING, kOperation);
    auto* created = static_cast<halv_rtos_sem*>(malloc(sizeof(halv_rtos_sem)));
    HALV_RTOS_REQUIRE(created != nullptr, HALV_ASSERT_ALLOCATION, kOperation);
    created->count = initial_count;
    init_mutex(&created->mutex, PTHREAD_MUTEX_NORMAL, kOperation);
    init_monotonic_cond(&created->cond, kOperation);
    *sem = created;
    return HALV_OK;
}

// Without a unit, a no-wait take fails (-500) and a limited wait times out (-504).
int halv_rtos_sem_get(HALV_RTOS_SEM sem, uint32_t wait_ms) {
    static const char* const kOperation = "halv_rtos_sem_get";
    HALV_RTOS_REQUIRE(sem != nullptr, HALV_ASSERT_THREADING, kOperation);
    struct timespec deadline {};
    const bool limited = wait_ms != HALV_RTOS_NO_WAIT && wait_ms != HALV_RTOS_WAIT_FOREVER;
    // Computed before locking, so time spent waiting for the mutex counts against the limit too.
    if (limited) deadline = monotonic_deadline(wait_ms, kOperation);
    int result = HALV_OK;
    lock_or_die(&sem->mutex, kOperation);
    // Keeps the mutex from staying locked for good if the thread is cancelled while it waits.
    pthread_cleanup_push(unlock_mutex_cleanup, &sem->mutex);
    // A loop, because a thread that never slept may take the unit between the signal and this
    // thread's return from the wait.
    while (sem->count == 0 && wait_ms != HALV_RTOS_NO_WAIT) {
        if (!wait_once(&sem->cond, &sem->mutex, limited ? &deadline : nullptr, kOperation)) break;
    }
    // The count decides, not the reason the wait ended, so a unit that arrives right at the
    // deadline is still taken.
    if (sem->count > 0)
        --sem->count;
    else
        result = wait_ms == HALV_RTOS_NO_WAIT ? HALV_ERR_FAILURE : HALV_ERR_TIMEOUT;
    pthread_cleanup_pop(1);
    return result;
}

// Every unit wakes a waiter: a unit put while others are still unclaimed
// must not be left without one.
int halv_rtos_sem_put(HALV_RTOS_SEM sem) {
    static const char* const kOperation = "halv_rtos_sem_put";
    HALV_RTOS_REQUIRE(sem != nullptr, HALV_ASSERT_THREADING, kOperation);
    lock_or_die(&sem->mutex, kOperation);
    ++sem->count;
    // One unit can satisfy one waiter, so a signal is enough; with nobody waiting, the raised
    // count keeps the unit for a later get.
    pthread_cond_signal(&sem->cond);
    unlock_or_die(&sem->mutex, kOperation);
    return HALV_OK;
}

int halv_rtos_sem_delete(HALV_RTOS_SEM sem) {
    HALV_RTOS_REQUIRE(sem != nullptr, HALV_ASSERT_THREADING, "halv_rtos_sem_delete");
    pthread_cond_destroy(&sem->cond);
    pthread_mutex_destroy(&sem->mutex);
    free(sem);
    return HALV_OK;
}

}  // extern "C"
