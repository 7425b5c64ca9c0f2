// The host's test pattern redrawn part by part: a frame drawn from the
// changes since the one before is the frame drawn whole, wherever the
// changed areas start, and the background is the bars above two thirds of
// the height and a grey ramp below.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "stand_in/vorix_session/src/test_pattern.h"

namespace vorix_standin {
namespace {

struct Size {
    const char* name;
    int width;
    int height;
};

std::vector<uint32_t> drawn_whole(const Size& size, const PatternScene& scene) {
    std::vector<uint32_t> pixels(static_cast<size_t>(size.width) * size.height, 0);
    TestPattern().draw(Canvas{pixels.data(), size.width, size.height, size.width}, scene, true);
    return pixels;
}

PatternScene scene_at(uint64_t frame) {
    PatternScene scene;
    scene.frame = frame;
    scene.clock = "12:34:56";
    scene.typed = "AB";
    scene.pointer_visible = true;
    scene.pointer_x = 30 + static_cast<int>(frame % 7);
    scene.pointer_y = 40;
    return scene;
}

const Size kSizes[] = {
    {"odd sides", 333, 201},
    {"two-thirds line mid-box", 640, 90},
    {"narrow", 9, 120},
};

TEST(TestPatternTest, AFrameDrawnFromItsChangesIsTheFrameDrawnWhole) {
    for (const Size& size : kSizes) {
        SCOPED_TRACE(size.name);
        std::vector<uint32_t> pixels(static_cast<size_t>(size.width) * size.height, 0);
        const Canvas canvas{pixels.data(), size.width, size.height, size.width};
        TestPattern pattern;
        pattern.draw(canvas, scene_at(0), true);
        for (uint64_t frame = 1; frame <= 30; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            pattern.draw(canvas, scene_at(frame), false);
            ASSERT_EQ(drawn_whole(size, scene_at(frame)), pixels);
        }
    }
}

TEST(TestPatternTest, TheBackgroundIsBarsAboveAndARampBelow) {
    // Their last row and the last row of the bars lie clear of the panel and
    // the moving box.
    const Size sizes[] = {{"odd sides", 333, 201}, {"narrow", 9, 120}, {"wide", 1000, 300}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.name);
        const std::vector<uint32_t> pixels = drawn_whole(size, PatternScene{});
        const int last = size.height - 1;
        const int bars = size.height * 2 / 3 - 1;
        for (int x = 0; x < size.width; ++x) {
            SCOPED_TRACE(testing::Message() << "column " << x);
            const uint32_t grey = static_cast<uint32_t>(x * 255 / (size.width - 1));
            EXPECT_EQ(0xff000000u | grey << 16 | grey << 8 | grey, pixels[static_cast<size_t>(last) * size.width + x]);
            // Bar i of eight spans columns i * width / 8 onwards.
            const int bar = x * 8 / size.width;
            EXPECT_EQ(pixels[static_cast<size_t>(bars) * size.width + x],
                      pixels[static_cast<size_t>(bars) * size.width + (bar * size.width + 7) / 8]);
        }
    }
}

}  // namespace
}  // namespace vorix_standin
