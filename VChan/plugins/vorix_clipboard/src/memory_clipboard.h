// The test build's clipboards: one in memory per half, changed by tests (as a
// user would) and by the plug-in's receive side.
//
// A format's bytes sit in a block of the half's own kept blocks: a large body
// the half inflated becomes the clipboard's copy as it is, and the block the
// clipboard lets go of when its content changes is the half's body block for
// the next body. A run of large transfers then takes no fresh pages for the
// clipboards' copies either, as a desktop clipboard that keeps its heap.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

class KeptBlocks;

struct halv_free_block {
    void operator()(unsigned char *block) const { std::free(block); }
};
using halv_memory_block = std::unique_ptr<unsigned char, halv_free_block>;

struct halv_memory_format {
    uint32_t id = 0;
    halv_memory_block bytes;
    uint32_t size = 0;
};

struct halv_memory_clipboard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<halv_memory_format> formats;
    uint64_t change_count = 0;
    uint64_t seen_by_listener = 0;
    bool listener_waiting = false;
    bool stop_watching = false;
};

halv_memory_clipboard &halv_memory_clipboard_of_half(uint32_t half);
// A copy of `size` bytes in a block from `kept`; no bytes when there is no
// memory for it.
halv_memory_format halv_memory_format_copy(KeptBlocks &kept, uint32_t id, const unsigned char *data, uint32_t size);
// Gives the blocks of formats the clipboard no longer holds back to `kept`,
// the largest as the body block.
void halv_memory_formats_let_go(KeptBlocks &kept, std::vector<halv_memory_format> formats);
