// The blocks a half keeps between transfers: which it hands out, and that it
// never holds more than its bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "clipboard_instance.h"
#include "kept_blocks.h"

namespace {

constexpr uint64_t kMiB = 1u << 20;

unsigned char *block_of(uint64_t size) { return static_cast<unsigned char *>(std::malloc(size)); }

TEST(KeptBlocks, HandsOutTheSmallestBlockThatFitsAndCountsOnlyFreshLargeOnes) {
    KeptBlocks kept;
    unsigned char *two = block_of(2 * kMiB);
    unsigned char *eight = block_of(8 * kMiB);
    kept.give(eight);
    kept.give(two);
    uint64_t capacity = 0;
    EXPECT_EQ(two, kept.take(kMiB, &capacity));
    EXPECT_GE(capacity, 2 * kMiB);
    EXPECT_EQ(eight, kept.take(kMiB, &capacity));
    EXPECT_EQ(0u, kept.fresh_large_blocks());
    unsigned char *fresh = kept.take(kMiB, &capacity);
    EXPECT_EQ(1u, kept.fresh_large_blocks());
    unsigned char *small = kept.take(4096, &capacity);
    EXPECT_EQ(1u, kept.fresh_large_blocks());
    for (unsigned char *block : {two, eight, fresh, small}) kept.give(block);
}

TEST(KeptBlocks, KeepsNoSmallBlockAndNoneLargerThanTheLargestBody) {
    KeptBlocks kept;
    kept.give(block_of(kKeptBlockSmallest - 4096));
    kept.give(block_of(kKeptBodyBytes + 4096));
    kept.give_body(block_of(kKeptBodyBytes + 4096));
    uint64_t capacity = 0;
    EXPECT_EQ(nullptr, kept.take_largest(0, &capacity));
    EXPECT_EQ(0u, kept.kept_bytes());
}

// The body block a clipboard let go of waits for the next body: a message's
// assembly does not take it, a request a small block holds takes the small
// one, and a body that outgrows every small block finds it.
TEST(KeptBlocks, TheBodyBlockIsLeftForTheBody) {
    KeptBlocks kept;
    unsigned char *small = block_of(2 * kMiB);
    unsigned char *body = block_of(20 * kMiB);
    kept.give(small);
    kept.give_body(body);
    uint64_t capacity = 0;
    EXPECT_EQ(small, kept.take_largest(kMiB, &capacity, false));
    EXPECT_EQ(nullptr, kept.take_largest(kMiB, &capacity, false));
    kept.give(small);
    EXPECT_EQ(small, kept.take(kMiB, &capacity));
    EXPECT_EQ(body, kept.take(4 * kMiB, &capacity));
    EXPECT_GE(capacity, 20 * kMiB);
    EXPECT_EQ(0u, kept.fresh_large_blocks());
    kept.give(small);
    kept.give_body(body);
    EXPECT_EQ(body, kept.take_largest(0, &capacity));
    kept.give_body(body);
    kept.release_body();
    EXPECT_EQ(halvvchan_clipboard_block_size(small), kept.kept_bytes());
}

// A screen image of 1 MiB in whole rows is a few KiB short of it: its
// block is kept all the same.
TEST(KeptBlocks, KeepsABlockJustShortOfTheLargeThreshold) {
    KeptBlocks kept;
    unsigned char *block = block_of(kHalvClipboardKeptBlock - 4096);
    kept.give(block);
    uint64_t capacity = 0;
    EXPECT_EQ(block, kept.take_largest(0, &capacity));
    std::free(block);
}

// The bound counts what the allocator gave, not what was asked: blocks asked
// for exactly the bound in all are kept whole only where the allocator gives
// no more than asked (the sanitizer's does; glibc rounds each up).
TEST(KeptBlocks, TheBoundCountsTheBlocksAsTheAllocatorGaveThem) {
    KeptBlocks kept;
    unsigned char *first = block_of(20 * kMiB);
    unsigned char *second = block_of(20 * kMiB);
    const uint64_t given = halvvchan_clipboard_block_size(first) + halvvchan_clipboard_block_size(second);
    unsigned char *last = block_of(kKeptBytes - 40 * kMiB);
    const uint64_t last_size = halvvchan_clipboard_block_size(last);
    kept.give(first);
    kept.give(second);
    kept.give(last);
    const bool all_fit = given + last_size <= kKeptBytes;
    EXPECT_EQ(all_fit ? given + last_size : halvvchan_clipboard_block_size(second) + last_size, kept.kept_bytes());
    EXPECT_LE(kept.kept_bytes(), kKeptBytes);
    uint64_t capacity = 0;
    std::vector<unsigned char *> left;
    while (unsigned char *block = kept.take_largest(0, &capacity)) left.push_back(block);
    EXPECT_EQ(all_fit ? 3u : 2u, left.size());
    for (unsigned char *block : left) std::free(block);
}

struct BoundRow {
    const char *name;
    std::vector<uint64_t> given_mib;
    std::vector<uint64_t> kept_mib;  // what stays, largest first
};

class KeptBound : public ::testing::TestWithParam<BoundRow> {};

// Past the count or the bytes, the oldest blocks go first.
TEST_P(KeptBound, OldestBlocksGoFirst) {
    KeptBlocks kept;
    for (uint64_t mib : GetParam().given_mib) kept.give(block_of(mib * kMiB));
    EXPECT_LE(kept.kept_bytes(), kKeptBytes + kKeptBodyBytes);
    std::vector<uint64_t> left;
    uint64_t capacity = 0;
    while (unsigned char *block = kept.take_largest(0, &capacity)) {
        left.push_back(capacity / kMiB);
        std::free(block);
    }
    EXPECT_EQ(GetParam().kept_mib, left);
}

INSTANTIATE_TEST_SUITE_P(Table, KeptBound,
                         ::testing::Values(BoundRow{"WithinBoth", {2, 3, 4}, {4, 3, 2}},
                                           BoundRow{"PastTheCount", {2, 3, 4, 5, 6}, {6, 5, 4, 3}},
                                           BoundRow{"PastTheBytes", {20, 20, 20}, {20, 20}},
                                           BoundRow{"OneNearTheBound", {2, 3, 47}, {47}},
                                           // Past the small blocks' bound one body block stays, the newest.
                                           BoundRow{"PastTheBytesOneBodyBlock", {2, 64, 3, 100}, {100, 3, 2}},
                                           // The small ones a MiB short of their bound: the allocator's
                                           // rounding (a few KiB a block) never crosses that margin.
                                           BoundRow{"ABodyBlockBesideFullSmallOnes", {20, 20, 100, 7}, {100, 20, 20, 7}}),
                         [](const ::testing::TestParamInfo<BoundRow> &info) { return std::string(info.param.name); });

}  // namespace
