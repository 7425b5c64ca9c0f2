#pragma once

#include "vorix_client.h"

#include <QMetaType>

#include <cstdint>
#include <vector>

// The host's cursor shape, copied out of the library's record (which lives
// only for the callback) so that it can travel to the GUI thread.
class CursorShapeData
{
public:
    // The largest picture a record can describe: 255 x 255 pixels of 32 bits.
    // A record claiming more bytes is not copied (it keeps its length without
    // data and converts as a bad shape), so a wild length never reads past the
    // library's buffer.
    static constexpr uint32_t kMaxLength = 255u * 255u * 4u;

    CursorShapeData() = default;
    explicit CursorShapeData(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA& record);
    virtual ~CursorShapeData() = default;
    CursorShapeData(const CursorShapeData&) = default;
    CursorShapeData& operator=(const CursorShapeData&) = default;

    uint32_t type = 0;
    uint8_t hotSpotX = 0;
    uint8_t hotSpotY = 0;
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t maskDepth = 0;
    uint8_t colourDepth = 0;
    // Null when the record carried no data for its length.
    const uint8_t* data() const { return m_hasData ? m_bytes.data() : nullptr; }
    uint32_t length = 0;

private:
    bool m_hasData = false;
    std::vector<uint8_t> m_bytes;
};

Q_DECLARE_METATYPE(CursorShapeData)
