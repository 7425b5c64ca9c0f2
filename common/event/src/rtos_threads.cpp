// Start-up of the operating-system layer and its threads: threads are
// registered first and all started by halv_rtos_open, in registration order.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halv_event.h"
#include "halv_rtos.h"
#include "halv_time.h"
#include "rtos_wait.h"

using namespace halv_event_internal;

// Keeps a linked list of thread records and moves the layer from initialised to opened, all under
// one lock. The order of calls is init once, then thread creation, which only records the
// parameters, then open once, which starts the listed threads. Calls out of this order end in an
// assertion. After opening, a thread can be cancelled by terminate, which keeps its record, or by
// delete, which also unlinks and frees it.
struct halv_rtos_thread {
    pthread_t thread;
    // Tells whether the pthread_t above holds a real thread; until then it must not be passed to
    // pthread calls.
    bool started;
    char name[64];
    sHALV_RTOS_THREAD_PARAMS params;
    halv_rtos_thread* next;
};

namespace {

constexpr uint32_t kReportedPriority = 15;
constexpr uint32_t kDelayBeforeFatalMs = 100;

// Layer state and the thread list, under one lock.
pthread_mutex_t g_state_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_initialised = false;
bool g_opened = false;
halv_rtos_thread* g_threads = nullptr;

// What a starting thread needs, owned by that thread: its record may be
// deleted before the thread first runs.
struct StartBlock {
    HALV_RTOS_THREAD_ENTRY entry;
    void* arg;
};

// Copies the block and frees it before calling the entry, because an entry that loops for ever or
// is cancelled would never come back to free it.
void* run_thread(void* start) {
    const StartBlock block = *static_cast<StartBlock*>(start);
    free(start);
    block.entry(block.arg);
    return nullptr;
}

// Flushes before asserting, as the assertion does not return.
[[noreturn]] void refuse(const char* text, const char* operation, int line) {
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
    halv_assert(HALV_ASSERT_THREADING, operation, line);
}

// Linux refuses stacks below its minimum or not a whole number of pages.
size_t usable_stack_size(uint32_t requested) {
    const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    size_t size = requested;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
    // Rounds up to whole pages: with 4096-byte pages, 20000 becomes 5 pages, 20480, and 20480
    // stays as it is.
    return (size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
}

// Runs with the state lock held by halv_rtos_open.
void start_thread(halv_rtos_thread* record) {
    static const char* const kOperation = "halv_rtos_open";
    pthread_attr_t attr;
    HALV_RTOS_REQUIRE(pthread_attr_init(&attr) == 0, HALV_ASSERT_THREADING, kOperation);
    // Sizes up to the limit are ignored and leave the thread with the system's default stack.
    if (record->params.stack_size > HALV_RTOS_DEFAULT_STACK_LIMIT)
        HALV_RTOS_REQUIRE(pthread_attr_setstacksize(&attr, usable_stack_size(record->params.stack_size)) == 0,
                          HALV_ASSERT_THREADING, kOperation);
    auto* start = static_cast<StartBlock*>(malloc(sizeof(StartBlock)));
    HALV_RTOS_REQUIRE(start != nullptr, HALV_ASSERT_ALLOCATION, kOperation);
    *start = StartBlock{record->params.entry, record->params.arg};
    // From here the new thread owns the start block and may already have freed it, so it must not
    // be touched again.
    const int result = pthread_create(&record->thread, &attr, run_thread, start);
    pthread_attr_destroy(&attr);
    HALV_RTOS_REQUIRE(result == 0, HALV_ASSERT_THREADING, kOperation);
    record->started = true;
}

// Adds at the end, which is what makes open start threads in registration order. The caller holds
// the state lock.
void append_thread(halv_rtos_thread* record) {
    halv_rtos_thread** tail = &g_threads;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = record;
}

void unlink_thread(halv_rtos_thread* record) {
    // Walks the links rather than the records, so removing the first record needs no special case.
    // A record that is not in the list changes nothing.
    for (halv_rtos_thread** link = &g_threads; *link != nullptr; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            return;
        }
    }
}

}  // namespace

