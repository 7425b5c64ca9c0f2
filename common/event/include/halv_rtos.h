/* The operating-system layer: threads registered first and started together,
 * mutexes, counting semaphores, event-flag groups, memory calls, message
 * queues, block and byte pools and software timers, over POSIX threads.
 *
 * Waits are in milliseconds: HALV_RTOS_NO_WAIT tries once,
 * HALV_RTOS_WAIT_FOREVER waits without limit, any other value is a limit
 * from the moment of the call, after which the call returns
 * HALV_ERR_TIMEOUT. Limits run on the monotonic clock.
 *
 * Misuse (a NULL object, a call in the wrong state) and failing system calls
 * are fatal: they end the process through halv_assert. Threads may be
 * cancelled while they wait in any call of this layer; the object they
 * waited on stays usable. */
#ifndef HALV_RTOS_H
#define HALV_RTOS_H

#include <pthread.h>

#include "halv_types.h"

HALV_EXTERN_C_BEGIN

#define HALV_RTOS_NO_WAIT 0u
#define HALV_RTOS_WAIT_FOREVER 0xFFFFFFFFu

/* Event-flag get options. */
#define HALV_RTOS_EVENT_OR 0u
#define HALV_RTOS_EVENT_OR_CLEAR 1u
#define HALV_RTOS_EVENT_AND 2u
#define HALV_RTOS_EVENT_AND_CLEAR 3u
/* Event-flag set options. */
#define HALV_RTOS_EVENT_SET_OR 0u
#define HALV_RTOS_EVENT_SET_AND 2u

/* Registered stacks above this size replace the system's default. */
#define HALV_RTOS_DEFAULT_STACK_LIMIT 8192u
#define HALV_RTOS_MEMBP_MAX_POOLS 10u

typedef struct halv_rtos_thread* HALV_RTOS_THREAD;
typedef struct halv_rtos_mutex* HALV_RTOS_MUTEX;
typedef struct halv_rtos_sem* HALV_RTOS_SEM;
typedef struct halv_rtos_event* HALV_RTOS_EVENT;
typedef struct halv_rtos_queue* HALV_RTOS_QUEUE;
typedef struct halv_rtos_block_pool* HALV_RTOS_BLOCK_POOL;
typedef struct halv_rtos_membp* HALV_RTOS_MEMBP;
typedef struct halv_rtos_timer* HALV_RTOS_TIMER;
typedef void* HALV_RTOS_BYTE_POOL;
typedef pthread_t HALV_RTOS_THREAD_ID;

typedef void (*HALV_RTOS_THREAD_ENTRY)(void* arg);
typedef void (*HALV_RTOS_TIMER_EXPIRY)(void* arg);

/* A thread to be started by halv_rtos_open. */
typedef struct sHALV_RTOS_THREAD_PARAMS {
    const char* name;
    uint32_t priority;   /* stored, not used */
    uint32_t stack_size; /* bytes; used when above HALV_RTOS_DEFAULT_STACK_LIMIT */
    HALV_RTOS_THREAD_ENTRY entry;
    void* arg;
    uint32_t time_slice; /* stored, not used */
    uint32_t auto_start; /* stored, not used */
} sHALV_RTOS_THREAD_PARAMS;

/* A software timer; period 0 makes a one-shot timer. */
typedef struct sHALV_RTOS_TIMER_PARAMS {
    const char* name;
    HALV_RTOS_TIMER_EXPIRY expiry;
    void* arg;
    uint32_t initial_delay_ms;
    uint32_t period_ms;
    uint8_t auto_activate;
} sHALV_RTOS_TIMER_PARAMS;

/* Block sizes of a multi-pool allocator, strictly increasing. */
typedef struct sHALV_RTOS_MEMBP_CONFIG {
    const char* name;
    uint8_t num_pools;
    uint32_t block_size[HALV_RTOS_MEMBP_MAX_POOLS];
} sHALV_RTOS_MEMBP_CONFIG;

