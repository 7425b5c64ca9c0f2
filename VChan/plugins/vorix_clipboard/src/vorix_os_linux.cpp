// The operating-system layer over POSIX threads and named semaphores. Timed
// waits run on the monotonic clock, so that a change of the wall clock does
// not stretch or cut them; only the tick-count getters report wall time.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/time.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>
#include <type_traits>

#include "vorix_os.h"

// pthread_create and pthread_join take the handle without a cast, which only works while the two
// types are the same.
static_assert(std::is_same<vorix_os_thread, pthread_t>::value, "a thread handle is a pthread_t");

namespace {

constexpr mode_t kEventMode = 0644;

// The handle holds the semaphore's pointer itself. Callers check event_usable first, as this reads
// through the event.
sem_t *as_semaphore(vorix_os_event *event) { return static_cast<sem_t *>(*event); }

// Exclusive creation, so that a name left over from an earlier run (whose
// count may be anything) is replaced rather than reused.
sem_t *create_semaphore(const char *name) {
    // The count starts at 0, so the first wait blocks until the event is set.
    sem_t *semaphore = sem_open(name, O_CREAT | O_EXCL, kEventMode, 0);
    if (semaphore != SEM_FAILED) return semaphore;
    // Only a name that already exists is worth a second try; any other error would come back.
    if (errno != EEXIST) return nullptr;
    // Removes the name only. A process that still has the old semaphore open keeps using it and is
    // not connected to the new one.
    sem_unlink(name);
    semaphore = sem_open(name, O_CREAT, kEventMode, 0);
    return semaphore == SEM_FAILED ? nullptr : semaphore;
}

// Built from the address of the event variable, not from its content, so the same variable gives
// the same name again in vorix_os_event_destroy.
void name_from_address(vorix_os_event *event, char (&name)[128]) {
    std::snprintf(name, sizeof name, "%p", static_cast<void *>(event));
}

// Turns a timeout into an absolute time. At 10 s and 700000000 ns, 1500 ms gives 11 s and
// 1200000000 ns, which the carry makes 12 s and 200000000 ns. One carry is enough, as both parts
// are below a second.
timespec monotonic_deadline(uint32_t timeout_ms) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

int32_t take_without_limit(sem_t *semaphore) {
    // A signal handler may interrupt the wait without a post; that is no failure, so the wait
    // starts again.
    while (sem_wait(semaphore) != 0)
        if (errno != EINTR) return VORIX_OS_FAILURE;
    return VORIX_OS_OK;
}

// Since the deadline is absolute, a wait resumed after a signal does not grow longer. Running out
// of time and a real error both come back as failure.
int32_t take_before(sem_t *semaphore, const timespec &deadline) {
    while (sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline) != 0)
        if (errno != EINTR) return VORIX_OS_FAILURE;
    return VORIX_OS_OK;
}

bool event_usable(vorix_os_event *event) { return event != nullptr && *event != nullptr; }

pthread_mutex_t *as_mutex(vorix_os_mutex *mutex) { return static_cast<pthread_mutex_t *>(*mutex); }

uint64_t wall_clock_us() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_usec);
}

}  // namespace

