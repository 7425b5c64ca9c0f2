// The Windows writer's ring of lines waiting for the file: a fixed array, so
// a line costs no allocation. While it is full, arriving lines are counted in
// one uncommitted slot, which later holds a report of how many were lost.
#ifndef HALV_EVENT_WRITE_RING_H
#define HALV_EVENT_WRITE_RING_H

#include <cstddef>
#include <cstdint>

namespace halv_event_internal {

constexpr int32_t kRingSlots = 500;
constexpr int32_t kRingQueuedMax = 498;
constexpr size_t kRingTextSize = 512;

struct RingSlot {
    uint32_t drops;
    size_t length;
    char text[kRingTextSize];
};

struct WriteRing {
    int32_t read_index;
    int32_t write_index;
    int32_t count;
    RingSlot slots[kRingSlots];
};

// Appends a line, or counts it as lost while the ring is full.
void ring_push(WriteRing* ring, const char* line, size_t length);

// The oldest queued line, or null when none is queued.
const RingSlot* ring_pop(WriteRing* ring);

}  // namespace halv_event_internal

#endif
