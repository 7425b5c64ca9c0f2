// The test build's clipboards: one in memory per half, changed by tests (as a
// user would) and by the plug-in's receive side.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

struct halv_memory_clipboard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<uint32_t, std::vector<unsigned char>>> formats;
    // The storage of content the clipboard dropped, kept for the next: a
    // run of transfers of one size then copies into pages already in
    // memory, as the channel's own blocks do, instead of taking fresh ones
    // for every copy (at most one block, of at most kMemoryClipboardKeptBytes).
    std::vector<unsigned char> spare;
    uint64_t change_count = 0;
    uint64_t seen_by_listener = 0;
    bool listener_waiting = false;
    bool stop_watching = false;
};

constexpr size_t kMemoryClipboardKeptBytes = size_t(128) << 20;

halv_memory_clipboard &halv_memory_clipboard_of_half(uint32_t half);

// With the clipboard's lock held: a copy of `size` bytes, in the kept
// storage when it is large enough and no more than twice the size.
std::vector<unsigned char> halv_memory_clipboard_copy(halv_memory_clipboard &clipboard, const unsigned char *bytes,
                                                      size_t size);
// With the lock held: keeps `dropped`'s storage when it is larger than what
// is kept, within the bound; frees it otherwise.
void halv_memory_clipboard_keep(halv_memory_clipboard &clipboard, std::vector<unsigned char> &&dropped);
// With the lock held: drops every format, keeping the largest one's storage.
void halv_memory_clipboard_clear(halv_memory_clipboard &clipboard);