extern "C" {

// The entry is passed to pthread_create as it is, so its signature must be that of a POSIX thread
// function.
int32_t vorix_os_thread_create(vorix_os_thread *thread, vorix_os_thread_entry entry, void *argument) {
    if (thread == nullptr || entry == nullptr) return VORIX_OS_FAILURE;
    return pthread_create(thread, nullptr, entry, argument) == 0 ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

// The timeout is not used: the join blocks until the thread has ended. It also releases the
// thread, so the handle must not be used again.
int32_t vorix_os_thread_exit_wait(vorix_os_thread thread, uint32_t) {
    return pthread_join(thread, nullptr) == 0 ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

// Only asks the thread to end, which by default happens when it next reaches a cancellation point.
// Success means that the request was made, not that the thread is gone.
int32_t vorix_os_thread_destroy(vorix_os_thread thread) {
    return pthread_cancel(thread) == 0 ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

// Nothing is left to close, because the join in vorix_os_thread_exit_wait already released the
// thread.
int32_t vorix_os_thread_close(vorix_os_thread) { return VORIX_OS_OK; }

int32_t vorix_os_event_create(vorix_os_event *event) {
    if (event == nullptr) return VORIX_OS_FAILURE;
    char name[128];
    name_from_address(event, name);
    *event = create_semaphore(name);
    // The name only serves to make the semaphore, which the handle keeps:
    // unlinked at once, it cannot outlive a process that ends without
    // destroying its events (killed, or quit with the plug-in loaded).
    if (*event != nullptr) sem_unlink(name);
    return *event != nullptr ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

// The name stays after creation, unlike in vorix_os_event_create, so that it can be opened by
// others. An existing semaphore of that name is replaced, not joined.
int32_t vorix_os_namedevent_create(vorix_os_event *event, const char *name) {
    if (event == nullptr || name == nullptr) return VORIX_OS_FAILURE;
    *event = create_semaphore(name);
    return *event != nullptr ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

int32_t vorix_os_event_wait(vorix_os_event *event, uint32_t timeout_ms) {
    if (!event_usable(event)) return VORIX_OS_FAILURE;
    // Singled out before a deadline is computed, since the constant is a marker and not a number
    // of milliseconds.
    if (timeout_ms == VORIX_OS_INFINITE) return take_without_limit(as_semaphore(event));
    // With a timeout of 0 the deadline is now: a pending set is still taken, otherwise the call
    // fails at once.
    return take_before(as_semaphore(event), monotonic_deadline(timeout_ms));
}

int32_t vorix_os_multipleevent_wait(vorix_os_event *const *events, uint32_t count, uint32_t timeout_ms,
                                    uint32_t *index) {
    if (events == nullptr || index == nullptr) return VORIX_OS_FAILURE;
    // All events are checked before the first is tried, so a bad one cannot cost another its set.
    for (uint32_t i = 0; i < count; ++i)
        if (!event_usable(events[i])) return VORIX_OS_FAILURE;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Each round starts at index 0, so the lowest set event wins. Only that one is taken; the
        // others keep their counts.
        for (uint32_t i = 0; i < count; ++i) {
            if (sem_trywait(as_semaphore(events[i])) == 0) {
                *index = i;
                return VORIX_OS_OK;
            }
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // Tested after a full round, so that even a timeout of 0 tries each event once. The cast
        // drops fractions, so 9.9 ms do not yet reach a timeout of 10.
        if (timeout_ms != VORIX_OS_INFINITE &&
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() >= timeout_ms) {
            *index = VORIX_OS_WAIT_TIMEOUT_INDEX;
            return VORIX_OS_FAILURE;
        }
        // Semaphores cannot be waited on together; a short sleep keeps the
        // poll from spinning.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// Each set adds one to the count, so three sets let three waits through.
int32_t vorix_os_event_set(vorix_os_event *event) {
    if (!event_usable(event)) return VORIX_OS_FAILURE;
    return sem_post(as_semaphore(event)) == 0 ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

int32_t vorix_os_event_destroy(vorix_os_event *event) {
    if (!event_usable(event)) return VORIX_OS_FAILURE;
    const int closed = sem_close(as_semaphore(event));
    char name[128];
    name_from_address(event, name);
    // For events from vorix_os_event_create the name is normally gone already, so this result is
    // ignored and only the close decides what is returned.
    sem_unlink(name);
    *event = nullptr;
    return closed == 0 ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

// The mutex lives on the heap and the handle holds its address. It has default attributes and is
// not recursive: a thread must not get it again before putting it back.
int32_t vorix_os_mutex_create(vorix_os_mutex *mutex) {
    if (mutex == nullptr) return VORIX_OS_FAILURE;
    auto *created = new (std::nothrow) pthread_mutex_t;
    if (created == nullptr) return VORIX_OS_FAILURE;
    // The handle is written only after this succeeds, so a failure leaves the caller's variable as
    // it was.
    if (pthread_mutex_init(created, nullptr) != 0) {
        delete created;
        return VORIX_OS_FAILURE;
    }
    *mutex = created;
    return VORIX_OS_OK;
}

// The memory is freed and the handle cleared whatever the destroy call reports, so no thread may
// still hold the mutex or wait for it.
int32_t vorix_os_mutex_destroy(vorix_os_mutex *mutex) {
    if (mutex == nullptr || *mutex == nullptr) return VORIX_OS_FAILURE;
    const int result = pthread_mutex_destroy(as_mutex(mutex));
    delete as_mutex(mutex);
    *mutex = nullptr;
    return result == 0 ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

int32_t vorix_os_mutex_get(vorix_os_mutex *mutex) {
    if (mutex == nullptr || *mutex == nullptr) return VORIX_OS_FAILURE;
    return pthread_mutex_lock(as_mutex(mutex)) == 0 ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

// To be called by the thread that got the mutex.
int32_t vorix_os_mutex_put(vorix_os_mutex *mutex) {
    if (mutex == nullptr || *mutex == nullptr) return VORIX_OS_FAILURE;
    return pthread_mutex_unlock(as_mutex(mutex)) == 0 ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

// Cut to 32 bits, the milliseconds wrap about every 49.7 days, so only unsigned differences of two
// readings make sense.
uint32_t vorix_os_get_tick_count(void) { return static_cast<uint32_t>(wall_clock_us() / 1000u); }

uint64_t vorix_os_get_tick_count_us(void) { return wall_clock_us(); }

int32_t vorix_os_sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return VORIX_OS_OK;
}

// Returns the measured time in microseconds, usually a little more than asked for. As it is taken
// from the wall clock, a clock change during the sleep shows up in it.
uint64_t vorix_os_sleep_ex(uint32_t ms) {
    const uint64_t before = wall_clock_us();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return wall_clock_us() - before;
}

}  // extern "C"
