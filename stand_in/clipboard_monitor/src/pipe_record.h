// The 276-byte record of the monitor pipe, read and written field by field
// at its byte offsets, little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clipboard_monitor {

constexpr size_t kRecordSize = 276;
constexpr uint32_t kStart = 1, kData = 2, kClear = 3, kStop = 5, kLog = 9;

using Bytes = std::vector<uint8_t>;

struct PipeRecord {
    uint32_t kind = 0;
    uint32_t first = 0;   // count or level
    uint32_t second = 0;  // index or code
    uint32_t format_id = 0;
    uint8_t text[256] = {};  // UTF-16LE name or 8-bit text
    uint32_t data_count = 0;
};

Bytes encode(const PipeRecord &record);
PipeRecord decode(const uint8_t *bytes);
// The name as UTF-16LE units with a terminator, cut to 127 units.
void set_name(PipeRecord &record, const std::u16string &name);
// The name as 8-bit text (units above 0x7F become '?'), up to the first NUL
// or the end of the field.
std::string name_of(const PipeRecord &record);
void set_text(PipeRecord &record, const std::string &text);

}  // namespace clipboard_monitor
