#include "client/heap_warm_up.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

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

}  // namespace

std::size_t warm_heap_top(std::size_t bytes)
{
    if (bytes == 0 || gettid() != getpid())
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
    const std::size_t mapped_before = mallinfo2().hblkhd;
    char* const block = static_cast<char*>(std::malloc(bytes));
    if (block == nullptr)
        return 0;
    // A block mapped on its own (another allocator, or a tunable that fixed
    // the thresholds) would go back to the system with its pages.
    const bool resident = mallinfo2().hblkhd == mapped_before && make_resident(block, bytes);
    std::free(block);
    return resident ? bytes : 0;
}
