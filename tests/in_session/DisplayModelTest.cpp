/*
 * Checks how the layout of a host's displays is accepted, arranged and used to convert mouse
 * positions. Host entries become a Topology through topology_from_host_report(), fixForHardHost()
 * spreads out displays that were all reported at the origin, and two transform calls map a
 * display's pixels to the 0 to 65535 scale and back. The fixture-based tests share a log per
 * suite, which some of them search for expected lines, and a per-test collector of internal
 * errors. Most inputs are rows of parameter tables; the rest are single tests of the scale, the
 * bounding box and the display buffer.
 */
#include "in_session/controller/VorixWrapper.h"
#include "in_session/model/AbsoluteScale.h"
#include "in_session/model/DisplayIdentifier.h"
#include "in_session/model/HardwareHost.h"
#include "in_session/model/HostTopology.h"
#include "in_session/model/IDisplay.h"
#include "in_session/model/IDisplayRefreshListener.h"
#include "in_session/model/IndirectDisplayFactory.h"
#include "in_session/model/Topology.h"
#include "tests/in_session/InSessionTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

using namespace in_session_test;

namespace {

class DisplayModelTest : public ::testing::Test
{
protected:
    // One log serves the whole suite, so a test that expects a line to be absent must search for
    // text that no other row of its suite can write.
    static void SetUpTestSuite() { SuiteLog::open("in_session_model_test"); }
    static void TearDownTestSuite() { SuiteLog::close(); }
    void SetUp() override
    {
        // The model asks the session library through the wrapper, as in the
        // client, which always holds one.
        set_hardware_host_query(&VorixWrapper::hostEncodesInHardware);
        Vorix_Exit();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // library that did not reset.
        ASSERT_EQ(0, Vorix_Test_Reset());
        errors = std::make_unique<InternalErrors>();
    }
    void TearDown() override
    {
        errors.reset();
        Vorix_Test_Reset();
    }