extern "C" {

int halv_rtos_init(void) {
    lock_or_die(&g_state_lock, "halv_rtos_init");
    // Reading and setting the flag under one lock means that of two simultaneous callers exactly
    // one sees false.
    const bool again = g_initialised;
    g_initialised = true;
    unlock_or_die(&g_state_lock, "halv_rtos_init");
    // Called after the unlock, so the state lock is not held while the process reports the error.
    if (again) refuse("halv_rtos_init() can be only called once!", "halv_rtos_init", __LINE__);
    return HALV_OK;
}

int halv_rtos_initialized(void) {
    lock_or_die(&g_state_lock, "halv_rtos_initialized");
    const bool initialised = g_initialised;
    unlock_or_die(&g_state_lock, "halv_rtos_initialized");
    return initialised ? 1 : 0;
}

int halv_rtos_opened(void) {
    lock_or_die(&g_state_lock, "halv_rtos_opened");
    const bool opened = g_opened;
    unlock_or_die(&g_state_lock, "halv_rtos_opened");
    return opened ? 1 : 0;
}

int halv_rtos_thread_create(HALV_RTOS_THREAD* thread, const sHALV_RTOS_THREAD_PARAMS* params) {
    static const char* const kOperation = "halv_rtos_thread_create";
    HALV_RTOS_REQUIRE(thread != nullptr && params != nullptr && params->entry != nullptr, HALV_ASSERT_THREADING,
                      kOperation);
    // Held from the state check to the append, so open cannot run in between and miss the new
    // thread.
    lock_or_die(&g_state_lock, kOperation);
    const bool initialised = g_initialised;
    const bool opened = g_opened;
    // Both refusals below leave for good, so the lock is given up first; on the normal path it
    // stays held.
    if (!initialised || opened) unlock_or_die(&g_state_lock, kOperation);
    if (!initialised) refuse("halv_rtos_init() must be called before creating threads", kOperation, __LINE__);
    if (opened) {
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 0, HALV_ERR_WRONG_STATE,
                                "Halv_rtos_thread_create() can NOT be called after halv_rtos is opened!");
        halv_rtos_thread_sleep(kDelayBeforeFatalMs);
        HALV_RTOS_FATAL(HALV_ASSERT_THREADING, kOperation);
    }

    auto* record = static_cast<halv_rtos_thread*>(calloc(1, sizeof(halv_rtos_thread)));
    // The check on the next line does not return on failure, so the lock has to be released before
    // it.
    if (record == nullptr) unlock_or_die(&g_state_lock, kOperation);
    HALV_RTOS_REQUIRE(record != nullptr, HALV_ASSERT_ALLOCATION, kOperation);
    record->params = *params;
    // Cuts names longer than 63 characters, leaving room for the terminator.
    snprintf(record->name, sizeof record->name, "%s", params->name != nullptr ? params->name : "");
    // Points the copied parameters at the record's own name, so the caller's string may go away
    // after this call.
    record->params.name = record->name;
    append_thread(record);
    unlock_or_die(&g_state_lock, kOperation);
    *thread = record;
    return HALV_OK;
}

int halv_rtos_open(void) {
    static const char* const kOperation = "halv_rtos_open";
    lock_or_die(&g_state_lock, kOperation);
    if (!g_initialised || g_opened) {
        unlock_or_die(&g_state_lock, kOperation);
        refuse("halv_rtos_open() can be only called once after calling halv_rtos_init()!", kOperation, __LINE__);
    }
    // The lock stays held while threads start, so one that asks halv_rtos_opened early waits and
    // then sees 1.
    for (halv_rtos_thread* record = g_threads; record != nullptr; record = record->next) start_thread(record);
    g_opened = true;
    unlock_or_die(&g_state_lock, kOperation);
    return HALV_OK;
}

int halv_rtos_thread_sleep(uint32_t milliseconds) {
    halv_sleep(milliseconds);
    return HALV_OK;
}

int halv_rtos_thread_relinquish(void) {
    sched_yield();
    return HALV_OK;
}

// Only requests cancellation: the thread ends at its next cancellation point, perhaps after this
// call returns. Before open this does nothing, and the thread will still be started.
int halv_rtos_thread_terminate(HALV_RTOS_THREAD thread) {
    HALV_RTOS_REQUIRE(thread != nullptr, HALV_ASSERT_THREADING, "halv_rtos_thread_terminate");
    lock_or_die(&g_state_lock, "halv_rtos_thread_terminate");
    if (thread->started) pthread_cancel(thread->thread);
    unlock_or_die(&g_state_lock, "halv_rtos_thread_terminate");
    return HALV_OK;
}

// Nobody joins a deleted thread, so it is detached and its record freed at once.
int halv_rtos_thread_delete(HALV_RTOS_THREAD thread) {
    HALV_RTOS_REQUIRE(thread != nullptr, HALV_ASSERT_THREADING, "halv_rtos_thread_delete");
    lock_or_die(&g_state_lock, "halv_rtos_thread_delete");
    // Taken off the list before it is freed, so open cannot walk into a dead record. A thread
    // deleted before open is therefore never started.
    unlink_thread(thread);
    unlock_or_die(&g_state_lock, "halv_rtos_thread_delete");
    if (thread->started) {
        // Cancel comes before detach, because the ID of a detached thread may stop being valid as
        // soon as that thread ends.
        pthread_cancel(thread->thread);
        pthread_detach(thread->thread);
    }
    free(thread);
    return HALV_OK;
}

HALV_RTOS_THREAD_ID halv_rtos_thread_get_id(void) { return pthread_self(); }

// Reports the same constant for each thread; a value given to set_priority is dropped and does not
// show up here.
int halv_rtos_thread_get_priority(HALV_RTOS_THREAD thread, uint32_t* priority) {
    (void)thread;
    if (priority != nullptr) *priority = kReportedPriority;
    return HALV_OK;
}

int halv_rtos_thread_set_priority(HALV_RTOS_THREAD thread, uint32_t priority) {
    (void)thread;
    (void)priority;
    return HALV_OK;
}

// Does not stop the thread: it logs and returns the busy result, so callers must not count on the
// thread being paused.
int halv_rtos_thread_suspend(HALV_RTOS_THREAD thread) {
    (void)thread;
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 0, HALV_ERR_BUSY, "halv_rtos_thread_suspend() not implemented!");
    return HALV_ERR_BUSY;
}

int halv_rtos_thread_resume(HALV_RTOS_THREAD thread) {
    (void)thread;
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 0, HALV_ERR_BUSY, "halv_rtos_thread_resume() not implemented!");
    return HALV_ERR_BUSY;
}

int halv_rtos_thread_context(void) { return 1; }

// Accepts the name and drops it, so the system's name for the thread does not change.
int halv_rtos_set_thread_name(const char* name) {
    (void)name;
    return HALV_OK;
}

}  // extern "C"
