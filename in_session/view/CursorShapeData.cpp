/*
 * Takes a deep copy of a cursor record, so later reads need nothing of the library's memory.
 */
#include "in_session/view/CursorShapeData.h"

CursorShapeData::CursorShapeData(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA& record)
    : type(record.type),
      hotSpotX(record.hot_spot_x),
      hotSpotY(record.hot_spot_y),
      width(record.width),
      height(record.height),
      maskDepth(record.mask_depth),
      colourDepth(record.colour_depth),
      length(record.length)
{
    // The limit is inclusive: 260100 bytes are copied, 260101 are not.
    if (record.length == 0 || !record.data || record.length > kMaxLength)
        return;
    m_bytes.assign(record.data, record.data + record.length);
    m_hasData = true;
}
