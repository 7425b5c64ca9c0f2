// Display buffers, refreshes and layouts: synchronous hand-over of buffers,
// calls back into the library from inside callbacks, topology answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "stand_in/vorix_session/pattern_check/pattern_check.h"
#include "tests/stand_in/vorix_session/session_fixture.h"

namespace vorix_test {
namespace {

bool same_layout(const std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY>& a,
                 const std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY>& b) {
    // Layouts are equal only when the displays come in the same order, since a display's position
    // in the list is also its index. The fields are compared one by one because the C struct has
    // no comparison of its own.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width || a[i].height != b[i].height ||
            a[i].rotation != b[i].rotation)
            return false;
    return true;
}

TEST_F(SessionTest, TheTestPatternIsDrawnIntoARegisteredBufferWithRefreshRectangles) {
    DisplaySink& sink = make_sink(320, 200);
    sink.fill(kCanary);
    // The sink itself is passed as the context pointer, which is how the static callback finds the
    // object it reports to.
    ASSERT_EQ(0, Vorix_Display_SetDisplayBufferV2(0, sink.pixels.data(), sink.width, sink.height, 0,
                                                  &DisplaySink::refreshed, &sink));
    // Nothing is drawn before the session is up.
    connect_to_host();
    ASSERT_TRUE(sink.wait_for_refreshes(5));
    EXPECT_FALSE(sink.bad_rectangle.load());
    EXPECT_EQ(0, sink.last_index.load());
    // Every pixel was painted by the first full frame, all opaque.
    for (uint32_t p : sink.pixels) ASSERT_EQ(0xff000000u, p & 0xff000000u);
}

// A buffer that keeps every rectangle reported for it.
struct RectangleSink {
    // The width is widened to size_t before multiplying, so the product is not computed in int.
    explicit RectangleSink(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
    // Static, so that it can be passed as a plain C callback. The sink must outlive its
    // registration, because the library calls back through the raw context pointer.
    static void refreshed(int, int x, int y, int w, int h, void* context) {
        auto* sink = static_cast<RectangleSink*>(context);
        {
            std::lock_guard<std::mutex> lock(sink->mutex);
            sink->rects.push_back({x, y, w, h});
        }
        sink->changed.notify_all();
    }
    // Waits up to 20 seconds for the wanted number of rectangles. On a timeout it returns the ones
    // that came, so callers must check the size before they index the result.
    std::vector<std::array<int, 4>> first(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return rects.size() >= count; });
        return std::vector<std::array<int, 4>>(rects.begin(), rects.begin() + std::min(count, rects.size()));
    }
    int width, height;
    std::vector<uint32_t> pixels;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::array<int, 4>> rects;
};

// The pump's mode, chosen before the session comes up, decides what each
// frame of a 320 x 200 display reports.
class PumpModeTest : public SessionTest {
protected:
    static constexpr size_t kFrames = 3;
    const std::array<int, 4> whole{0, 0, 320, 200};

    // Sets the mode and the buffer before connecting, so that the very first frame already follows
    // the mode. It uses EXPECT because the fatal ASSERT macros return without a value and do not
    // compile in a function that returns one.
    std::vector<std::array<int, 4>> first_rectangles(eVORIX_TEST_PUMP_MODE mode, size_t count) {
        EXPECT_EQ(0, Vorix_Test_SetPumpMode(mode));
        EXPECT_EQ(0, Vorix_Display_SetDisplayBufferV2(0, sink.pixels.data(), 320, 200, 0, &RectangleSink::refreshed,
                                                      &sink));
        connect_to_host();
        return sink.first(count);
    }

    RectangleSink sink{320, 200};
    // Must stay declared after the sink. Members are destroyed in reverse order, so the library is
    // ended before the pixels it draws into are freed.
    ExitAtScopeEnd exit_before_the_sink_goes;
};

// Frames and refreshes match one to one in this mode, so the first three refreshes must be three
// times the whole display.
TEST_F(PumpModeTest, FullFramesReportTheWholeDisplayEveryFrame) {
    const auto seen = first_rectangles(VORIX_TEST_PUMP_FULL_FRAMES, kFrames);
    EXPECT_EQ((std::vector<std::array<int, 4>>(kFrames, whole)), seen);
}

