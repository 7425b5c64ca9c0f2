// Large blocks a half has finished with, kept for its next transfer. A page
// the system hands out fresh costs tens of microseconds on a virtual machine
// and giving it back a flush on every processor; a page still in memory
// costs a fraction of one. The store holds at most kKeptBlockCount blocks of
// at most kKeptBytes in all, and beside them one body block of at most
// kKeptBodyBytes: the block a body leaves when its clipboard or its send is
// done with it, which the half's next body of that size goes into. A block
// past kKeptBytes goes to that slot too; the slot holds one block, a newer
// one sends the older back, and the receive side empties it once a format
// message is handled (what its clipboard did not take over is not kept
// while the clipboard makes forms of its own). Exit gives everything back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr uint32_t kKeptBlockCount = 4;
constexpr uint64_t kKeptBytes = uint64_t(48) << 20;
// The largest body block kept: the largest inflate limit a policy may set,
// with room for the format buffer's rounding and the allocator's page.
constexpr uint64_t kKeptBodyBytes = (uint64_t(256) << 20) + (uint64_t(64) << 10);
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

    // The smallest kept block of at least `size` bytes, the body block
    // included, else a block from malloc; null when there is none. Its
    // usable size goes to `capacity`. Requests below kKeptBlockSmallest
    // always go to malloc.
    unsigned char *take(uint64_t size, uint64_t *capacity);
    // The largest kept block if it holds at least `size` bytes, else null;
    // without `with_body`, the body block is left for the body.
    unsigned char *take_largest(uint64_t size, uint64_t *capacity, bool with_body = true);
    // Keeps a block from malloc (or null) for a later transfer; when the
    // store is full the oldest block goes first. A block below
    // kKeptBlockSmallest or past kKeptBodyBytes goes back to malloc at
    // once, one past kKeptBytes to the body slot.
    void give(unsigned char *block);
    // Keeps a block a body has left as the body block, whatever its size.
    void give_body(unsigned char *block);
    // Gives the body block back to malloc.
    void release_body();
    void release_all();

    // Blocks of at least the kept-block threshold taken from malloc, or
    // grown there by realloc (counted by their owner), for tests and
    // benchmarks.
    uint64_t fresh_large_blocks() const { return m_fresh_large.load(); }
    // What the store holds, the body block included.
    uint64_t kept_bytes();
    void count_fresh() { ++m_fresh_large; }

private:
    struct Kept {
        unsigned char *block;
        uint64_t size;
    };
    unsigned char *pop(uint32_t index, uint64_t *capacity);
    unsigned char *pop_body(uint64_t *capacity);
    // Puts a block in the body slot; the block it held, for the caller to free.
    unsigned char *swap_body(unsigned char *block, uint64_t size);

    std::mutex m_mutex;
    Kept m_kept[kKeptBlockCount] = {};
    uint32_t m_count = 0;
    uint64_t m_bytes = 0;
    Kept m_body = {};
    std::atomic<uint64_t> m_fresh_large{0};
};

// The usable size of a block from malloc.
uint64_t halvvchan_clipboard_block_size(const void *block);
