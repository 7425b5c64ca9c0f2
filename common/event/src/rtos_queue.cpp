// Message queues: a ring of fixed-size slots allocated at creation, so
// putting and getting never allocate. Each change wakes every waiter;
// producers and consumers share one condition and re-test their own state.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halv_rtos.h"
#include "rtos_wait.h"

using namespace halv_event_internal;

// Holds messages by copy in a ring, guarded by one mutex. Put, front put and get are thin wrappers
// that name a change; one shared routine waits until that change is possible, applies it and wakes
// the waiters. A put writes at the write index, while a get reads and a front put steps back at
// the read index, so a message put at the front is the next one taken. The handle must not be used
// during or after delete.
struct halv_rtos_queue {
    char* name;
    uint8_t* buffer;
    uint32_t message_size;
    uint32_t capacity;
    uint32_t read_index;
    uint32_t write_index;
    // Needed beside the indexes, because these are equal both when the ring is empty and when it
    // is full.
    uint32_t count;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

namespace {

enum class Change { kAppend, kPrepend, kRemove };

// Call with the mutex held; the answer is good only until it is released.
bool can_apply(const halv_rtos_queue& queue, Change change) {
    return change == Change::kRemove ? queue.count > 0 : queue.count < queue.capacity;
}

// The cast makes the product size_t, so on 64-bit systems index times message size does not wrap
// at 32 bits.
uint8_t* slot(halv_rtos_queue* queue, uint32_t index) {
    return queue->buffer + static_cast<size_t>(index) * queue->message_size;
}

// The caller must hold the mutex and have seen can_apply return true; nothing here guards against
// overwriting a full ring or reading an empty one.
void apply(halv_rtos_queue* queue, Change change, void* message) {
    switch (change) {
        case Change::kAppend:
            memcpy(slot(queue, queue->write_index), message, queue->message_size);
            // With a capacity of 4, index 3 is followed by 0.
            queue->write_index = queue->write_index + 1 == queue->capacity ? 0 : queue->write_index + 1;
            ++queue->count;
            break;
        case Change::kPrepend:
            // Steps back first, since read_index names the oldest message and the slot before it
            // is free. With a capacity of 4, index 0 becomes 3.
            queue->read_index = queue->read_index == 0 ? queue->capacity - 1 : queue->read_index - 1;
            memcpy(slot(queue, queue->read_index), message, queue->message_size);
            ++queue->count;
            break;
        case Change::kRemove:
            // Here the message is the destination; in the two put cases it is the source.
            memcpy(message, slot(queue, queue->read_index), queue->message_size);
            queue->read_index = queue->read_index + 1 == queue->capacity ? 0 : queue->read_index + 1;
            --queue->count;
            break;
    }
}

// Waits (as the wait value says) until the change is possible, applies it
// and wakes every waiter. A cancelled waiter releases the queue's mutex.
int change_queue(halv_rtos_queue* queue, Change change, void* message, uint32_t wait_ms, const char* operation) {
    HALV_RTOS_REQUIRE(queue != nullptr && message != nullptr, HALV_ASSERT_THREADING, operation);
    struct timespec deadline {};
    const bool limited = wait_ms != HALV_RTOS_NO_WAIT && wait_ms != HALV_RTOS_WAIT_FOREVER;
    // An absolute deadline, so being woken repeatedly without success does not restart the wait.
    if (limited) deadline = monotonic_deadline(wait_ms, operation);
    int result = HALV_OK;
    lock_or_die(&queue->mutex, operation);
    pthread_cleanup_push(unlock_mutex_cleanup, &queue->mutex);
    // Another thread may use up the slot or message before this one gets the mutex back, so the
    // test is repeated after each wake-up.
    while (!can_apply(*queue, change) && wait_ms != HALV_RTOS_NO_WAIT) {
        if (!wait_once(&queue->cond, &queue->mutex, limited ? &deadline : nullptr, operation)) break;
    }
    // Tested again after the loop, so a change that became possible just as the wait expired still
    // succeeds. A no-wait call comes straight here and gets the time-out result if the queue is
    // not ready.
    if (can_apply(*queue, change)) {
        apply(queue, change, message);
        // Sent with the mutex still held; woken threads go on only after the pop below releases
        // it.
        pthread_cond_broadcast(&queue->cond);
    } else {
        result = HALV_ERR_TIMEOUT;
    }
    pthread_cleanup_pop(1);
    return result;
}

// The line comes from the caller, so the assertion points at the allocation that failed and not at
// this helper.
[[noreturn]] void fail_create(const char* text, int result_code, int line) {
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 0, result_code, "%s", text);
    halv_assert(HALV_ASSERT_ALLOCATION, "halv_rtos_queue_create", line);
}

}  // namespace

