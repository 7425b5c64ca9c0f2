// Host cursor shapes as the session windows show them: which records are
// accepted, what each pixel of a masked shape becomes, and visibility.
#include "in_session/view/CursorShapeData.h"
#include "in_session/view/CursorState.h"
#include "tests/in_session/GuiTestSupport.h"

#include <QBitmap>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Builds cursor records as a host would send them and checks which cursor a CursorState then
// shows. masked() and alpha() fill a Shape with a record and matching bytes, a case may bend one
// property, and Shape::copy() turns the result into the CursorShapeData that setCursorShape()
// takes; the tests read the outcome back through cursor(). Rows of masked data are padded to whole
// 32-bit words, so 33 pixels at 1 bit take 8 bytes, not 5.
uint32_t rowBytes(uint32_t depth, uint32_t width)
{
    return ((depth * width + 31) / 32) * 4;
}

struct Shape
{
    sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA record{};
    std::vector<uint8_t> bytes;
    bool withData = true;

    // The record as the library hands it over, pointing at this shape's bytes.
    CursorShapeData copy() const
    {
        // The pointer is set in a local record at each call and not kept in the Shape: shapes are
        // copied into the case table, and a stored pointer would go on naming the bytes of the
        // shape copied from.
        sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA handed = record;
        handed.data = withData ? bytes.data() : nullptr;
        return CursorShapeData(handed);
    }
};

Shape masked(int width, int height, int maskDepth, int colourDepth, int lengthChange = 0)
{
    Shape shape;
    shape.record.type = HALV_VORIX_CLIENT_CURSOR_TYPE_MASKED;
    shape.record.width = uint8_t(width);
    shape.record.height = uint8_t(height);
    shape.record.mask_depth = uint8_t(maskDepth);
    shape.record.colour_depth = uint8_t(colourDepth);
    // The AND rows come first and the colour rows follow them; 32x32 at 1 bit each gives (4 + 4) *
    // 32 = 256 bytes.
    const uint32_t length = (rowBytes(maskDepth, width) + rowBytes(colourDepth, width)) * height;
    // The AND mask all set: a fully transparent shape unless a case says so.
    shape.bytes.assign(length + 64, 0);
    std::fill(shape.bytes.begin(), shape.bytes.begin() + rowBytes(maskDepth, width) * height, 0xff);
    // Only the stated length moves, the bytes stay as they are, so a case can state a wrong size.
    // The sum is done in int because the change may be negative.
    shape.record.length = uint32_t(int(length) + lengthChange);
    return shape;
}

Shape alpha(int width, int height, int lengthChange = 0)
{
    Shape shape;
    shape.record.type = HALV_VORIX_CLIENT_CURSOR_TYPE_ALPHA;
    shape.record.width = uint8_t(width);
    shape.record.height = uint8_t(height);
    shape.record.hot_spot_x = 3;
    shape.record.hot_spot_y = 4;
    const uint32_t length = uint32_t(width * height * 4);
    // The 64 spare bytes keep a record that states one byte too many inside the buffer.
    shape.bytes.assign(length + 64, 0);
    shape.record.length = uint32_t(int(length) + lengthChange);
    return shape;
}

struct SizeCase
{
    const char* name;
    Shape shape;
    bool accepted;
    const char* rejectLine;  // the size line expected for a rejected masked shape
};

TEST(CursorStateTest, ShapesAreAcceptedOnlyWhenTheirSizesAddUp)
{
    // Qt needs a live application object for pixmaps and cursors, so this is declared first and
    // destroyed last.
    gui_test::Application app;
    Shape noData = alpha(48, 48);
    noData.withData = false;
    Shape wildLength = alpha(8, 8);
    // The buffer still holds 8 * 8 * 4 = 256 bytes and the spare ones; only the record claims
    // more.
    wildLength.record.length = 0x7fffffff;
    Shape wrongType = alpha(8, 8);
    wrongType.record.type = 2;
    Shape maskedNoData = masked(32, 32, 1, 1);
    maskedNoData.withData = false;

    // The padded rows give the sizes in the log lines: 48 pixels at 1 bit take 8 bytes, times 48
    // rows is 384 for either half, and 33 pixels at 32 bits take 132 bytes, times 32 rows is 4224.
    // The 48x48 and 64x64 monochrome shapes state a consistent length and must be refused all the
    // same.
    const SizeCase cases[] = {
        {"monochrome 32x32, length 256", masked(32, 32, 1, 1), true, nullptr},
        {"monochrome 32x32, length 255", masked(32, 32, 1, 1, -1), false,
         "colour_data_size=128 mask_data_size=128 bmp_data_size=255"},
        {"monochrome 48x48", masked(48, 48, 1, 1), false, "colour_data_size=384 mask_data_size=384"},
        {"monochrome 64x64", masked(64, 64, 1, 1), false, "colour_data_size=512 mask_data_size=512"},
        {"1-bit mask, 32-bit colour, 32x32", masked(32, 32, 1, 32), true, nullptr},
        {"1-bit mask, 32-bit colour, 33 wide", masked(33, 32, 1, 32), false, "colour_data_size=4224"},
        {"colour depth 8", masked(16, 16, 1, 8), false, nullptr},
        {"mask depth 2 with 1-bit colour", masked(16, 16, 2, 1), false, nullptr},
        {"masked length without data", maskedNoData, false, nullptr},
        {"alpha 48x48, 9216 bytes", alpha(48, 48), true, nullptr},
        // The record's length must match its picture: shorter would be read
        // past its end.
        {"alpha 48x48, 9215 bytes", alpha(48, 48, -1), false, nullptr},
        {"alpha 48x48, 9217 bytes", alpha(48, 48, 1), false, nullptr},
        {"alpha length without data", noData, false, nullptr},
        {"alpha with a wild length", wildLength, false, nullptr},
        {"alpha 0x0", alpha(0, 0), false, nullptr},
        {"type 2", wrongType, false, nullptr},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture and state are made anew for each row: the counts below are per shape, and a
        // refused shape must leave the arrow a new state starts with.
        gui_test::LogCapture log;
        CursorState state;
        EXPECT_EQ(c.accepted, state.setCursorShape(c.shape.copy()));
        EXPECT_EQ(c.accepted ? Qt::BitmapCursor : Qt::ArrowCursor, state.cursor().shape());
        EXPECT_EQ(c.accepted ? 0u : 1u, log.count("Received bad cursor shape from host"));
        if (c.rejectLine) {
            EXPECT_EQ(1u, log.count("convert_shape_to_image: Reject invalid cursor data:"));
            EXPECT_EQ(1u, log.count(c.rejectLine));
        }
    }
}

