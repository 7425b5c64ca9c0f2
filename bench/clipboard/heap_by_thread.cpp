/*
 * Measures, for each thread, the highest resident total of the large heap blocks it allocated.
 * Allocations and releases reach note_allocation and note_release through sanitizer hooks or
 * through replacements of the malloc family, depending on the build. They keep living blocks in an
 * open-addressed table and log their lives as numbered events, with g_lock guarding the shared
 * tables. start() begins a measurement, and since_start() replays the logged lives to find the
 * peaks.
 */
#include "heap_by_thread.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace {

constexpr size_t kBlocks = 1u << 13;
constexpr size_t kThreads = 128;
// Entries are not reused until the next start(). Once they run out, further blocks are still
// tracked by address but add nothing to a peak.
constexpr size_t kLives = 1u << 14;
constexpr size_t kPage = 4096;

struct Block {
    const volatile void *address = nullptr;
    size_t size = 0;
    size_t thread_slot = 0;
    size_t life = kLives;  // its entry in g_lives; kLives for a block from before start()
};

// A fresh block's life: from its allocation to its release, in the order of
// events, and the pages of it that were resident when it went.
struct Life {
    size_t thread_slot = 0;
    // Event numbers, not clock times. UINT64_MAX marks a block still alive, so it compares as
    // ending after every event.
    uint64_t from = 0, to = UINT64_MAX;
    uint64_t resident = 0;
};

struct ThreadRecord {
    // Zero marks a free slot. Slots are claimed in order and never given back, so a search can
    // stop at the first zero.
    long thread = 0;
    uint64_t order = 0;  // of its first fresh block
};

// Fixed tables: the hooks run inside malloc and must not allocate.
Block g_blocks[kBlocks];
ThreadRecord g_threads[kThreads];
Life g_lives[kLives];
size_t g_life_count = 0;
uint64_t g_event = 0;
uint64_t g_next_order = 0;
unsigned char g_residency[1u << 15];
// The mutex and the tables are constant-initialized, so a malloc that runs before this file's
// dynamic initialization finds them usable.
std::mutex g_lock;

long this_thread() {
    thread_local const long id = static_cast<long>(syscall(SYS_gettid));
    return id;
}

// Needs g_lock held, since it may claim a slot.
size_t thread_slot(long thread) {
    for (size_t slot = 0; slot < kThreads; ++slot) {
        if (g_threads[slot].thread == thread) return slot;
        if (g_threads[slot].thread == 0) {
            g_threads[slot].thread = thread;
            return slot;
        }
    }
    return kThreads - 1;  // past the table: pooled in the last slot
}

size_t block_home(const volatile void *address) {
    return (reinterpret_cast<uintptr_t>(address) >> 12) * 2654435761u % kBlocks;
}

// The bytes of the block's whole pages that are in memory: a page the
// program never wrote takes none, however large the block.
uint64_t resident_bytes(const volatile void *address, size_t size) {
    // Rounding the start up and the end down leaves out pages shared with neighbours. For address
    // 0x1010 and size 0x3000, first is 0x2000 and end is 0x4000, so at most 8192 bytes count. A
    // small block can give end <= first and count zero.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(address) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size) & ~(kPage - 1);
    uint64_t resident = 0;
    for (uintptr_t at = first; at < end;) {
        const size_t pages = std::min<size_t>((end - at) / kPage, sizeof g_residency);
        // If mincore fails, the full size is reported instead of a partial sum.
        if (mincore(reinterpret_cast<void *>(at), pages * kPage, g_residency) != 0) return size;
        for (size_t page = 0; page < pages; ++page) resident += (g_residency[page] & 1) * kPage;
        at += pages * kPage;
    }
    return resident;
}

size_t allocated_size(const volatile void *address);

void note_allocation(const volatile void *address, size_t size) {
    // Failed and small allocations leave here, before the lock is taken.
    if (address == nullptr || size < heap_by_thread::kLargeBlock) return;
    const long thread = this_thread();
    std::lock_guard<std::mutex> hold(g_lock);
    const size_t slot = thread_slot(thread);
    for (size_t probe = 0, at = block_home(address); probe < kBlocks; ++probe, at = (at + 1) % kBlocks) {
        if (g_blocks[at].address != nullptr) continue;
        size_t life = kLives;
        if (g_life_count < kLives) {
            life = g_life_count++;
            g_lives[life] = Life{slot, ++g_event};
        }
        g_blocks[at] = {address, size, slot, life};
        // Pre-increment makes the first order 1, keeping 0 for a thread with no large block since
        // start().
        if (g_threads[slot].order == 0) g_threads[slot].order = ++g_next_order;
        return;
    }
}

