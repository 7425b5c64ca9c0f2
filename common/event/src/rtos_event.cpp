// Event-flag groups: 32 flags; waiters ask for any or all of some bits.
#include <cstdio>
#include <cstdlib>

#include "halv_rtos.h"
#include "rtos_wait.h"

using namespace halv_event_internal;

// Keeps 32 flag bits under a mutex and a condition. A get sleeps until the flags satisfy its
// option, while a set changes the flags and wakes all sleepers, which test again under the mutex.
// Clearing options take the requested bits away before the mutex is released, so a waiter that
// tests later no longer finds them. Delete frees the group, so no thread may still be using it.
struct halv_rtos_event {
    uint32_t flags;
    char name[64];
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

namespace {

// With flags 0101 and requested 0110 the OR options pass on the one shared bit, but the AND
// options fail. A request for no bits fails OR and passes AND.
bool satisfied(uint32_t flags, uint32_t requested, uint32_t option) {
    switch (option) {
        case HALV_RTOS_EVENT_OR:
        case HALV_RTOS_EVENT_OR_CLEAR:
            return (flags & requested) != 0;
        case HALV_RTOS_EVENT_AND:
        case HALV_RTOS_EVENT_AND_CLEAR:
            return (flags & requested) == requested;
        default:
            return false;
    }
}

bool clears(uint32_t option) { return option == HALV_RTOS_EVENT_OR_CLEAR || option == HALV_RTOS_EVENT_AND_CLEAR; }

}  // namespace

extern "C" {

int halv_rtos_event_create(HALV_RTOS_EVENT* group, const char* name) {
    static const char* const kOperation = "halv_rtos_event_create";
    HALV_RTOS_REQUIRE(group != nullptr, HALV_ASSERT_THREADING, kOperation);
    auto* created = static_cast<halv_rtos_event*>(calloc(1, sizeof(halv_rtos_event)));
    HALV_RTOS_REQUIRE(created != nullptr, HALV_ASSERT_ALLOCATION, kOperation);
    snprintf(created->name, sizeof created->name, "%s", name != nullptr ? name : "");
    init_mutex(&created->mutex, PTHREAD_MUTEX_NORMAL, kOperation);
    init_monotonic_cond(&created->cond, kOperation);
    *group = created;
    return HALV_OK;
}

int halv_rtos_event_get(HALV_RTOS_EVENT group, uint32_t requested, uint32_t option, uint32_t* seen, uint32_t wait_ms) {
    static const char* const kOperation = "halv_rtos_event_get";
    HALV_RTOS_REQUIRE(group != nullptr, HALV_ASSERT_THREADING, kOperation);
    struct timespec deadline {};
    const bool limited = wait_ms != HALV_RTOS_NO_WAIT && wait_ms != HALV_RTOS_WAIT_FOREVER;
    // Fixed once before the loop, so wake-ups for other bits do not lengthen the total wait.
    if (limited) deadline = monotonic_deadline(wait_ms, kOperation);
    int result = HALV_OK;
    lock_or_die(&group->mutex, kOperation);
    // A thread cancelled in the condition wait owns the mutex again when its handlers run, so the
    // handler has to unlock it.
    pthread_cleanup_push(unlock_mutex_cleanup, &group->mutex);
    while (!satisfied(group->flags, requested, option) && wait_ms != HALV_RTOS_NO_WAIT) {
        if (!wait_once(&group->cond, &group->mutex, limited ? &deadline : nullptr, kOperation)) break;
    }
    // Stored before any clearing, so the caller sees which bits were set; a timed-out call reports
    // the flags too.
    if (seen != nullptr) *seen = group->flags;
    if (satisfied(group->flags, requested, option)) {
        if (clears(option)) group->flags &= ~requested;
    } else {
        result = HALV_ERR_TIMEOUT;
    }
    // The 1 runs the handler, which is the normal unlock; a return between push and pop would skip
    // it.
    pthread_cleanup_pop(1);
    return result;
}

int halv_rtos_event_set(HALV_RTOS_EVENT group, uint32_t bits, uint32_t option) {
    static const char* const kOperation = "halv_rtos_event_set";
    HALV_RTOS_REQUIRE(group != nullptr, HALV_ASSERT_THREADING, kOperation);
    HALV_RTOS_REQUIRE(option == HALV_RTOS_EVENT_SET_OR || option == HALV_RTOS_EVENT_SET_AND, HALV_ASSERT_THREADING,
                      kOperation);
    lock_or_die(&group->mutex, kOperation);
    // SET_AND keeps only the bits in the mask: flags 0111 with bits 0101 become 0101.
    if (option == HALV_RTOS_EVENT_SET_OR)
        group->flags |= bits;
    else
        group->flags &= bits;
    // Waiters may want different bits, so waking just one could pick a thread that cannot go on.
    pthread_cond_broadcast(&group->cond);
    unlock_or_die(&group->mutex, kOperation);
    return HALV_OK;
}

int halv_rtos_event_delete(HALV_RTOS_EVENT group) {
    HALV_RTOS_REQUIRE(group != nullptr, HALV_ASSERT_THREADING, "halv_rtos_event_delete");
    pthread_cond_destroy(&group->cond);
    pthread_mutex_destroy(&group->mutex);
    free(group);
    return HALV_OK;
}

}  // extern "C"