/* Start-up and threads. */
HALV_EVENT_API int halv_rtos_init(void);
HALV_EVENT_API int halv_rtos_initialized(void);
HALV_EVENT_API int halv_rtos_opened(void);
HALV_EVENT_API int halv_rtos_open(void);
HALV_EVENT_API int halv_rtos_thread_create(HALV_RTOS_THREAD* thread, const sHALV_RTOS_THREAD_PARAMS* params);
HALV_EVENT_API int halv_rtos_thread_sleep(uint32_t milliseconds);
HALV_EVENT_API int halv_rtos_thread_relinquish(void);
HALV_EVENT_API int halv_rtos_thread_terminate(HALV_RTOS_THREAD thread);
HALV_EVENT_API int halv_rtos_thread_delete(HALV_RTOS_THREAD thread);
HALV_EVENT_API HALV_RTOS_THREAD_ID halv_rtos_thread_get_id(void);
HALV_EVENT_API int halv_rtos_thread_get_priority(HALV_RTOS_THREAD thread, uint32_t* priority);
HALV_EVENT_API int halv_rtos_thread_set_priority(HALV_RTOS_THREAD thread, uint32_t priority);
HALV_EVENT_API int halv_rtos_thread_suspend(HALV_RTOS_THREAD thread);
HALV_EVENT_API int halv_rtos_thread_resume(HALV_RTOS_THREAD thread);
HALV_EVENT_API int halv_rtos_thread_context(void);
HALV_EVENT_API int halv_rtos_set_thread_name(const char* name);

/* Mutexes. */
HALV_EVENT_API int halv_rtos_mutex_create(HALV_RTOS_MUTEX* mutex);
HALV_EVENT_API int halv_rtos_recursive_mutex_create(HALV_RTOS_MUTEX* mutex);
HALV_EVENT_API int halv_rtos_mutex_recursive_create(HALV_RTOS_MUTEX* mutex);
HALV_EVENT_API int halv_rtos_mutex_get(HALV_RTOS_MUTEX mutex, uint32_t wait_ms);
HALV_EVENT_API int halv_rtos_mutex_put(HALV_RTOS_MUTEX mutex);
HALV_EVENT_API int halv_rtos_mutex_delete(HALV_RTOS_MUTEX mutex);

/* Counting semaphores. */
HALV_EVENT_API int halv_rtos_sem_create(HALV_RTOS_SEM* sem, const char* name, uint32_t initial_count);
HALV_EVENT_API int halv_rtos_sem_get(HALV_RTOS_SEM sem, uint32_t wait_ms);
HALV_EVENT_API int halv_rtos_sem_put(HALV_RTOS_SEM sem);
HALV_EVENT_API int halv_rtos_sem_delete(HALV_RTOS_SEM sem);

/* Event-flag groups. */
HALV_EVENT_API int halv_rtos_event_create(HALV_RTOS_EVENT* group, const char* name);
HALV_EVENT_API int halv_rtos_event_get(HALV_RTOS_EVENT group, uint32_t requested, uint32_t option, uint32_t* seen,
                                       uint32_t wait_ms);
HALV_EVENT_API int halv_rtos_event_set(HALV_RTOS_EVENT group, uint32_t bits, uint32_t option);
HALV_EVENT_API int halv_rtos_event_delete(HALV_RTOS_EVENT group);

/* Memory. */
HALV_EVENT_API void* halv_rtos_mem_alloc(size_t size);
HALV_EVENT_API void* halv_rtos_mem_calloc(size_t count, size_t size);
HALV_EVENT_API void* halv_rtos_mem_realloc(void* memory, size_t size);
HALV_EVENT_API void halv_rtos_mem_free(void* memory);
HALV_EVENT_API void* halv_rtos_mem_set(void* memory, int value, size_t size);
HALV_EVENT_API void* halv_rtos_mem_cpy(void* destination, const void* source, size_t size);
HALV_EVENT_API int halv_rtos_mem_cmp(const void* a, const void* b, size_t size);
HALV_EVENT_API uint32_t halv_rtos_mem_heap_remaining(void);

/* Calls that mean nothing on a desktop system. */
HALV_EVENT_API int halv_rtos_int_context(void);
HALV_EVENT_API uint32_t halv_rtos_int_disable(void);
HALV_EVENT_API void halv_rtos_int_enable(uint32_t state);
HALV_EVENT_API int halv_rtos_preempt_disable(void);
HALV_EVENT_API int halv_rtos_preempt_enable(void);
HALV_EVENT_API int halv_rtos_get_os_version(void);

/* Message queues of fixed-size messages, copied in and out whole. */
HALV_EVENT_API int halv_rtos_queue_create(HALV_RTOS_QUEUE* queue, const char* name, uint32_t message_size,
                                          uint32_t capacity);
HALV_EVENT_API int halv_rtos_queue_put(HALV_RTOS_QUEUE queue, const void* message, uint32_t unused, uint32_t wait_ms);
HALV_EVENT_API int halv_rtos_queue_front_put(HALV_RTOS_QUEUE queue, const void* message, uint32_t unused,
                                             uint32_t wait_ms);
