// The test build's clipboards: one in memory per half, changed by tests (as a
// user would) and by the plug-in's receive side.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

struct halv_memory_clipboard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<uint32_t, std::vector<unsigned char>>> formats;
    uint64_t change_count = 0;
    uint64_t seen_by_listener = 0;
    bool listener_waiting = false;
    bool stop_watching = false;
};

halv_memory_clipboard &halv_memory_clipboard_of_half(uint32_t half);