TEST_F(PumpModeTest, TilesCoverTheWholeDisplayRowByRowEveryFrame) {
    std::vector<std::array<int, 4>> tiles;
    // 320 / 64 gives 5 columns. 200 / 64 gives 3 full rows and a last row from y = 192 that is
    // min(64, 8) = 8 high, so there are 4 rows and 20 tiles.
    for (int y = 0; y < 200; y += 64)
        for (int x = 0; x < 320; x += 64) tiles.push_back({x, y, std::min(64, 320 - x), std::min(64, 200 - y)});
    ASSERT_EQ(20u, tiles.size());
    const auto seen = first_rectangles(VORIX_TEST_PUMP_TILES, kFrames * tiles.size());
    ASSERT_EQ(kFrames * tiles.size(), seen.size());
    // The remainder starts the list again for each frame: refresh 20 must be tile 0 of the second
    // frame. This also fixes the order of the tiles, not just their coverage.
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(tiles[i % tiles.size()], seen[i]) << "refresh " << i;
}

TEST_F(PumpModeTest, ByDefaultOnlyTheFirstFrameIsWholeAndAnUnknownModeIsRefused) {
    // The refused call comes first and the valid mode is set after it, so the session below does
    // not depend on what was refused.
    EXPECT_EQ(-501, Vorix_Test_SetPumpMode(static_cast<eVORIX_TEST_PUMP_MODE>(3)));
    const auto seen = first_rectangles(VORIX_TEST_PUMP_CHANGES, kFrames * 2);
    ASSERT_EQ(kFrames * 2, seen.size());
    EXPECT_EQ(whole, seen.front());
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(whole, seen[i]) << "only what changed";
}

// Two buffers are registered and only one is cleared; the other serves as a clock that shows
// frames are still being drawn.
TEST_F(SessionTest, ClearedBufferIsNeverWrittenOrReportedAgain) {
    DisplaySink& cleared = make_sink(320, 200);
    DisplaySink& kept = make_sink(320, 200);
    ASSERT_EQ(0, Vorix_Display_SetDisplayBufferV2(0, cleared.pixels.data(), 320, 200, 0, &DisplaySink::refreshed,
                                                  &cleared));
    ASSERT_EQ(0, Vorix_Display_SetDisplayBufferV2(1, kept.pixels.data(), 320, 200, 0, &DisplaySink::refreshed, &kept));
    connect_to_host();
    // The clear has to happen while drawing is in progress, so the test first waits until
    // refreshes arrive for this buffer.
    ASSERT_TRUE(cleared.wait_for_refreshes(3));
    ASSERT_EQ(0, Vorix_Display_ClearDisplayBuffer(0));
    // Read after the clear has returned. From then on the buffer belongs to the caller again, so
    // both this count and the canary written next must stay as they are.
    const uint32_t refreshes_at_clear = cleared.refreshes();
    cleared.fill(kCanary);
    // Many more frames for the buffer that stays.
    ASSERT_TRUE(kept.wait_for_refreshes(kept.refreshes() + 20));
    EXPECT_TRUE(cleared.all_equal(kCanary));
    EXPECT_EQ(refreshes_at_clear, cleared.refreshes());
}

// Registering a second buffer under index 0 must act like a clear of the first. Once the call
// returns, the old pixels may be overwritten or freed, and new refreshes go to the new buffer
// alone.
TEST_F(SessionTest, ReRegisteringAnIndexHandsTheOldBufferBackAtOnce) {
    DisplaySink& old_buffer = make_sink(320, 200);
    DisplaySink& new_buffer = make_sink(320, 200);
    ASSERT_EQ(0, Vorix_Display_SetDisplayBufferV2(0, old_buffer.pixels.data(), 320, 200, 0, &DisplaySink::refreshed,
                                                  &old_buffer));
    connect_to_host();
    ASSERT_TRUE(old_buffer.wait_for_refreshes(3));
    ASSERT_EQ(0, Vorix_Display_SetDisplayBufferV2(0, new_buffer.pixels.data(), 320, 200, 0, &DisplaySink::refreshed,
                                                  &new_buffer));
    const uint32_t old_refreshes = old_buffer.refreshes();
    old_buffer.fill(kCanary);
    ASSERT_TRUE(new_buffer.wait_for_refreshes(20));
    EXPECT_TRUE(old_buffer.all_equal(kCanary));
    EXPECT_EQ(old_refreshes, old_buffer.refreshes());
}

