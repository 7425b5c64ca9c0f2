#include "client/heap_warm_up.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace {

// Only the main thread's heap is the one the sign-in's main work takes, and
// only the main thread starts the sign-in's next thread.
bool on_main_thread()
{
    return gettid() == getpid();
}

std::uintptr_t page_size()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uintptr_t>(size) : 4096;
}

// A block allocated and freed unused may be left out by the optimiser: the
// allocation is what this is for.
void allocate_and_free(std::size_t bytes)
{
    void* volatile block = std::malloc(bytes);
    std::free(block);
}

// The kernel makes the block's pages resident in one pass, far cheaper than
// a fault per page as the block is first written. Nothing is written: older
// kernels, which refuse the request, leave the pages to their first write.
bool make_resident(char* block, std::size_t bytes)
{
    const std::uintptr_t page = page_size();
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    return end > begin && madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
}

// The block, made resident and freed, stays as the top of the calling
// thread's heap. False where it came from a mapping of its own (which goes
// back to the system with its pages) or the kernel refused.
bool warm_own_heap(std::size_t bytes)
{
    const std::size_t mapped_before = mallinfo2().hblkhd;
    char* const block = static_cast<char*>(std::malloc(bytes));
    if (block == nullptr)
        return false;
    const bool resident = mallinfo2().hblkhd == mapped_before && make_resident(block, bytes);
    std::free(block);
    return resident;
}

// The part of a thread's stack the C library leaves resident when the thread
// ends: the top, where the next thread to get the stack starts.
constexpr std::size_t kStackTop = std::size_t(12) << 10;

__attribute__((noinline)) void touch_stack_top()
{
    char area[kStackTop];
    volatile char* const written = area;
    for (std::size_t i = 0; i < kStackTop; i += 512)
        written[i] = 0;
}

}  // namespace

std::size_t warm_heap_top(std::size_t bytes)
{
    if (bytes == 0 || !on_main_thread())
        return 0;
    // glibc serves a block this large from a mapping of its own, and giving
    // that back raises its mapping threshold to the block's size and its trim
    // threshold to twice that (its own adaptive rule, as after any large
    // block a program frees). The same request then comes from the heap;
    // made resident and freed, it stays there as the heap's free top, below
    // the trim threshold. No tunable is set, so glibc goes on adapting as it
    // would. The call costs about a microsecond a page, on the thread that
    // will soon ask for its first pages: a thread of its own would buy
    // little more and outlive the call.
    allocate_and_free(bytes);
    // A block mapped on its own (another allocator, or a tunable that fixed
    // the thresholds) would go back to the system with its pages.
    return warm_own_heap(bytes) ? bytes : 0;
}

std::size_t warm_next_thread(std::size_t heap_bytes)
{
    if (heap_bytes == 0 || !on_main_thread())
        return 0;
    // The heap stays resident only below the trim threshold, which
    // warm_heap_top() raised; a block as large as the mapping threshold
    // would not come from the heap at all.
    bool resident = false;
    try {
        std::thread warm([heap_bytes, &resident] {
            touch_stack_top();
            resident = warm_own_heap(heap_bytes);
        });
        warm.join();
    } catch (const std::system_error&) {
        return 0;  // no thread to spare: the worker starts cold, as before
    }
    return resident ? heap_bytes : 0;
}
