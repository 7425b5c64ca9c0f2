#include "heap_by_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace {

constexpr size_t kBlocks = 1u << 13;
constexpr size_t kThreads = 128;

struct Block {
    const volatile void *address = nullptr;
    size_t size = 0;
    size_t thread_slot = 0;
    bool fresh = false;  // allocated since start()
};

struct ThreadRecord {
    long thread = 0;
    uint64_t live = 0, peak = 0, order = 0;  // of its fresh blocks
};

// Fixed tables: the hooks run inside malloc and must not allocate.
Block g_blocks[kBlocks];
ThreadRecord g_threads[kThreads];
uint64_t g_next_order = 0;
std::mutex g_lock;

long this_thread() {
    thread_local const long id = static_cast<long>(syscall(SYS_gettid));
    return id;
}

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

size_t allocated_size(const volatile void *address);

void note_allocation(const volatile void *address, size_t size) {
    if (address == nullptr || size < heap_by_thread::kLargeBlock) return;
    const long thread = this_thread();
    std::lock_guard<std::mutex> hold(g_lock);
    const size_t slot = thread_slot(thread);
    for (size_t probe = 0, at = block_home(address); probe < kBlocks; ++probe, at = (at + 1) % kBlocks) {
        if (g_blocks[at].address != nullptr) continue;
        g_blocks[at] = {address, size, slot, true};
        ThreadRecord &record = g_threads[slot];
        record.live += size;
        if (record.order == 0) record.order = ++g_next_order;
        record.peak = std::max(record.peak, record.live);
        return;
    }
}

void note_release(const volatile void *address) {
    if (address == nullptr || allocated_size(address) < heap_by_thread::kLargeBlock) return;
    std::lock_guard<std::mutex> hold(g_lock);
    for (size_t probe = 0, at = block_home(address); probe < kBlocks; ++probe, at = (at + 1) % kBlocks) {
        if (g_blocks[at].address == nullptr) return;
        if (g_blocks[at].address != address) continue;
        if (g_blocks[at].fresh) g_threads[g_blocks[at].thread_slot].live -= g_blocks[at].size;
        // Close the gap, so that later probes still find what follows.
        size_t gap = at;
        for (size_t next = (gap + 1) % kBlocks; g_blocks[next].address != nullptr; next = (next + 1) % kBlocks) {
            const size_t home = block_home(g_blocks[next].address);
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
    note_release(pointer);
    __libc_free(pointer);
}
}
#endif

namespace heap_by_thread {

void start() {
    std::lock_guard<std::mutex> hold(g_lock);
    for (Block &block : g_blocks) block.fresh = false;
    for (ThreadRecord &record : g_threads) record = ThreadRecord{record.thread};
    g_next_order = 0;
}

std::vector<ThreadPeak> since_start() {
    // Copied out first: the vector's own allocations come back to the hooks.
    ThreadRecord copy[kThreads];
    {
        std::lock_guard<std::mutex> hold(g_lock);
        std::copy(std::begin(g_threads), std::end(g_threads), copy);
    }
    std::vector<ThreadPeak> peaks;
    for (const ThreadRecord &record : copy)
        if (record.order != 0) peaks.push_back({record.thread, record.order, record.peak});
    std::sort(peaks.begin(), peaks.end(), [](const ThreadPeak &a, const ThreadPeak &b) { return a.order < b.order; });
    return peaks;
}

}  // namespace heap_by_thread
