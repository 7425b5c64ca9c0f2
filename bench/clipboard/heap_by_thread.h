// Large heap blocks counted by the thread that allocated them, so that a
// benchmark running both halves of a channel in one process can tell the
// sending half's peak from the receiving half's: each half does its large
// allocations on threads of its own. A block counts the pages of it that
// were in memory when it went (or at the count, if it is still held): a
// large block the program never wrote takes no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace heap_by_thread {

// Blocks below this size are not counted: the figure is about bodies.
constexpr size_t kLargeBlock = 256u << 10;

struct ThreadPeak {
    long thread = 0;     // kernel thread id
    uint64_t order = 0;  // when its first large block since start() came; 0 for none
    uint64_t peak = 0;   // highest sum of the large blocks it allocated since start() and held at once
};

// Begins a measurement: blocks allocated before it no longer count.
void start();
// The threads that allocated a large block since start(), first one first.
std::vector<ThreadPeak> since_start();

}  // namespace heap_by_thread