void note_release(const volatile void *address) {
    // The usable size may exceed the requested one, so a block that was never recorded can pass
    // this test; the probe below then finds nothing.
    if (address == nullptr || allocated_size(address) < heap_by_thread::kLargeBlock) return;
    std::lock_guard<std::mutex> hold(g_lock);
    for (size_t probe = 0, at = block_home(address); probe < kBlocks; ++probe, at = (at + 1) % kBlocks) {
        if (g_blocks[at].address == nullptr) return;
        if (g_blocks[at].address != address) continue;
        if (g_blocks[at].life != kLives) {
            Life &life = g_lives[g_blocks[at].life];
            life.to = ++g_event;
            life.resident = resident_bytes(address, g_blocks[at].size);
        }
        // Close the gap, so that later probes still find what follows.
        size_t gap = at;
        for (size_t next = (gap + 1) % kBlocks; g_blocks[next].address != nullptr; next = (next + 1) % kBlocks) {
            const size_t home = block_home(g_blocks[next].address);
            // An entry may move back only if its home does not lie after the gap and up to its
            // present place, counted circularly. With gap 5 and next 7, home 6 stays and home 5
            // moves; with gap 8191 and next 1, home 0 stays and home 8190 moves.
            const bool movable = gap <= next ? (home <= gap || home > next) : (home <= gap && home > next);
            if (!movable) continue;
            g_blocks[gap] = g_blocks[next];
            gap = next;
        }
        g_blocks[gap] = Block{};
        return;
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *address);
namespace {
size_t allocated_size(const volatile void *address) { return __sanitizer_get_allocated_size(address); }
const bool g_hooks_installed = __sanitizer_install_malloc_and_free_hooks(note_allocation, note_release) != 0;
}  // namespace
#else
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void __libc_free(void *pointer);
size_t malloc_usable_size(void *pointer);

void *malloc(size_t size) {
    void *block = __libc_malloc(size);
    note_allocation(block, size);
    return block;
}
void *calloc(size_t count, size_t size) {
    void *block = __libc_calloc(count, size);
    // The product cannot have overflowed for a non-null block, because calloc returns null in that
    // case.
    note_allocation(block, count * size);
    return block;
}
void *realloc(void *pointer, size_t size) {
    note_release(pointer);
    void *block = __libc_realloc(pointer, size);
    note_allocation(block, size);
    return block;
}
}
namespace {
size_t allocated_size(const volatile void *address) { return malloc_usable_size(const_cast<void *>(address)); }
}  // namespace
extern "C" {
void free(void *pointer) {
    // Must precede the real free: afterwards the pages may be gone, and another thread may already
    // hold the same address.
    note_release(pointer);
    __libc_free(pointer);
}
}
#endif

namespace heap_by_thread {

void start() {
    std::lock_guard<std::mutex> hold(g_lock);
    // Older blocks stay in the table but lose their life index, which would otherwise point at an
    // entry about to be reused.
    for (Block &block : g_blocks) block.life = kLives;
    for (ThreadRecord &record : g_threads) record.order = 0;
    g_life_count = 0;
    g_next_order = 0;
}

std::vector<ThreadPeak> since_start() {
    // Copied out first: the vector's own allocations come back to the hooks.
    static ThreadRecord threads[kThreads];
    static Life lives[kLives];
    size_t count = 0;
    {
        // The lock must be dropped before peaks grows, since a large allocation there would take
        // it again in note_allocation.
        std::lock_guard<std::mutex> hold(g_lock);
        for (const Block &block : g_blocks)
            if (block.address != nullptr && block.life != kLives)
                g_lives[block.life].resident = resident_bytes(block.address, block.size);
        std::copy(std::begin(g_threads), std::end(g_threads), threads);
        count = g_life_count;
        std::copy(g_lives, g_lives + count, lives);
    }
    std::vector<ThreadPeak> peaks;
    for (size_t slot = 0; slot < kThreads; ++slot) {
        if (threads[slot].order == 0) continue;
        // The highest sum of the thread's blocks alive at one moment: a moment
        // worth checking is each allocation.
        uint64_t peak = 0;
        for (size_t at = 0; at < count; ++at) {
            if (lives[at].thread_slot != slot) continue;
            uint64_t held = 0;
            // Lives of 8192 bytes over events 1 to 4 and 4096 bytes over 2 to 3 give 12288 at
            // event 2. Each block counts its final resident size for its whole life.
            for (size_t other = 0; other < count; ++other)
                if (lives[other].thread_slot == slot && lives[other].from <= lives[at].from &&
                    lives[other].to > lives[at].from)
                    held += lives[other].resident;
            peak = std::max(peak, held);
        }
        peaks.push_back({threads[slot].thread, threads[slot].order, peak});
    }
    std::sort(peaks.begin(), peaks.end(), [](const ThreadPeak &a, const ThreadPeak &b) { return a.order < b.order; });
    return peaks;
}

}  // namespace heap_by_thread
