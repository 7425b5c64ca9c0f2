// Standard base64 (RFC 4648 alphabet, "=" padding) in both directions.
#include <cstring>

#include "base64_alphabet.h"
#include "halv_session_tag.h"

namespace {

using halv_event_internal::kBase64Alphabet;
constexpr int kNotInAlphabet = -1;
constexpr int kPad = -2;

int sextet_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return kPad;
    return kNotInAlphabet;
}

size_t encoded_length(size_t length) { return (length + 2) / 3 * 4; }

// One group of four characters: how many bytes it yields (1 to 3), or a
// result code for a foreign character or a misplaced "=".
int decode_group(const char* group, bool last_group, uint8_t bytes[3]) {
    int sextets[4];
    for (int i = 0; i < 4; ++i) sextets[i] = sextet_of(group[i]);
    for (int i = 0; i < 4; ++i)
        if (sextets[i] == kNotInAlphabet) return HALV_ERR_FAILURE;
    if (sextets[0] == kPad || sextets[1] == kPad) return HALV_ERR_FAILURE;
    if (sextets[2] == kPad && sextets[3] != kPad) return HALV_ERR_FAILURE;
    const int yield = sextets[2] == kPad ? 1 : sextets[3] == kPad ? 2 : 3;
    // Padding ends the data: a padded group anywhere but at the end is misplaced.
    if (yield < 3 && !last_group) return HALV_ERR_FAILURE;
    const uint32_t word = (static_cast<uint32_t>(sextets[0]) << 18) | (static_cast<uint32_t>(sextets[1]) << 12) |
                          (static_cast<uint32_t>(sextets[2] & 0x3F) << 6) | static_cast<uint32_t>(sextets[3] & 0x3F);
    bytes[0] = static_cast<uint8_t>(word >> 16);
    bytes[1] = static_cast<uint8_t>(word >> 8);
    bytes[2] = static_cast<uint8_t>(word);
    return yield;
}

}  // namespace

extern "C" {

int halv_util_convert_to_base64(const void* data, size_t length, char* out, size_t out_size) {
    if (out == nullptr || (data == nullptr && length > 0)) return HALV_ERR_NULL_POINTER;
    if (encoded_length(length) + 1 > out_size) return HALV_ERR_NO_ROOM;
    const auto* bytes = static_cast<const uint8_t*>(data);
    char* next = out;
    for (size_t i = 0; i < length; i += 3) {
        const size_t left = length - i;
        const uint32_t word = (static_cast<uint32_t>(bytes[i]) << 16) |
                              (left > 1 ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0u) |
                              (left > 2 ? static_cast<uint32_t>(bytes[i + 2]) : 0u);
        *next++ = kBase64Alphabet[(word >> 18) & 0x3F];
        *next++ = kBase64Alphabet[(word >> 12) & 0x3F];
        *next++ = left > 1 ? kBase64Alphabet[(word >> 6) & 0x3F] : '=';
        *next++ = left > 2 ? kBase64Alphabet[word & 0x3F] : '=';
    }
    *next = '\0';
    return HALV_OK;
}

// Decodes whole groups of four; a trailing partial group is ignored. Every
// group needs room for the bytes it yields, and a full group for three.
int halv_util_convert_from_base64(const char* text, size_t text_length, void* out, size_t out_size) {
    if (text == nullptr || out == nullptr) return HALV_ERR_NULL_POINTER;
    const size_t usable = text_length - text_length % 4;
    auto* next = static_cast<uint8_t*>(out);
    size_t room = out_size;
    for (size_t i = 0; i < usable; i += 4) {
        uint8_t bytes[3];
        const int yield = decode_group(text + i, i + 4 == usable, bytes);
        if (yield < 0) return yield;
        if (room < static_cast<size_t>(yield)) return HALV_ERR_NO_ROOM;
        memcpy(next, bytes, static_cast<size_t>(yield));
        next += yield;
        room -= static_cast<size_t>(yield);
    }
    return HALV_OK;
}

}  // extern "C"
