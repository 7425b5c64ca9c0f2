/* The plug-in's operating-system layer: threads, counting events and a mutex.
 * Results are 0 for success and -500 for failure; a null handle pointer is a
 * failure. */
#ifndef VORIX_OS_H
#define VORIX_OS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
/* The Windows library exports only what its .def file lists; the layer is internal there. */
#define VORIX_OS_EXPORT
#else
#define VORIX_OS_EXPORT __attribute__((visibility("default")))
#endif
#define VORIX_OS_OK 0
#define VORIX_OS_FAILURE (-500)
#define VORIX_OS_INFINITE 0xFFFFFFFFu
/* The index a multiple wait reports when nothing was taken in time. */
#define VORIX_OS_WAIT_TIMEOUT_INDEX 60u

#ifdef _WIN32
/* A thread handle, which is pointer-sized (an unsigned long is not on 64-bit Windows). */
typedef uintptr_t vorix_os_thread;
#else
typedef unsigned long vorix_os_thread;
#endif
typedef void *(*vorix_os_thread_entry)(void *argument);
/* An event variable holds a semaphore handle (Windows: an auto-reset event
 * handle, so sets before a wait collapse into one); the functions take its address. */
typedef void *vorix_os_event;
typedef void *vorix_os_mutex;

VORIX_OS_EXPORT int32_t vorix_os_thread_create(vorix_os_thread *thread, vorix_os_thread_entry entry,
                                               void *argument);
VORIX_OS_EXPORT int32_t vorix_os_thread_exit_wait(vorix_os_thread thread, uint32_t timeout_ms);
VORIX_OS_EXPORT int32_t vorix_os_thread_destroy(vorix_os_thread thread);
VORIX_OS_EXPORT int32_t vorix_os_thread_close(vorix_os_thread thread);

VORIX_OS_EXPORT int32_t vorix_os_event_create(vorix_os_event *event);
VORIX_OS_EXPORT int32_t vorix_os_namedevent_create(vorix_os_event *event, const char *name);
VORIX_OS_EXPORT int32_t vorix_os_event_wait(vorix_os_event *event, uint32_t timeout_ms);
/* Takes the first of the events (in array order) that is set; *index is its position. */
VORIX_OS_EXPORT int32_t vorix_os_multipleevent_wait(vorix_os_event *const *events, uint32_t count,
                                                    uint32_t timeout_ms, uint32_t *index);
VORIX_OS_EXPORT int32_t vorix_os_event_set(vorix_os_event *event);
VORIX_OS_EXPORT int32_t vorix_os_event_destroy(vorix_os_event *event);

VORIX_OS_EXPORT int32_t vorix_os_mutex_create(vorix_os_mutex *mutex);
VORIX_OS_EXPORT int32_t vorix_os_mutex_destroy(vorix_os_mutex *mutex);
VORIX_OS_EXPORT int32_t vorix_os_mutex_get(vorix_os_mutex *mutex);
VORIX_OS_EXPORT int32_t vorix_os_mutex_put(vorix_os_mutex *mutex);

/* Wall-clock milliseconds cut to 32 bits, and wall-clock microseconds. */
VORIX_OS_EXPORT uint32_t vorix_os_get_tick_count(void);
VORIX_OS_EXPORT uint64_t vorix_os_get_tick_count_us(void);
VORIX_OS_EXPORT int32_t vorix_os_sleep(uint32_t ms);
/* Returns the wall-clock microseconds that actually passed. */
VORIX_OS_EXPORT uint64_t vorix_os_sleep_ex(uint32_t ms);

#ifdef __cplusplus
}
#endif

#endif
