// Allocation counting through the sanitizer allocator's hooks when the
// tests run under AddressSanitizer, and through interposed malloc
// otherwise. Only the thread that holds a counter is counted.
#include "allocation_counter.h"

#include <cstddef>
#include <cstdlib>

namespace {
thread_local bool t_counting = false;
thread_local long t_count = 0;

void note_allocation() {
    if (t_counting) ++t_count;
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook interface (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
void on_malloc(const volatile void*, size_t) { note_allocation(); }
void on_free(const volatile void*) {}
const bool g_hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
}  // namespace
#else
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);

void* malloc(size_t size) {
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    note_allocation();
    return __libc_realloc(pointer, size);
}
}
#endif

namespace halv_event_test {

AllocationCounter::AllocationCounter() {
    t_count = 0;
    t_counting = true;
}

AllocationCounter::~AllocationCounter() { t_counting = false; }

long AllocationCounter::count() const { return t_count; }

}  // namespace halv_event_test
