#include "in_session/view/CursorState.h"

#include "in_session/view/CursorShapeData.h"
#include "session_base/log/ClientLog.h"

#include <QBitmap>
#include <QImage>
#include <QPixmap>

#include <cstring>

namespace
{
// The log's code for a shape the host should not have sent.
constexpr int32_t kBadShapeCode = 500;
// Monochrome cursors of up to 32 x 32 pixels: the buffers the two bit planes
// are rebuilt in.
constexpr uint32_t kMaxColourBytes = 4096;
constexpr uint32_t kMaxMaskBytes = 128;

uint32_t rowBytes(uint32_t depth, uint32_t width)
{
    return ((depth * width + 31) / 32) * 4;
}

bool bitAt(const uint8_t* plane, uint32_t rowStride, uint32_t row, uint32_t column)
{
    return (plane[row * rowStride + column / 8] >> (7 - column % 8)) & 1;
}

void flipBit(uint8_t* plane, uint32_t rowStride, uint32_t row, uint32_t column)
{
    plane[row * rowStride + column / 8] ^= uint8_t(0x80 >> (column % 8));
}

QCursor cursorFromArgb(const uint8_t* pixels, const CursorShapeData& shape, uint32_t stride)
{
    // The library's words are 0xAARRGGBB in host order, straight alpha: what
    // Format_ARGB32 holds. copy() detaches from the record's bytes.
    const QImage image = QImage(pixels, shape.width, shape.height, int(stride), QImage::Format_ARGB32).copy();
    return QCursor(QPixmap::fromImage(image), shape.hotSpotX, shape.hotSpotY);
}

QImage monoPlane(const uint8_t* bits, uint32_t stride, uint32_t height)
{
    QImage image(bits, int(stride * 8), int(height), int(stride), QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    return image;
}

bool convertMasked(const CursorShapeData& shape, QCursor& out)
{
    const uint32_t maskStride = rowBytes(shape.maskDepth, shape.width);
    const uint32_t colourStride = rowBytes(shape.colourDepth, shape.width);
    const uint32_t maskSize = maskStride * shape.height;
    const uint32_t colourSize = colourStride * shape.height;
    if (uint64_t(maskSize) + colourSize != shape.length || colourSize > kMaxColourBytes || maskSize > kMaxMaskBytes) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, kBadShapeCode,
                   "%s: Reject invalid cursor data: colour_data_size=%d mask_data_size=%d bmp_data_size=%d",
                   "convert_shape_to_image", int(colourSize), int(maskSize), int(shape.length));
        return false;
    }
    const uint8_t* andMask = shape.data();
    const uint8_t* colour = andMask + maskSize;
    if (shape.colourDepth == 32) {
        out = cursorFromArgb(colour, shape, colourStride);
        return true;
    }
    if (shape.colourDepth != 1 || shape.maskDepth != 1)
        return false;

    uint8_t colourBits[kMaxColourBytes];
    uint8_t maskBits[kMaxMaskBytes];
    std::memcpy(colourBits, colour, colourSize);
    std::memset(maskBits, 0, maskSize);
    // Where the AND bit is clear the pixel is painted: opaque, with the XOR
    // bit inverted so that 0 reads black and 1 white in the bitmap's colours.
    // Where it is set the mask stays clear: transparent, or inverted when the
    // XOR bit is set.
    for (uint32_t row = 0; row < shape.height; ++row)
        for (uint32_t column = 0; column < shape.width; ++column) {
            if (bitAt(andMask, maskStride, row, column))
                continue;
            flipBit(colourBits, colourStride, row, column);
            flipBit(maskBits, maskStride, row, column);
        }
    const QBitmap bitmap = QBitmap::fromImage(monoPlane(colourBits, colourStride, shape.height));
    const QBitmap mask = QBitmap::fromImage(monoPlane(maskBits, maskStride, shape.height));
    out = QCursor(bitmap, mask, shape.hotSpotX, shape.hotSpotY);
    return true;
}

bool convertAlpha(const CursorShapeData& shape, QCursor& out)
{
    // The picture must be exactly the record's bytes: a shorter record would
    // make the image read past them.
    const uint32_t expected = uint32_t(shape.width) * shape.height * 4;
    if (expected == 0 || shape.length != expected)
        return false;
    out = cursorFromArgb(shape.data(), shape, uint32_t(shape.width) * 4);
    return true;
}
}  // namespace

CursorState::CursorState() : m_shapeCursor(Qt::ArrowCursor), m_hiddenCursor(Qt::BlankCursor) {}

bool CursorState::convertShape(const CursorShapeData& shape, QCursor& out)
{
    bool converted = false;
    // A record that claims bytes it does not carry cannot be read at all.
    if (shape.length > 0 && shape.data()) {
        if (shape.type == HALV_VORIX_CLIENT_CURSOR_TYPE_ALPHA)
            converted = convertAlpha(shape, out);
        else if (shape.type == HALV_VORIX_CLIENT_CURSOR_TYPE_MASKED)
            converted = convertMasked(shape, out);
    }
    if (!converted)
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, kBadShapeCode, "Received bad cursor shape from host");
    return converted;
}

bool CursorState::setCursorShape(const CursorShapeData& shape)
{
    QCursor converted;
    if (!convertShape(shape, converted))
        return false;
    m_shapeCursor = converted;
    return true;
}

void CursorState::setCursorVisibility(bool visible)
{
    m_visible = visible;
}

QCursor CursorState::cursor() const
{
    return m_visible ? m_shapeCursor : m_hiddenCursor;
}
