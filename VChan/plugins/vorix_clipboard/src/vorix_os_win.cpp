// The operating-system layer over Win32 threads, auto-reset events and a
// mutex. Unlike the POSIX build's counting semaphores, sets made before a
// wait collapse into one: the plug-in's threads re-check their state after
// every wake, so one wake per burst is enough.
#include <windows.h>


#include "vorix_os.h"

// Handles are turned into thread variables and back by reinterpret_cast, which loses nothing only
// while both have the same size.
static_assert(sizeof(vorix_os_thread) == sizeof(HANDLE), "a thread variable holds a thread handle");

namespace {

// Carries entry and argument through the single parameter CreateThread offers. It is on the heap
// because the creating call may return before the new thread reads it.
struct ThreadStart {
    vorix_os_thread_entry entry;
    void *argument;
};

// Copies the record and frees it before calling the entry, so it does not leak if the thread is
// terminated while the entry runs. The entry's own result is dropped.
DWORD WINAPI run_thread(LPVOID parameter) {
    ThreadStart start = *static_cast<ThreadStart *>(parameter);
    delete static_cast<ThreadStart *>(parameter);
    start.entry(start.argument);
    return 0;
}

HANDLE as_handle(vorix_os_thread thread) { return reinterpret_cast<HANDLE>(thread); }

// Serves events and mutexes alike, as both are kept as untyped handles.
bool usable(void *const *handle) { return handle != nullptr && *handle != nullptr; }

int32_t result_of(BOOL succeeded) { return succeeded ? VORIX_OS_OK : VORIX_OS_FAILURE; }

// The system time counts 100 ns steps from 1601 in two 32-bit halves. The start of 1970 is
// 116444736000000000 steps; divided by 10 that is 11644473600000000 microseconds, and the
// subtraction gives 0.
uint64_t wall_clock_us() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const uint64_t hundreds_of_ns = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // From 1601 to 1970, so that the figures match the POSIX build's.
    return hundreds_of_ns / 10u - 11644473600000000ull;
}

}  // namespace