HALV_EVENT_API int halv_rtos_queue_get(HALV_RTOS_QUEUE queue, void* message, uint32_t unused, uint32_t wait_ms,
                                       uint32_t* size);
HALV_EVENT_API int halv_rtos_queue_flush(HALV_RTOS_QUEUE queue);
HALV_EVENT_API int halv_rtos_queue_num_msgs(HALV_RTOS_QUEUE queue, uint32_t* count);
HALV_EVENT_API int halv_rtos_queue_delete(HALV_RTOS_QUEUE queue);

/* Block pools (blocks of one size, not limited in number). */
HALV_EVENT_API int halv_rtos_block_pool_create(HALV_RTOS_BLOCK_POOL* pool, const char* name, uint32_t block_size);
HALV_EVENT_API int halv_rtos_block_pool_get(HALV_RTOS_BLOCK_POOL pool, void** block);
HALV_EVENT_API int halv_rtos_block_pool_put(HALV_RTOS_BLOCK_POOL pool, void* block);
HALV_EVENT_API int halv_rtos_block_pool_num_left(HALV_RTOS_BLOCK_POOL pool, int32_t* left);
HALV_EVENT_API int halv_rtos_block_pool_delete(HALV_RTOS_BLOCK_POOL pool);

/* The multi-pool allocator: the smallest pool that fits serves a request. */
HALV_EVENT_API int halv_rtos_membp_create(HALV_RTOS_MEMBP* allocator, const sHALV_RTOS_MEMBP_CONFIG* config);
HALV_EVENT_API void* halv_rtos_membp_alloc(HALV_RTOS_MEMBP allocator, uint32_t size);
HALV_EVENT_API void halv_rtos_membp_free(void* memory);

/* Byte pools (plain allocations). */
HALV_EVENT_API int halv_rtos_byte_pool_create(HALV_RTOS_BYTE_POOL* pool);
HALV_EVENT_API int halv_rtos_byte_pool_delete(HALV_RTOS_BYTE_POOL pool);
HALV_EVENT_API int halv_rtos_byte_pool_get(HALV_RTOS_BYTE_POOL pool, void** memory, size_t size);
HALV_EVENT_API int halv_rtos_byte_pool_put(HALV_RTOS_BYTE_POOL pool, void* memory);
HALV_EVENT_API int halv_rtos_byte_pool_num_left(HALV_RTOS_BYTE_POOL pool, int32_t* bytes_left, int32_t* blocks_left);

/* Software timers, served by one timer thread. Expiry functions run on that
 * thread and must be short; the only timer call they may make is
 * halv_rtos_timer_force_expiry. */
HALV_EVENT_API int halv_rtos_timer_create(HALV_RTOS_TIMER* timer, const sHALV_RTOS_TIMER_PARAMS* params);
HALV_EVENT_API int halv_rtos_timer_activate(HALV_RTOS_TIMER timer);
HALV_EVENT_API int halv_rtos_timer_activate_new_time(HALV_RTOS_TIMER timer, uint32_t delay_ms);
HALV_EVENT_API int halv_rtos_timer_deactivate(HALV_RTOS_TIMER timer);
HALV_EVENT_API int halv_rtos_timer_change(HALV_RTOS_TIMER timer, uint32_t initial_delay_ms, uint32_t period_ms);
HALV_EVENT_API int halv_rtos_timer_force_expiry(HALV_RTOS_TIMER timer);
HALV_EVENT_API int halv_rtos_timer_get_info(HALV_RTOS_TIMER timer, uint8_t* active, uint32_t* remaining_ms,
                                            uint32_t* period_ms);
HALV_EVENT_API int halv_rtos_timer_is_beyond_expiry(HALV_RTOS_TIMER timer, uint32_t grace_seconds,
                                                    uint32_t* seconds_left);
HALV_EVENT_API int halv_rtos_timer_delete(HALV_RTOS_TIMER timer);

/* Utility mutex wrappers over the layer's mutexes. */
HALV_EVENT_API int halv_util_mutex_init(void);
HALV_EVENT_API int halv_util_mutex_create(HALV_RTOS_MUTEX* mutex);
HALV_EVENT_API int halv_util_mutex_get(HALV_RTOS_MUTEX mutex, uint32_t wait_ms);
HALV_EVENT_API int halv_util_mutex_put(HALV_RTOS_MUTEX mutex);
HALV_EVENT_API int halv_util_mutex_delete(HALV_RTOS_MUTEX mutex);

HALV_EXTERN_C_END

#endif /* HALV_RTOS_H */
