/*
 * Queues log lines in a fixed ring that must start zeroed, folding overflow into one report.
 */
#include "write_ring.h"

#include <cstdio>
#include <cstring>

namespace halv_event_internal {

void ring_push(WriteRing* ring, const char* line, size_t length) {
    RingSlot& slot = ring->slots[ring->write_index];
    ++slot.drops;
    // Longer lines are cut, and the text is not terminated, so readers must use length.
    slot.length = length < kRingTextSize ? length : kRingTextSize;
    memcpy(slot.text, line, slot.length);
    if (ring->count < kRingQueuedMax) {
        ++ring->count;
        ring->write_index = (ring->write_index + 1) % kRingSlots;
    }
    // The line that finally commits this slot is counted as lost too, because the report replaces
    // it.
    if (slot.drops >= 2) {
        const int written = snprintf(slot.text, sizeof slot.text, "Event logger dropped %2d log messages.\r\n",
                                     static_cast<int>(slot.drops));
        slot.length = written > 0 ? static_cast<size_t>(written) : 0;
    }
}

const RingSlot* ring_pop(WriteRing* ring) {
    if (ring->count == 0) return nullptr;
    RingSlot* slot = &ring->slots[ring->read_index];
    slot->drops = 0;
    --ring->count;
    ring->read_index = (ring->read_index + 1) % kRingSlots;
    // Two slots stay unqueued, so pushes leave this one intact until the next pop.
    return slot;
}

}  // namespace halv_event_internal