extern "C" {

int halv_rtos_queue_create(HALV_RTOS_QUEUE* queue, const char* name, uint32_t message_size, uint32_t capacity) {
    static const char* const kOperation = "halv_rtos_queue_create";
    // A zero capacity would leave no slot for the index arithmetic to work on, so it is refused
    // here once for all later calls.
    HALV_RTOS_REQUIRE(queue != nullptr && message_size > 0 && capacity > 0, HALV_ASSERT_THREADING, kOperation);
    auto* created = static_cast<halv_rtos_queue*>(calloc(1, sizeof(halv_rtos_queue)));
    if (created == nullptr) fail_create("halv_rtos_queue_create: Failure allocating queue", HALV_ERR_FAILURE, __LINE__);
    created->name = strdup(name != nullptr ? name : "");
    created->buffer = static_cast<uint8_t*>(calloc(capacity, message_size));
    // One test covers both allocations, so this text is also logged when copying the name failed.
    if (created->buffer == nullptr || created->name == nullptr)
        fail_create("halv_rtos_queue_create: Failure allocating queue->buffer", HALV_ERR_FAILURE, __LINE__);
    created->message_size = message_size;
    created->capacity = capacity;

    int result = pthread_mutex_init(&created->mutex, nullptr);
    if (result != 0) {
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 0, HALV_ERR_FAILURE,
                                "halv_rtos_queue_create: Failure pthread_mutex_init %d", result);
        HALV_RTOS_FATAL(HALV_ASSERT_THREADING, kOperation);
    }
    pthread_condattr_t attr;
    result = pthread_condattr_init(&attr);
    // The wait deadlines are monotonic times, while a condition uses the realtime clock by
    // default; without this they would be compared with the wrong clock.
    if (result == 0) result = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (result == 0) result = pthread_cond_init(&created->cond, &attr);
    pthread_condattr_destroy(&attr);
    // Waiting on a condition that failed to initialise is undefined.
    if (result != 0) {
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_RTOS, 1, result,
                                "halv_rtos_queue_create: error calling pthread_cond_init");
        HALV_RTOS_FATAL(HALV_ASSERT_THREADING, kOperation);
    }
    *queue = created;
    return HALV_OK;
}

int halv_rtos_queue_put(HALV_RTOS_QUEUE queue, const void* message, uint32_t unused, uint32_t wait_ms) {
    (void)unused;
    // The cast only fits the shared signature: appending reads the message and does not write to
    // it.
    return change_queue(queue, Change::kAppend, const_cast<void*>(message), wait_ms, "halv_rtos_queue_put");
}

int halv_rtos_queue_front_put(HALV_RTOS_QUEUE queue, const void* message, uint32_t unused, uint32_t wait_ms) {
    (void)unused;
    return change_queue(queue, Change::kPrepend, const_cast<void*>(message), wait_ms, "halv_rtos_queue_front_put");
}

int halv_rtos_queue_get(HALV_RTOS_QUEUE queue, void* message, uint32_t unused, uint32_t wait_ms, uint32_t* size) {
    (void)unused;
    const int result = change_queue(queue, Change::kRemove, message, wait_ms, "halv_rtos_queue_get");
    // Read without the mutex, which is fine because message_size does not change after creation.
    if (result == HALV_OK && size != nullptr) *size = queue->message_size;
    return result;
}

int halv_rtos_queue_flush(HALV_RTOS_QUEUE queue) {
    static const char* const kOperation = "halv_rtos_queue_flush";
    HALV_RTOS_REQUIRE(queue != nullptr, HALV_ASSERT_THREADING, kOperation);
    lock_or_die(&queue->mutex, kOperation);
    // Resetting the count and both indexes is enough to empty the ring; the old bytes stay in the
    // slots until overwritten.
    queue->count = 0;
    queue->read_index = 0;
    queue->write_index = 0;
    // Producers blocked on a full queue can now go on.
    pthread_cond_broadcast(&queue->cond);
    unlock_or_die(&queue->mutex, kOperation);
    return HALV_OK;
}

// The number is a snapshot: other threads may change the queue as soon as the mutex is released.
int halv_rtos_queue_num_msgs(HALV_RTOS_QUEUE queue, uint32_t* count) {
    static const char* const kOperation = "halv_rtos_queue_num_msgs";
    HALV_RTOS_REQUIRE(queue != nullptr && count != nullptr, HALV_ASSERT_THREADING, kOperation);
    lock_or_die(&queue->mutex, kOperation);
    *count = queue->count;
    unlock_or_die(&queue->mutex, kOperation);
    return HALV_OK;
}

int halv_rtos_queue_delete(HALV_RTOS_QUEUE queue) {
    HALV_RTOS_REQUIRE(queue != nullptr, HALV_ASSERT_THREADING, "halv_rtos_queue_delete");
    pthread_cond_destroy(&queue->cond);
    pthread_mutex_destroy(&queue->mutex);
    free(queue->name);
    free(queue->buffer);
    free(queue);
    return HALV_OK;
}

}  // extern "C"