extern "C" {

int32_t vorix_os_thread_create(vorix_os_thread *thread, vorix_os_thread_entry entry, void *argument) {
    if (thread == nullptr || entry == nullptr) return VORIX_OS_FAILURE;
    // Once the thread is created the record belongs to run_thread; only on failure is it deleted
    // here.
    auto *start = new ThreadStart{entry, argument};
    HANDLE created = CreateThread(nullptr, 0, run_thread, start, 0, nullptr);
    if (created == nullptr) {
        delete start;
        return VORIX_OS_FAILURE;
    }
    *thread = reinterpret_cast<vorix_os_thread>(created);
    return VORIX_OS_OK;
}

// Returns failure when the time runs out while the thread is still running. The handle stays open
// either way, so the wait can be repeated and vorix_os_thread_close is still needed.
int32_t vorix_os_thread_exit_wait(vorix_os_thread thread, uint32_t timeout_ms) {
    if (thread == 0) return VORIX_OS_FAILURE;
    return WaitForSingleObject(as_handle(thread), timeout_ms) == WAIT_OBJECT_0 ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

// Stops the thread wherever it is, without any cleanup of its own. A mutex it held becomes
// abandoned, a case vorix_os_mutex_get accepts.
int32_t vorix_os_thread_destroy(vorix_os_thread thread) {
    if (thread == 0) return VORIX_OS_FAILURE;
    return result_of(TerminateThread(as_handle(thread), 1));
}

// Gives up the handle without ending the thread. It belongs after the wait, which needs the
// handle.
int32_t vorix_os_thread_close(vorix_os_thread thread) {
    if (thread == 0) return VORIX_OS_FAILURE;
    return result_of(CloseHandle(as_handle(thread)));
}

int32_t vorix_os_event_create(vorix_os_event *event) {
    // The two FALSE arguments below make the event reset itself after releasing one waiter, and
    // start it unset.
    if (event == nullptr) return VORIX_OS_FAILURE;
    *event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return *event != nullptr ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

// Windows has no named form; the POSIX build's callers outside the plug-in
// are its only users.
int32_t vorix_os_namedevent_create(vorix_os_event *, const char *) { return VORIX_OS_FAILURE; }

// A successful wait also resets the event, so one set releases one waiter.
int32_t vorix_os_event_wait(vorix_os_event *event, uint32_t timeout_ms) {
    if (!usable(event)) return VORIX_OS_FAILURE;
    return WaitForSingleObject(*event, timeout_ms) == WAIT_OBJECT_0 ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

int32_t vorix_os_multipleevent_wait(vorix_os_event *const *events, uint32_t count, uint32_t timeout_ms,
                                    uint32_t *index) {
    // Win32 takes neither an empty list nor more than MAXIMUM_WAIT_OBJECTS handles, and the array
    // below has just that room.
    if (events == nullptr || index == nullptr || count == 0 || count > MAXIMUM_WAIT_OBJECTS)
        return VORIX_OS_FAILURE;
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    // The caller passes pointers to its event variables, while Win32 wants the handles themselves
    // side by side.
    for (uint32_t i = 0; i < count; ++i) {
        if (!usable(events[i])) return VORIX_OS_FAILURE;
        handles[i] = *events[i];
    }
    // With several signalled, the lowest index is reported and taken, as in the POSIX build.
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeout_ms);
    // With 3 events the results 0 to 2 name the one taken. A timeout (258) or a failed wait lies
    // above any allowed count, so both end in the failure below.
    if (result < WAIT_OBJECT_0 + count) {
        *index = result - WAIT_OBJECT_0;
        return VORIX_OS_OK;
    }
    *index = VORIX_OS_WAIT_TIMEOUT_INDEX;
    return VORIX_OS_FAILURE;
}

// Setting an event that is already set changes nothing: two sets before a wait give one wake.
int32_t vorix_os_event_set(vorix_os_event *event) {
    if (!usable(event)) return VORIX_OS_FAILURE;
    return result_of(SetEvent(*event));
}

int32_t vorix_os_event_destroy(vorix_os_event *event) {
    if (!usable(event)) return VORIX_OS_FAILURE;
    // The handle is cleared even if closing fails, so later calls on this variable are turned away
    // by usable.
    const BOOL closed = CloseHandle(*event);
    *event = nullptr;
    return result_of(closed);
}

int32_t vorix_os_mutex_create(vorix_os_mutex *mutex) {
    if (mutex == nullptr) return VORIX_OS_FAILURE;
    *mutex = CreateMutexW(nullptr, FALSE, nullptr);
    return *mutex != nullptr ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

// Closes this handle only; a thread still using the mutex through the same variable would find it
// cleared, so its users have to be done first.
int32_t vorix_os_mutex_destroy(vorix_os_mutex *mutex) {
    if (!usable(mutex)) return VORIX_OS_FAILURE;
    const BOOL closed = CloseHandle(*mutex);
    *mutex = nullptr;
    return result_of(closed);
}

// The owning thread may get a Win32 mutex again without blocking, but must then put it back as
// many times.
int32_t vorix_os_mutex_get(vorix_os_mutex *mutex) {
    if (!usable(mutex)) return VORIX_OS_FAILURE;
    const DWORD result = WaitForSingleObject(*mutex, INFINITE);
    // An abandoned mutex, whose owner ended without releasing it, is now owned by the caller, so
    // it counts as success. Reporting failure would leave it held by a caller who does not know
    // it.
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED ? VORIX_OS_OK : VORIX_OS_FAILURE;
}

// Fails when the calling thread does not own the mutex.
int32_t vorix_os_mutex_put(vorix_os_mutex *mutex) {
    if (!usable(mutex)) return VORIX_OS_FAILURE;
    return result_of(ReleaseMutex(*mutex));
}

// The cut to 32 bits makes the value wrap about every 49.7 days, so compare two readings by
// unsigned difference.
uint32_t vorix_os_get_tick_count(void) { return static_cast<uint32_t>(wall_clock_us() / 1000u); }

uint64_t vorix_os_get_tick_count_us(void) { return wall_clock_us(); }

int32_t vorix_os_sleep(uint32_t ms) {
    Sleep(ms);
    return VORIX_OS_OK;
}

// Measured by the wall clock, in microseconds though the argument is in milliseconds; the result
// includes any oversleep.
uint64_t vorix_os_sleep_ex(uint32_t ms) {
    const uint64_t before = wall_clock_us();
    Sleep(ms);
    return wall_clock_us() - before;
}

}  // extern "C"
