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

}  // namespace

std::size_t warm_heap_top(std::size_t bytes)
{
    if (bytes == 0 || gettid() != getpid())
        return 0;
    // glibc serves a block this large from a mapping of its own, and giving
    // that back raises its mapping threshold to the block's size and its trim
    // threshold to twice that (its own adaptive rule, as after any large
    // block a program frees). The same request then comes from the heap, and
    // freed it stays there as the heap's free top, below the trim threshold:
    // kept, but not yet resident. No tunable is set, so glibc goes on
    // adapting as it would.
    allocate_and_free(bytes);
    allocate_and_free(bytes);
    const struct mallinfo2 info = mallinfo2();
    if (info.keepcost < bytes / 2)
        return 0;  // no heap top to speak of (another allocator, or a tunable that fixed the thresholds)
    const std::uintptr_t page = page_size();
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(page - 1);
    const std::size_t wanted = info.keepcost < bytes ? info.keepcost : bytes;
    const std::uintptr_t begin = (end - info.keepcost + page - 1) & ~(page - 1);
    const std::uintptr_t stop = begin + wanted < end ? (begin + wanted) & ~(page - 1) : end;
    if (stop <= begin)
        return 0;
    // Writable faults taken by the kernel in one pass, the contents left as
    // they are (the heap's own header at the top's start included).
    if (madvise(reinterpret_cast<void*>(begin), stop - begin, MADV_POPULATE_WRITE) != 0)
        return 0;
    return stop - begin;
}
