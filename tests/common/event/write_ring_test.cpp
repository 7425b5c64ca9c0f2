// The Windows writer's ring: lines come out in order, and lines that arrive
// while it is full are counted in one report that takes their place.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "write_ring.h"

namespace {

using halv_event_internal::kRingQueuedMax;
using halv_event_internal::ring_pop;
using halv_event_internal::ring_push;
using halv_event_internal::RingSlot;
using halv_event_internal::WriteRing;

// The length is passed along, so the line needs no terminator and may hold any bytes.
void push(WriteRing* ring, const std::string& line) { ring_push(ring, line.data(), line.size()); }

std::string pop(WriteRing* ring) {
    const RingSlot* slot = ring_pop(ring);
    return slot == nullptr ? "<none>" : std::string(slot->text, slot->length);
}

TEST(WriteRing, LinesComeOutInOrderAndWrapAround) {
    auto ring = std::make_unique<WriteRing>();
    for (int round = 0; round < 3; ++round) {
        // The 300 lines must fit within kRingQueuedMax, or a report of lost lines would take the
        // place of some. The ring is emptied after each round, while its positions carry on over
        // 900 lines in all.
        for (int i = 0; i < 300; ++i) push(ring.get(), "line " + std::to_string(i) + "\r\n");
        for (int i = 0; i < 300; ++i) ASSERT_EQ("line " + std::to_string(i) + "\r\n", pop(ring.get()));
        EXPECT_EQ("<none>", pop(ring.get()));
    }
}

TEST(WriteRing, LinesLostWhileFullAreReportedInTheirPlace) {
    auto ring = std::make_unique<WriteRing>();
    for (int i = 0; i < kRingQueuedMax; ++i) push(ring.get(), "queued " + std::to_string(i) + "\r\n");
    EXPECT_EQ(kRingQueuedMax, ring->count);
    for (int i = 0; i < 4; ++i) push(ring.get(), "lost " + std::to_string(i) + "\r\n");
    EXPECT_EQ(kRingQueuedMax, ring->count);
    EXPECT_EQ("queued 0\r\n", pop(ring.get()));
    // The pop freed one place, and this push spends it on the report. The count is back at the
    // maximum, and the losses are the 4 above plus this line: 5.
    push(ring.get(), "commits the report\r\n");  // its own text is lost too
    EXPECT_EQ(kRingQueuedMax, ring->count);
    for (int i = 1; i < kRingQueuedMax; ++i) ASSERT_EQ("queued " + std::to_string(i) + "\r\n", pop(ring.get()));
    EXPECT_EQ("Event logger dropped  5 log messages.\r\n", pop(ring.get()));
    EXPECT_EQ("<none>", pop(ring.get()));
    // Once the report is out, the ring takes lines as before and does not report the same losses
    // again.
    push(ring.get(), "after\r\n");
    EXPECT_EQ("after\r\n", pop(ring.get()));
}

}  // namespace
