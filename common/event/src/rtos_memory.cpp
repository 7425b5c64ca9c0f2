// Memory calls of the operating-system layer over the system allocator, and
// the interrupt and pre-emption calls, which mean nothing on a desktop.
#include <cstdlib>
#include <cstring>

#include "halv_rtos.h"

namespace {
constexpr uint32_t kReportedHeapRemaining = 1048576;
}

extern "C" {

void* halv_rtos_mem_alloc(size_t size) { return malloc(size); }
void* halv_rtos_mem_calloc(size_t count, size_t size) { return calloc(count, size); }
void* halv_rtos_mem_realloc(void* memory, size_t size) { return realloc(memory, size); }
void halv_rtos_mem_free(void* memory) { free(memory); }
void* halv_rtos_mem_set(void* memory, int value, size_t size) { return memset(memory, value & 0xFF, size); }
void* halv_rtos_mem_cpy(void* destination, const void* source, size_t size) {
    return memcpy(destination, source, size);
}
int halv_rtos_mem_cmp(const void* a, const void* b, size_t size) { return memcmp(a, b, size); }
uint32_t halv_rtos_mem_heap_remaining(void) { return kReportedHeapRemaining; }

int halv_rtos_int_context(void) { return 0; }
uint32_t halv_rtos_int_disable(void) { return 1; }
void halv_rtos_int_enable(uint32_t state) { (void)state; }
int halv_rtos_preempt_disable(void) { return HALV_OK; }
int halv_rtos_preempt_enable(void) { return HALV_OK; }
int halv_rtos_get_os_version(void) { return 0; }

}  // extern "C"