// Pixel x of a 32x32 monochrome shape set to (AND bit, XOR bit).
void setPixel(Shape& shape, int x, bool andBit, bool xorBit)
{
    uint8_t* mask = shape.bytes.data();
    // The colour rows start after 32 mask rows of 4 bytes. The offset holds for a 32x32 shape with
    // a 1-bit mask only, and x stays in the top row.
    uint8_t* colour = mask + 128;
    // The leftmost pixel is the highest bit of its byte: x = 3 gives 0x10 in byte 0.
    const uint8_t bit = uint8_t(0x80 >> (x % 8));
    mask[x / 8] = andBit ? (mask[x / 8] | bit) : (mask[x / 8] & ~bit);
    colour[x / 8] = xorBit ? (colour[x / 8] | bit) : (colour[x / 8] & ~bit);
}

TEST(CursorStateTest, MaskedPixelsBecomeBlackWhiteTransparentOrInverted)
{
    gui_test::Application app;
    struct PixelCase
    {
        const char* name;
        bool andBit, xorBit;
        bool bitmapBlack, maskOpaque;
    };
    // The last two columns follow QCursor's pairing of bitmap and mask: both set is black, mask
    // alone is white, neither is transparent, bitmap alone inverts what lies below.
    const PixelCase cases[] = {
        {"AND 0, XOR 0: black", false, false, true, true},
        {"AND 0, XOR 1: white", false, true, false, true},
        {"AND 1, XOR 0: transparent", true, false, false, false},
        {"AND 1, XOR 1: inverted", true, true, true, false},
    };
    Shape shape = masked(32, 32, 1, 1);
    for (int i = 0; i < 4; ++i)
        setPixel(shape, i, cases[i].andBit, cases[i].xorBit);
    CursorState state;
    ASSERT_TRUE(state.setCursorShape(shape.copy()));
    const QImage bitmap = state.cursor().bitmap().toImage();
    const QImage mask = state.cursor().mask().toImage();
    ASSERT_EQ(QSize(32, 32), bitmap.size());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].bitmapBlack, bitmap.pixel(i, 0) == qRgb(0, 0, 0));
        EXPECT_EQ(cases[i].maskOpaque, mask.pixel(i, 0) == qRgb(0, 0, 0));
    }
}

TEST(CursorStateTest, AlphaShapesKeepTheirPixelsAndHotSpot)
{
    gui_test::Application app;
    Shape shape = alpha(4, 2);
    // Pixels are fully opaque or all zero, so a trip through a premultiplied format cannot round
    // their colours.
    const uint32_t pixels[8] = {0xffff0000, 0x00000000, 0xff00ff00, 0xff0000ff,
                                0xff123456, 0xffffffff, 0x00000000, 0xff000000};
    std::memcpy(shape.bytes.data(), pixels, sizeof(pixels));
    CursorState state;
    ASSERT_TRUE(state.setCursorShape(shape.copy()));
    // A pixmap's own image format depends on the platform, so it is converted before the values
    // are compared.
    const QImage image = state.cursor().pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(QSize(4, 2), image.size());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pixels[i], image.pixel(i % 4, i / 4)) << "pixel " << i;
    EXPECT_EQ(QPoint(3, 4), state.cursor().hotSpot());
}

TEST(CursorStateTest, AHiddenCursorKeepsANewShapeForWhenItShows)
{
    gui_test::Application app;
    CursorState state;
    state.setCursorVisibility(false);
    EXPECT_EQ(Qt::BlankCursor, state.cursor().shape());
    ASSERT_TRUE(state.setCursorShape(alpha(8, 8).copy()));
    EXPECT_EQ(Qt::BlankCursor, state.cursor().shape());
    state.setCursorVisibility(true);
    EXPECT_EQ(Qt::BitmapCursor, state.cursor().shape());
    // A copy owns its bytes: the record may go once the callback returns.
    Shape shape = alpha(2, 1);
    const CursorShapeData copy = shape.copy();
    // Assigning the same size reuses the vector's storage, so a copy that only borrowed the
    // pointer would now read 0xee instead of the zero alpha() wrote.
    shape.bytes.assign(shape.bytes.size(), 0xee);
    EXPECT_EQ(0, copy.data()[0]);
}

}  // namespace
