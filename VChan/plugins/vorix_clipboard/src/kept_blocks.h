// Large blocks a half has finished with, kept for its next transfer. A page
// the system hands out fresh costs tens of microseconds on a virtual machine
// and giving it back a flush on every processor; a page still in memory
// costs a fraction of one. The store holds at most kKeptBlockCount blocks of
// at most kKeptBytes in all: a transfer past that takes and returns its
// memory as before, and exit gives everything back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr uint32_t kKeptBlockCount = 4;
constexpr uint64_t kKeptBytes = uint64_t(48) << 20;
// The smallest block the store keeps: a quarter of the kept-block threshold,
// so that a body just short of it (a 1 MiB screen image of whole rows is a
// few KiB less) still finds its block again. Past its mapping threshold
// glibc maps such a block fresh and unmaps it at free.
constexpr uint64_t kKeptBlockSmallest = uint64_t(256) << 10;

class KeptBlocks {
public:
    KeptBlocks() = default;
    ~KeptBlocks() { release_all(); }
    KeptBlocks(const KeptBlocks &) = delete;
    KeptBlocks &operator=(const KeptBlocks &) = delete;

    // The smallest kept block of at least `size` bytes, else a block from
    // malloc; null when there is none. Its usable size goes to `capacity`.
    // Requests below kKeptBlockSmallest always go to malloc.
    unsigned char *take(uint64_t size, uint64_t *capacity);
    // The largest kept block if it holds at least `size` bytes, else null.
    unsigned char *take_largest(uint64_t size, uint64_t *capacity);
    // Keeps a block from malloc (or null) for a later transfer; when the
    // store is full the oldest block goes first. A block below
    // kKeptBlockSmallest or larger than the whole bound goes back to malloc
    // at once.
    void give(unsigned char *block);
    void release_all();

    // Blocks of at least the kept-block threshold taken from malloc, or
    // grown there by realloc (counted by their owner), for tests and
    // benchmarks.
    uint64_t fresh_large_blocks() const { return m_fresh_large.load(); }
    void count_fresh() { ++m_fresh_large; }

private:
    struct Kept {
        unsigned char *block;
        uint64_t size;
    };
    unsigned char *pop(uint32_t index, uint64_t *capacity);

    std::mutex m_mutex;
    Kept m_kept[kKeptBlockCount] = {};
    uint32_t m_count = 0;
    uint64_t m_bytes = 0;
    std::atomic<uint64_t> m_fresh_large{0};
};

// The usable size of a block from malloc.
uint64_t halvvchan_clipboard_block_size(const void *block);
