// What every object of the operating-system layer shares: fatal checks of
// system calls, monotonic deadlines, and waits that release the object's
// mutex when the waiting thread is cancelled.
#ifndef HALV_EVENT_RTOS_WAIT_H
#define HALV_EVENT_RTOS_WAIT_H

#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "halv_event.h"
#include "halv_rtos.h"

// Ends the process through halv_assert with the calling operation's name and line.
#define HALV_RTOS_FATAL(code, operation) halv_assert((code), (operation), __LINE__)
#define HALV_RTOS_REQUIRE(condition, code, operation)       \
    do {                                                    \
        if (!(condition)) HALV_RTOS_FATAL(code, operation); \
    } while (0)

namespace halv_event_internal {

// The monotonic time `wait_ms` from now.
struct timespec monotonic_deadline(uint32_t wait_ms, const char* operation);
struct timespec monotonic_now(const char* operation);
int64_t ms_until(const struct timespec& deadline, const struct timespec& now);
struct timespec add_ms(struct timespec at, uint64_t ms);
bool is_before(const struct timespec& a, const struct timespec& b);

// A condition whose timed waits run on the monotonic clock.
void init_monotonic_cond(pthread_cond_t* cond, const char* operation);
void init_mutex(pthread_mutex_t* mutex, int type, const char* operation);
void lock_or_die(pthread_mutex_t* mutex, const char* operation);
void unlock_or_die(pthread_mutex_t* mutex, const char* operation);

// Cleanup handler: releases the mutex a cancelled waiter holds.
void unlock_mutex_cleanup(void* mutex);

// Waits once on `cond` (the caller holds `mutex` and re-tests its
// condition): until woken, or until `deadline` when it is not null. False
// when the deadline has passed.
bool wait_once(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* deadline, const char* operation);

}  // namespace halv_event_internal

#endif
