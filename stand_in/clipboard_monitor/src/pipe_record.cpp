/*
 * Converts records to and from their fixed byte layout and fills or reads the text field. encode
 * and decode must use the same offsets, so a change to one needs the same change in the other.
 */
#include "pipe_record.h"

#include <cstring>

namespace clipboard_monitor {

namespace {

void put_u32(uint8_t *at, uint32_t value) {
    // Shifting gives the same order on any host: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get_u32(const uint8_t *at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

Bytes encode(const PipeRecord &record) {
    Bytes bytes(kRecordSize, 0);
    put_u32(&bytes[0], record.kind);
    put_u32(&bytes[4], record.first);
    put_u32(&bytes[8], record.second);
    put_u32(&bytes[12], record.format_id);
    std::memcpy(&bytes[16], record.text, sizeof record.text);
    // The text takes bytes 16 to 271, so the count starts at 272 and ends the record at 276.
    put_u32(&bytes[272], record.data_count);
    return bytes;
}

PipeRecord decode(const uint8_t *bytes) {
    PipeRecord record;
    record.kind = get_u32(bytes);
    record.first = get_u32(bytes + 4);
    record.second = get_u32(bytes + 8);
    record.format_id = get_u32(bytes + 12);
    std::memcpy(record.text, bytes + 16, sizeof record.text);
    record.data_count = get_u32(bytes + 272);
    return record;
}

void set_name(PipeRecord &record, const std::u16string &name) {
    std::memset(record.text, 0, sizeof record.text);
    // Stopping at 127 leaves the last unit zero from the memset, as the terminator.
    for (size_t i = 0; i < name.size() && i < 127; ++i) {
        record.text[2 * i] = static_cast<uint8_t>(name[i]);
        record.text[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
    }
}

std::string name_of(const PipeRecord &record) {
    std::string name;
    // Bounded by the field, since a name may fill all 128 units without a terminator.
    for (size_t i = 0; i < 128; ++i) {
        const uint16_t unit = uint16_t(record.text[2 * i] | record.text[2 * i + 1] << 8);
        if (unit == 0) break;
        name += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return name;
}

void set_text(PipeRecord &record, const std::string &text) {
    std::memset(record.text, 0, sizeof record.text);
    // A text of 256 bytes or more fills the field and leaves no NUL.
    std::memcpy(record.text, text.data(), text.size() < sizeof record.text ? text.size() : sizeof record.text);
}

}  // namespace clipboard_monitor