// A clear that waited for the running report to finish would wait for itself when called from
// within that report. The test also checks that the remaining rectangles of the same frame are
// dropped.
TEST_F(SessionTest, ClearingFromInsideTheBuffersOwnRefreshDoesNotDeadlock) {
    struct SelfClearing : DisplaySink {
        using DisplaySink::DisplaySink;
        // Starts at 1 so that the check for 0 fails if the clear was not called.
        std::atomic<int> cleared_result{1};
        static void refreshed_then_clear(int index, int x, int y, int w, int h, void* context) {
            auto* self = static_cast<SelfClearing*>(context);
            // The second refresh is the first of a frame with several rectangles.
            if (self->refreshes() == 1) self->cleared_result = Vorix_Display_ClearDisplayBuffer(index);
            DisplaySink::refreshed(index, x, y, w, h, context);
        }
    } buffer(320, 200);
    DisplaySink& witness = make_sink(320, 200);
    // Declared after the buffer and so destroyed before it: the library is ended while the local
    // buffer still exists, even when an assertion leaves the test early.
    ExitAtScopeEnd end_library_first;
    ASSERT_EQ(0, Vorix_Display_SetDisplayBufferV2(0, buffer.pixels.data(), 320, 200, 0, &SelfClearing::refreshed_then_clear,
                                                  &buffer));
    ASSERT_EQ(0, Vorix_Display_SetDisplayBufferV2(1, witness.pixels.data(), 320, 200, 0, &DisplaySink::refreshed,
                                                  &witness));
    connect_to_host();
    ASSERT_TRUE(buffer.wait_for_refreshes(2));
    // Ten more refreshes of the second buffer prove that drawing went on, so a count still at 2
    // for the cleared one means something.
    ASSERT_TRUE(witness.wait_for_refreshes(witness.refreshes() + 10));
    EXPECT_EQ(0, buffer.cleared_result.load());
    EXPECT_EQ(2u, buffer.refreshes());
}

TEST_F(SessionTest, BuffersCanBeRegisteredAndTopologyRequestedFromInsideTheTopologyReport) {
    // As a client does: each host layout replaces the buffers, and the first
    // one asks for another layout.
    std::vector<std::unique_ptr<DisplaySink>> sinks;
    // The hook fills the list on the library's thread while the test body reads it, so both take
    // this mutex.
    std::mutex sinks_mutex;
    std::atomic<int> requests{0};
    const std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> wanted = {{0, 0, 200, 100, 0}, {200, 0, 160, 100, 0}};
    ExitAtScopeEnd end_library_first;
    recorder.set_hook([&](const Report& r) {
        if (r.kind != ReportKind::Topology) return;
        std::lock_guard<std::mutex> lock(sinks_mutex);
        // The old buffers are cleared before the list that owns them is emptied. The other way
        // round, the library would still hold pointers to freed pixels.
        for (int i = 0; i < static_cast<int>(sinks.size()); ++i) Vorix_Display_ClearDisplayBuffer(i);
        sinks.clear();
        for (size_t i = 0; i < r.displays.size(); ++i) {
            sinks.push_back(std::make_unique<DisplaySink>(r.displays[i].width, r.displays[i].height));
            Vorix_Display_SetDisplayBufferV2(static_cast<int>(i), sinks.back()->pixels.data(), r.displays[i].width,
                                             r.displays[i].height, 0, &DisplaySink::refreshed, sinks.back().get());
        }
        // Only the first report asks for another layout. Without the counter each answer would
        // trigger a new request and the exchange would not end.
        if (requests++ == 0) Vorix_Display_RequestTopology(2, wanted.data(), 0);
    });
    connect_to_host();
    ASSERT_TRUE(recorder.wait_for_count(ReportKind::Topology, 2));
    EXPECT_TRUE(same_layout(wanted, recorder.of_kind(ReportKind::Topology)[1].displays));
    // One buffer for the first layout, two for the second.
    ASSERT_EQ(0, Vorix_Test_WaitForCall("Vorix_Display_SetDisplayBufferV2", 3, 20000));
    DisplaySink* second;
    {
        std::lock_guard<std::mutex> lock(sinks_mutex);
        ASSERT_EQ(2u, sinks.size());
        // The pointer stays valid after the mutex is released because the list is replaced only on
        // a topology report, and no further layout is requested.
        second = sinks[1].get();
    }
    ASSERT_TRUE(second->wait_for_refreshes(3));
    EXPECT_FALSE(second->bad_rectangle.load());
    EXPECT_EQ(1, second->last_index.load());
    ASSERT_EQ(0, Vorix_Disconnect());
    ASSERT_TRUE(recorder.wait_for_state(0));
}