    std::unique_ptr<InternalErrors> errors;
};

// Namespace-scope objects of one source file are initialised in the order they are written, so
// this must stay above the layouts built from it.
const Topology::DisplayInfo kFullHd = display(0, 0, 1920, 1080);

// One case of either mapping. Forward: pixel (x, y) of display `id` to the
// absolute scale; reverse: absolute (x, y) to a display and its pixel.
struct MappingCase
{
    const char* name;
    Topology topology;
    bool forward;
    // Read in the forward direction only; the reverse one finds the display itself.
    unsigned id;
    int x, y;
    // When false, the three expected values after it are not compared.
    bool found;
    unsigned outId;
    int outX, outY;
};

// GoogleTest picks this overload by the argument's type when it prints a parameter; without it,
// the object would be dumped as raw bytes.
void PrintTo(const MappingCase& c, std::ostream* out)
{
    *out << c.name;
}

class MappingTest : public DisplayModelTest, public ::testing::WithParamInterface<MappingCase>
{
};

TEST_P(MappingTest, MapsAsTheLibraryScaleRequires)
{
    const MappingCase& c = GetParam();
    // Start values that no row expects as a result, so an output left unwritten shows up in the
    // comparisons.
    unsigned id = 99;
    int x = -7, y = -7;
    bool found;
    if (c.forward) {
        found = c.topology.transformMouseFromDisplayToTopology(c.id, c.x, c.y, true, x, y);
        // The forward call returns no display, so the expected one is filled in and the shared
        // check below holds for both directions.
        id = c.outId;
    } else {
        found = c.topology.transformMouseFromTopologyToDisplay(c.x, c.y, id, x, y);
    }
    ASSERT_EQ(c.found, found);
    if (c.found) {
        EXPECT_EQ(c.outId, id);
        EXPECT_EQ(c.outX, x);
        EXPECT_EQ(c.outY, y);
    } else {
        // Nothing is written when there is no mapping.
        EXPECT_EQ(-7, x);
        EXPECT_EQ(-7, y);
    }
    EXPECT_TRUE(errors->functions().empty());
}

// Two displays of 1920 give x from 0 to 3839, so the scale divides by 3839, the last pixel's
// offset, and not by the width of 3840.
const Topology kSideBySide = layout({kFullHd, display(1920, 0, 1920, 1080)});
// 40000 pixels wide: the products with 65535 leave 32 bits.
const Topology kWide = layout({display(0, 0, 20000, 1000), display(20000, 0, 20000, 1000)});
// The box starts at x = -1920 here, so pixel 0 of display 0 is position 0 on the scale and pixel 0
// of display 1 is offset 1920.
const Topology kLeftOfOrigin = layout({display(-1920, 0, 1920, 1080), kFullHd});
const Topology kShifted = layout({display(100, 0, 1920, 1080)});

INSTANTIATE_TEST_SUITE_P(
    Layouts, MappingTest,
    ::testing::Values(
        MappingCase{"last_pixel_of_one_display", layout({kFullHd}), true, 0, 1919, 1079, true, 0, 65535, 65535},
        MappingCase{"first_pixel_of_one_display", layout({kFullHd}), true, 0, 0, 0, true, 0, 0, 0},
        MappingCase{"first_pixel_of_the_second_display", kSideBySide, true, 1, 0, 0, true, 1, 32776, 0},
        MappingCase{"unknown_display", kSideBySide, true, 2, 0, 0, false, 0, 0, 0},
        MappingCase{"span_of_zero", layout({display(0, 0, 1, 1)}), true, 0, 0, 0, false, 0, 0, 0},
        MappingCase{"wide_layout_last_pixel", kWide, true, 1, 19999, 999, true, 1, 65535, 65535},
        MappingCase{"wide_layout_middle", kWide, true, 1, 0, 0, true, 1, 32768, 0},
        MappingCase{"outside_is_clamped", layout({kFullHd}), true, 0, 5000, -20, true, 0, 65535, 0},
        MappingCase{"reverse_last_position", layout({kFullHd}), false, 0, 65535, 65535, true, 0, 1919, 1079},
        MappingCase{"reverse_into_the_second_display", kSideBySide, false, 0, 32777, 0, true, 1, 0, 0},
        MappingCase{"reverse_wide_layout", kWide, false, 0, 65535, 65535, true, 1, 19999, 999},
        MappingCase{"reverse_on_an_empty_layout", Topology(), false, 0, 100, 100, false, 0, 0, 0},
        // Layouts that do not start at (0, 0) run the scale from their own
        // corner both ways.
        MappingCase{"left_of_the_origin", kLeftOfOrigin, true, 0, 895, 503, true, 0, 15278, 30551},
        MappingCase{"reverse_left_of_the_origin", kLeftOfOrigin, false, 0, 15278, 30551, true, 0, 895, 503},
        MappingCase{"shifted_last_pixel", kShifted, true, 0, 1919, 1079, true, 0, 65535, 65535},
        MappingCase{"reverse_shifted_first_position", kShifted, false, 0, 0, 0, true, 0, 0, 0}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

// The client maps its own pixels to the scale and the host's positions back:
// both ways must agree on the display and the pixel, wherever the layout's
// corner lies.
TEST_F(DisplayModelTest, APixelComesBackOnItsOwnDisplay)
{
    struct RoundTrip
    {
        const char* name;
        Topology topology;
        unsigned id;
        int x, y;
    };
    // Pixels are counted from their own display's corner: pixel 10 of the right display of two is
    // offset 1930 in the whole layout. The rows avoid exact ends of the scale, where clamping
    // could hide an error of one.
    const RoundTrip cases[] = {
        {"left display of two, the right one at the origin", kLeftOfOrigin, 0, 895, 503},
        {"right display of two", kLeftOfOrigin, 1, 10, 1000},
        {"one display at (100, 0)", kShifted, 0, 1917, 0},
        {"one display below the origin", layout({display(0, 300, 1280, 1024)}), 0, 640, 1000},
        {"side by side from the origin", kSideBySide, 1, 1900, 20},
        {"last pixel but one", kSideBySide, 1, 1918, 1078},
        {"second pixel", kLeftOfOrigin, 0, 1, 1},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        int scaledX = 0, scaledY = 0;
        ASSERT_TRUE(c.topology.transformMouseFromDisplayToTopology(c.id, c.x, c.y, true, scaledX, scaledY));
        unsigned id = 99;
        int x = -1, y = -1;
        // The scaled pair goes back in unchanged, so any difference comes from the two mappings
        // disagreeing and not from the test's own arithmetic.
        ASSERT_TRUE(c.topology.transformMouseFromTopologyToDisplay(scaledX, scaledY, id, x, y));
        EXPECT_EQ(c.id, id);
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.y, y);
    }
}

// The scale over spans of every kind of size, as the client maps a pixel and
// a host that rounds to the nearest pixel reads it back: the host lands on
// the pixel clicked, and the edges are 0 and 65535. Spans wider than the
// scale has steps cannot tell every pixel apart; there a pixel comes back as
// one the scale does not tell from it.
TEST(AbsoluteScaleTest, APixelMappedToTheScaleComesBackAsItself)
{
    // The sizes cluster around 32768 and 65536, where the scale's steps per pixel drop to about
    // two and then one, and go on to spans with many pixels per step.
    const int64_t sizes[] = {1, 2, 3, 640, 1079, 1080, 1366, 1920, 2560, 3839, 3840, 7680, 32767, 32768, 40000,
                             65534, 65535, 65536, 65537, 100000, 1 << 20};
    for (const int64_t size : sizes) {
        const int64_t last = size - 1;
        for (const int64_t pixel : {int64_t(0), int64_t(1), size / 2, size - 2, last}) {
            // Small sizes produce candidates outside the span: size 1 gives pixel 1 and pixel -1,
            // and only pixel 0 is left.
            if (pixel < 0 || pixel > last)
                continue;
            SCOPED_TRACE("size " + std::to_string(size) + ", pixel " + std::to_string(pixel));
            const int64_t value = absolute_scale::fromPixel(pixel, last);
            ASSERT_GE(value, 0);
            ASSERT_LE(value, 65535);
            // Adding half the divisor turns the truncating division into rounding to nearest,
            // which works because neither factor is negative. The product needs 64 bits: for the
            // largest span it is about 68.7 billion.
            const int64_t back = (value * last + 65535 / 2) / 65535;  // the host's way back
            EXPECT_EQ(back, absolute_scale::toPixel(value, last)) << "the client reads the scale as the host does";
            // With one pixel, the first is also the last; it must map to 0, so the upper edge is
            // not asked of it.
            if (pixel == last && size > 1) {
                EXPECT_EQ(65535, value);
            }
            if (pixel == 0) {
                EXPECT_EQ(0, value);
            }
            // At size 65536 the last offset is 65535, exactly one step per pixel; that is the
            // widest span in which pixels stay distinct.
            if (size <= 65536) {
                EXPECT_EQ(pixel, back);
            } else {
                // In a span of 1 << 20 pixels, about 16 share a step: pixel 1 maps to 0 and comes
                // back as pixel 0, whose value is 0 as well.
                EXPECT_EQ(value, absolute_scale::fromPixel(back, last));
            }
        }
    }
}

TEST_F(DisplayModelTest, AnEmptyTopologyHoldsTheEmptyBoxAndAddingLogsTheNewBox)
{
    Topology topology;
    EXPECT_TRUE(topology.isEmpty());
    // The empty box is inside out, lowest value as the maximum and highest as the minimum, so
    // taking min and max with the first display yields that display's own box.
    EXPECT_EQ(INT_MAX, topology.minX());
    EXPECT_EQ(INT_MAX, topology.minY());
    EXPECT_EQ(INT_MIN, topology.maxX());
    EXPECT_EQ(INT_MIN, topology.maxY());
    topology.addDisplay(display(-1280, 0, 1280, 1024));
    topology.addDisplay(kFullHd);
    EXPECT_EQ(-1280, topology.minX());
    // The maximum is the last pixel inside, not the one after it: 0 + 1920 - 1.
    EXPECT_EQ(1919, topology.maxX());
    EXPECT_EQ(1079, topology.maxY());
    EXPECT_NE(SuiteLog::text().find("addDisplay: 1920x1080 min:(-1280,0) max:(1919,1079)"), std::string::npos);
}

struct HostFixCase
{
    const char* name;
    uint32_t hardwareDisplays;  // 0: a software host
    std::vector<int> widths;
    // Running sums of the widths before each display: 1920, then 1920 + 1280 = 3200, then 3200 +
    // 1024 = 4224.
    std::vector<int> expectedX;
    bool softwareHostNoted;
};

// Test names and failure messages name the row, not its bytes.
void PrintTo(const HostFixCase& row, std::ostream* out)
{
    *out << row.name;
}

class FixForHardHostTest : public DisplayModelTest, public ::testing::WithParamInterface<HostFixCase>
{
};

TEST_P(FixForHardHostTest, DisplaysAtTheOriginAreLaidOutInARowWithoutAnInternalError)
{
    const HostFixCase& c = GetParam();
    // Must come before fixForHardHost(), whose result for the log depends on whether the host
    // encodes in hardware.
    ASSERT_EQ(0, Vorix_Test_SetHardwareHost(c.hardwareDisplays, 1920, 1080));
    Topology topology;
    for (int width : c.widths)
        topology.addDisplay(display(0, 0, width, 1080));
    topology.fixForHardHost();
    ASSERT_EQ(c.expectedX.size(), topology.numDisplays());
    for (unsigned i = 0; i < topology.numDisplays(); ++i) {
        EXPECT_EQ(c.expectedX[i], topology.displayInfo(i).x) << i;
        EXPECT_EQ(0, topology.displayInfo(i).y);
        EXPECT_EQ(c.widths[i], topology.displayInfo(i).width);
    }
    EXPECT_EQ(0u, topology.getPrimaryDisplayId());
    // A software host sending this is outside input: noted, never fatal.
    EXPECT_TRUE(errors->functions().empty());
    // The count is part of the searched text, so in the shared log the rows with three displays
    // and one cannot match the line left by the software host's four.
    const std::string noted = "a software host reported " + std::to_string(c.widths.size()) + " displays";
    EXPECT_EQ(c.softwareHostNoted, SuiteLog::text().find(noted) != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, FixForHardHostTest,
    ::testing::Values(HostFixCase{"hardware_host_three", 3, {1920, 1280, 1024}, {0, 1920, 3200}, false},
                      HostFixCase{"software_host_four", 0, {1920, 1280, 1024, 800}, {0, 1920, 3200, 4224}, true},
                      HostFixCase{"single_display", 1, {1920}, {0}, false}),
    [](const ::testing::TestParamInfo<HostFixCase>& info) { return std::string(info.param.name); });

TEST_F(DisplayModelTest, AnOriginThatNoDisplayHasGivesMinusOne)
{
    const Topology topology = kSideBySide;
    EXPECT_EQ(1, topology.associatedDisplayId(1920, 0));
    // The point (1919, 0) lies inside display 0 but is not its origin: only an exact corner counts
    // as a match.
    EXPECT_EQ(-1, topology.associatedDisplayId(1919, 0));
    EXPECT_EQ(-1, Topology().associatedDisplayId(0, 0));
}

TEST_F(DisplayModelTest, MinimumOriginsOverTheFirstDisplaysAndSwapsKeepTheBox)
{
    Topology topology = layout({display(100, 50, 10, 10), display(-30, 70, 10, 10), display(-500, -500, 10, 10)});
    // The argument is how many displays to look at, from the first: 2 leaves out the third at
    // -500, and 0 stands for all of them.
    EXPECT_EQ(-30, topology.getMinOriginX(2));
    EXPECT_EQ(50, topology.getMinOriginY(2));
    EXPECT_EQ(-500, topology.getMinOriginX(0));
    topology.swapDisplays(0, 2);
    // Index 3 is past the last of three displays; the call must leave the order made by the swap
    // before it.
    topology.swapDisplays(0, 3);
    EXPECT_EQ(-500, topology.displayInfo(0).x);
    EXPECT_EQ(-500, topology.minX());
    // Swapping changes places in the list only, so the right edge is still that of the display at
    // x = 100: 100 + 10 - 1.
    EXPECT_EQ(109, topology.maxX());
}

class CountingListener : public IDisplayRefreshListener
{
public:
    void displayRefreshed(int x, int y, int w, int h) override
    {
        ++calls;
        last = {x, y, w, h};
    }
    int calls = 0;
    std::vector<int> last;
};

TEST_F(DisplayModelTest, ADisplayIsAnRgb32BufferNamedByItsOriginAndRefreshesOnlyItsCurrentListener)
{
    IndirectDisplayFactory factory;
    IDisplay* display = factory.create(33, 20, DisplayIdentifier{-1920, 1080});
    EXPECT_EQ(33, display->width());
    EXPECT_EQ(20, display->height());
    EXPECT_GE(display->stride(), 33);
    ASSERT_NE(nullptr, display->buffer());
    // The origin's y fills the upper 32 bits and x the lower. The negative x goes through uint32_t
    // first, since widening it directly would extend its sign over y's half.
    EXPECT_EQ((uint64_t(1080) << 32) | uint64_t(uint32_t(-1920)), display->uniqueId());
    CountingListener listener;
    // Refreshed before a listener is set, with one, and after null has removed it: only the middle
    // call may be counted, and the other two must do no harm.
    display->refresh(0, 0, 1, 1);
    display->setRefreshListener(&listener);
    display->refresh(1, 2, 3, 4);
    display->setRefreshListener(nullptr);
    display->refresh(5, 6, 7, 8);
    EXPECT_EQ(1, listener.calls);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), listener.last);
    // The factory hands out a plain pointer, and the display is given back to the factory that
    // made it.
    factory.destroy(display);
}

struct HostReportCase
{
    const char* name;
    std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> entries;
    bool accepted;
    const char* logLine;  // the line a refusal leaves; "" for none
};

// Test names and failure messages name the row, not its bytes.
void PrintTo(const HostReportCase& row, std::ostream* out)
{
    *out << row.name;
}

class HostReportTest : public DisplayModelTest, public ::testing::WithParamInterface<HostReportCase>
{
};

TEST_P(HostReportTest, OnlyLayoutsARealHostCanSendBecomeTopologies)
{
    const HostReportCase& c = GetParam();
    const std::optional<Topology> topology = topology_from_host_report(unsigned(c.entries.size()), c.entries.data());
    // Fatal on purpose: the optional is dereferenced further down, which is only allowed when it
    // holds a topology.
    ASSERT_EQ(c.accepted, topology.has_value());
    EXPECT_TRUE(errors->functions().empty());
    if (*c.logLine) {
        EXPECT_NE(SuiteLog::text().find(c.logLine), std::string::npos) << c.logLine;
    }
    // An empty report is accepted as a topology without displays, so there is no first display to
    // compare.
    if (!c.accepted || c.entries.empty())
        return;
    ASSERT_EQ(c.entries.size(), topology->numDisplays());
    // The library's entry order is x, y, width, height, rotation.
    const Topology::DisplayInfo& first = topology->displayInfo(0);
    EXPECT_EQ(c.entries[0].x, first.x);
    EXPECT_EQ(c.entries[0].y, first.y);
    EXPECT_EQ(c.entries[0].width, first.width);
    EXPECT_EQ(c.entries[0].height, first.height);
    EXPECT_EQ(c.entries[0].rotation, first.rotation);
}

using Entries = std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY>;

// The limit on the total is 67108864 pixels, which one display of 16384x4096 meets exactly and
// eight of 3840x2160 stay just under with 66355200. Sixteen of 16384x16384 make 4294967296, which
// is 2 to the 32nd and would wrap to 0 in a 32-bit sum, so that row also proves the total is
// counted wider. Origins may lie up to 1 << 20 from zero on either side, that value included.
INSTANTIATE_TEST_SUITE_P(
    Reports, HostReportTest,
    ::testing::Values(
        HostReportCase{"one_display_with_every_field", {{-5, 7, 800, 600, 180}}, true, ""},
        HostReportCase{"eight_4k_displays", Entries(8, {0, 0, 3840, 2160, 0}), true, ""},
        HostReportCase{"one_of_the_largest", {{0, 0, 16384, 4096, 0}}, true, ""},
        // One 32-bit image per display: 16 GiB, then 512 MiB.
        HostReportCase{"sixteen_of_the_largest", Entries(16, {0, 0, 16384, 16384, 0}), false,
                       "The host reported a topology of 4294967296 pixels in all (at most 67108864); it is ignored"},
        HostReportCase{"two_of_the_largest", Entries(2, {0, 0, 16384, 16384, 0}), false,
                       "The host reported a topology of 536870912 pixels in all"},
        HostReportCase{"seventeen_displays", Entries(17, {0, 0, 100, 100, 0}), false,
                       "The host reported a topology of 17 displays; it is ignored"},
        HostReportCase{"zero_width", {{0, 0, 100, 100, 0}, {100, 0, 0, 100, 0}}, false,
                       "The host reported display 1 as 0x100; its topology is ignored"},
        HostReportCase{"negative_height", {{0, 0, 100, -1, 0}}, false, ""},
        HostReportCase{"too_wide", {{0, 0, 16385, 100, 0}}, false, ""},
        // Lining such origins up with the local monitors overflows.
        HostReportCase{"x_near_the_smallest_int", {{0, 0, 100, 100, 0}, {INT_MIN + 5, 0, 100, 100, 0}}, false,
                       "The host reported display 1 at (-2147483643,0); its topology is ignored"},
        HostReportCase{"y_near_the_largest_int", {{0, INT_MAX - 50, 100, 100, 0}}, false,
                       "The host reported display 0 at (0,2147483597); its topology is ignored"},
        HostReportCase{"origins_at_the_bound", {{-(1 << 20), 1 << 20, 100, 100, 0}}, true, ""},
        HostReportCase{"none", {}, true, ""}),
    [](const ::testing::TestParamInfo<HostReportCase>& info) { return std::string(info.param.name); });

}  // namespace
