// The utility mutex wrappers forward to the operating-system layer's mutexes.
#include "halv_rtos.h"

extern "C" {

int halv_util_mutex_init(void) { return HALV_OK; }

int halv_util_mutex_create(HALV_RTOS_MUTEX* mutex) {
    if (mutex == nullptr) return HALV_ERR_INVALID_PARAM;
    return halv_rtos_mutex_create(mutex);
}

int halv_util_mutex_get(HALV_RTOS_MUTEX mutex, uint32_t wait_ms) { return halv_rtos_mutex_get(mutex, wait_ms); }

int halv_util_mutex_put(HALV_RTOS_MUTEX mutex) { return halv_rtos_mutex_put(mutex); }

int halv_util_mutex_delete(HALV_RTOS_MUTEX mutex) { return halv_rtos_mutex_delete(mutex); }

}  // extern "C"