TEST_F(SessionTest, EveryTopologyRequestIsAnsweredWithTheRequestedLayout) {
    connect_to_host();
    ASSERT_TRUE(recorder.wait_for_count(ReportKind::Topology, 1));
    // The layouts grow from one display to three. The last one has displays at negative
    // coordinates and one that is rotated, so every compared field takes a value other than 0
    // somewhere.
    const std::vector<std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY>> requests = {
        {{0, 0, 1024, 768, 0}},
        {{0, 0, 1920, 1080, 0}, {1920, 0, 1280, 1024, 0}},
        {{-1280, 0, 1280, 1024, 0}, {0, 0, 1920, 1080, 0}, {1920, -200, 1080, 1920, 90}},
    };
    size_t answers = recorder.of_kind(ReportKind::Topology).size();
    for (const auto& request : requests) {
        SCOPED_TRACE(request.size());
        ASSERT_EQ(0, Vorix_Display_RequestTopology(static_cast<uint32_t>(request.size()), request.data(), 0));
        // Each answer is awaited before the next request goes out, so the last topology report
        // belongs to the request just made.
        ASSERT_TRUE(recorder.wait_for_count(ReportKind::Topology, ++answers));
        EXPECT_TRUE(same_layout(request, recorder.of_kind(ReportKind::Topology).back().displays));
    }
    // Layouts from outside are bounded before use.
    const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY huge{0, 0, 100000, 100, 0};
    // A size or a count out of range gives -501, and a missing array gives -502. The last call
    // repeats a layout that was accepted above and is refused for its final argument alone.
    EXPECT_EQ(-501, Vorix_Display_RequestTopology(1, &huge, 0));
    const std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> seventeen(17, {0, 0, 100, 100, 0});
    EXPECT_EQ(-501, Vorix_Display_RequestTopology(17, seventeen.data(), 0));
    EXPECT_EQ(-502, Vorix_Display_RequestTopology(1, nullptr, 0));
    EXPECT_EQ(-501, Vorix_Display_RequestTopology(1, requests[0].data(), 1));
}

// All three displays share position 0,0, so code that handles such a host cannot tell its displays
// apart by position and has to use the index.
TEST_F(SessionTest, AHardwareHostReportsSeveralDisplaysAtTheOrigin) {
    ASSERT_EQ(0, Vorix_Test_SetHardwareHost(3, 1920, 1200));
    EXPECT_EQ(HALV_VORIX_CLIENT_ENCODER_HARDWARE_HOST, Vorix_get_encoder_type());
    connect_to_host();
    ASSERT_TRUE(recorder.wait_for_count(ReportKind::Topology, 1));
    const std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> fixed(3, {0, 0, 1920, 1200, 0});
    EXPECT_TRUE(same_layout(fixed, recorder.of_kind(ReportKind::Topology)[0].displays));
    // A request does not change a hardware host's layout.
    const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY one{0, 0, 800, 600, 0};
    ASSERT_EQ(0, Vorix_Display_RequestTopology(1, &one, 0));
    // The request is still answered by a report of its own, but that report carries the host's
    // fixed layout instead of the one asked for.
    ASSERT_TRUE(recorder.wait_for_count(ReportKind::Topology, 2));
    EXPECT_TRUE(same_layout(fixed, recorder.of_kind(ReportKind::Topology)[1].displays));
    // A display count of 0 switches back to the software encoder, which the next line confirms.
    ASSERT_EQ(0, Vorix_Test_SetHardwareHost(0, 0, 0));
    EXPECT_EQ(HALV_VORIX_CLIENT_ENCODER_SOFTWARE, Vorix_get_encoder_type());
}

// A display buffer that keeps a copy of each whole frame as it is reported:
// the next frame is drawn into the buffer only after the report returns.
struct FrameSink {
    FrameSink(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
    static void refreshed(int, int x, int y, int w, int h, void* context) {
        auto* sink = static_cast<FrameSink*>(context);
        // Partial rectangles are ignored, so last_frame holds complete frames only. A sink
        // therefore makes progress only when the pump reports whole frames.
        if (x != 0 || y != 0 || w != sink->width || h != sink->height) return;
        {
            std::lock_guard<std::mutex> lock(sink->mutex);
            // The copy is made inside the callback and under the mutex, so a reader gets one
            // finished frame and not pixels that are being redrawn.
            sink->last_frame = sink->pixels;
            ++sink->frames;
        }
        sink->changed.notify_all();
    }
    // A frame begun after this call, or nothing when none came in time.
    std::optional<vorix_standin::Picture> next_whole_frame() {
        std::unique_lock<std::mutex> lock(mutex);
        // A frame may already be half drawn when this is called, so the next one is skipped. With
        // 7 frames counted, frame 8 may have begun before the call; frame 9 began after it.
        const uint64_t wanted = frames + 2;
        if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return frames >= wanted; })) return std::nullopt;
        vorix_standin::Picture picture;
        picture.width = width;
        picture.height = height;
        // The copy is taken while the lock is still held, so the callback cannot replace the frame
        // meanwhile.
        picture.pixels = last_frame;
        return picture;
    }
    int width, height;
    std::vector<uint32_t> pixels;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> last_frame;
    uint64_t frames = 0;
};

// What a client sends for a pixel: the scale's 0 and 65535 are the first and
// the last pixel of the layout, the pixels between rounded to the nearest step.
int32_t client_scale(int64_t offset, int64_t last) {
    // Adding half of the divisor rounds to the nearest step: pixel 320 of 0 to 639 gives (20971200
    // + 319) / 639 = 32819. The arithmetic is 64 bits wide because offset * 65535 soon exceeds 32
    // bits, and a layout one pixel wide returns 0 instead of dividing by zero. The offset must not
    // be negative.
    return last <= 0 ? 0 : static_cast<int32_t>((offset * 65535 + last / 2) / last);
}

// One parameter of the click test. The name also becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct ClickLayout {
    const char* name;
    std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> displays;
    int clicked;  // the display clicked on
};

// GoogleTest finds this function by its argument type and uses it to print the parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const ClickLayout& layout, std::ostream* out) { *out << layout.name; }

class ClickTest : public SessionTest, public ::testing::WithParamInterface<ClickLayout> {};

// A click at a pixel of a display, sent on the absolute scale as the client
// sends it, puts the host's cross on that very pixel: at the edges, next to
// them and in the middle, on layouts that start at the origin, beside it and
// left of it.
TEST_P(ClickTest, AClickOnTheAbsoluteScaleLandsOnThePixelClicked) {
    const ClickLayout& layout = GetParam();
    // Whole frames are required here because FrameSink skips every smaller rectangle and
    // next_whole_frame would run into its timeout.
    ASSERT_EQ(0, Vorix_Test_SetPumpMode(VORIX_TEST_PUMP_FULL_FRAMES));
    std::vector<std::unique_ptr<FrameSink>> sinks;
    // The buffers get the sizes of the layout that is requested further down, not those of the
    // layout the connect is answered with.
    for (size_t i = 0; i < layout.displays.size(); ++i) {
        sinks.push_back(std::make_unique<FrameSink>(layout.displays[i].width, layout.displays[i].height));
        ASSERT_EQ(0, Vorix_Display_SetDisplayBufferV2(static_cast<int>(i), sinks[i]->pixels.data(), sinks[i]->width,
                                                      sinks[i]->height, 0, &FrameSink::refreshed, sinks[i].get()));
    }
    // Ends the library before the sinks above are destroyed, whichever assertion leaves the test.
    ExitAtScopeEnd exit_before_the_sinks_go;
    connect_to_host();
    ASSERT_TRUE(recorder.wait_for_count(ReportKind::Topology, 1));
    ASSERT_EQ(0, Vorix_Display_RequestTopology(static_cast<uint32_t>(layout.displays.size()), layout.displays.data(),
                                               0));
    // The first report answers the connect and the second answers the request. Clicking earlier
    // would scale the position to the wrong layout.
    ASSERT_TRUE(recorder.wait_for_count(ReportKind::Topology, 2));
    ASSERT_TRUE(same_layout(layout.displays, recorder.of_kind(ReportKind::Topology).back().displays));

    // Finds the rectangle around all displays, with the last pixel included. For displays at -640
    // (640 wide) and 0 (800 wide), min_x is -640 and max_x is 799, so the horizontal scale spans
    // 1439 steps.
    int64_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
    for (const auto& d : layout.displays) {
        min_x = std::min<int64_t>(min_x, d.x);
        min_y = std::min<int64_t>(min_y, d.y);
        max_x = std::max<int64_t>(max_x, int64_t(d.x) + d.width - 1);
        max_y = std::max<int64_t>(max_y, int64_t(d.y) + d.height - 1);
    }
    const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY& display = layout.displays[static_cast<size_t>(layout.clicked)];
    FrameSink& sink = *sinks[static_cast<size_t>(layout.clicked)];
    const int w = display.width, h = display.height;
    // The outermost pixels reveal errors at the ends of the scale, their neighbours reveal wrong
    // rounding, and the middle reveals a wrong factor.
    const std::pair<int, int> pixels[] = {{0, 0}, {1, 1}, {w / 2, h / 2}, {w - 2, h - 2}, {w - 1, h - 1}};
    for (const auto& [px, py] : pixels) {
        SCOPED_TRACE("pixel " + std::to_string(px) + "," + std::to_string(py));
        // The pixel is moved from display to layout coordinates and then measured from the
        // layout's left edge. In the layout above, pixel 639 of the left display has offset -640 +
        // 639 + 640 = 639, which is sent as 29101.
        ASSERT_EQ(0, Vorix_Mouse_Send_Absolute(client_scale(display.x + px - min_x, max_x - min_x),
                                               client_scale(display.y + py - min_y, max_y - min_y), 0, 1));
        // Taken after the click call has returned, so a frame that was begun before the click is
        // not compared.
        const std::optional<vorix_standin::Picture> frame = sink.next_whole_frame();
        ASSERT_TRUE(frame) << "no whole frame came after the click";
        vorix_standin::PatternExpectation expected;
        expected.display = layout.clicked;
        expected.width = w;
        expected.height = h;
        expected.pointer = std::make_pair(px, py);
        // Leaves one pixel of slack in the search, so a cross that is off by one can still be
        // found and its real position shown by the exact comparison below.
        expected.pointer_slack = 1;
        const vorix_standin::PatternVerdict verdict = vorix_standin::compare_with_pattern(*frame, expected);
        ASSERT_TRUE(verdict.pointer_found) << "no cross near the pixel clicked";
        EXPECT_EQ(std::make_pair(px, py), *verdict.pointer_found) << "the cross is off the pixel clicked";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ClickTest,
    ::testing::Values(ClickLayout{"one_display", {{0, 0, 640, 480, 0}}, 0},
                      ClickLayout{"the_second_of_two_side_by_side", {{0, 0, 1280, 720, 0}, {1280, 0, 640, 480, 0}}, 1},
                      ClickLayout{"the_display_left_of_the_origin", {{-640, 0, 640, 480, 0}, {0, 0, 800, 600, 0}}, 0}),
    [](const ::testing::TestParamInfo<ClickLayout>& info) { return std::string(info.param.name); });

// One registration that must be refused, with the result expected for it. A case has a single bad
// value, so the result can be traced to that value.
struct BadBuffer {
    const char* name;
    int index, width, height, stride;
    bool null_pixels;
    int result;
};

// No session is needed: the arguments are checked at registration. Index 16 is the first one
// refused at the upper end, a stride of 32 is shorter than a row of 64 pixels, and a missing pixel
// pointer has its own code, -502.
TEST_F(SessionTest, BufferRegistrationsFromOutsideAreBounded) {
    std::vector<uint32_t> pixels(64 * 64);
    const std::vector<BadBuffer> cases = {
        {"negative index", -1, 64, 64, 0, false, -501}, {"index too high", 16, 64, 64, 0, false, -501},
        {"zero width", 0, 0, 64, 0, false, -501},       {"huge height", 0, 64, 20000, 0, false, -501},
        {"stride below width", 0, 64, 64, 32, false, -501}, {"no pixels", 0, 64, 64, 0, true, -502},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, Vorix_Display_SetDisplayBufferV2(c.index, c.null_pixels ? nullptr : pixels.data(), c.width,
                                                             c.height, c.stride, &DisplaySink::refreshed, nullptr));
    }
    // Clearing checks the range of the index as well and does not ignore an impossible one.
    EXPECT_EQ(-501, Vorix_Display_ClearDisplayBuffer(99));
}

}  // namespace
}  // namespace vorix_test
