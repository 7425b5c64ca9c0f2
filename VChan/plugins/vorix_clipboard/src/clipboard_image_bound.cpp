/*
 * Tests an image's pixel dimensions against kHalvClipboardImageLimit. The bitmap check only pulls
 * width, height and bit count out of the header and hands them to the plain check, so both apply
 * the same arithmetic; neither looks at the pixels.
 */
#include "clipboard_image_bound.h"

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
// Width, height, planes and bit count of the larger headers.
constexpr uint32_t kInfoFieldsEnd = 16;

uint32_t u32_at(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16_at(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t magnitude(uint32_t stored) {
    const auto value = static_cast<int32_t>(stored);
    // Unsigned negation also covers INT32_MIN, giving 0x80000000. With both sides at most 2^31,
    // area * 3 stays below 2^64.
    return value < 0 ? 0u - stored : stored;
}

}  // namespace

bool halvvchan_clipboard_image_within_limits(uint32_t width, uint32_t height, uint32_t bits_per_pixel, uint64_t *size) {
    const uint64_t area = uint64_t(width) * height;
    if (area * 3 > kHalvClipboardImageLimit) {
        if (size != nullptr) *size = area * 3;
        return false;
    }
    // Whole bytes only, so 1 and 4 bpp give 0 here and rest on the test above. At 32 bpp this one
    // is stricter: 2560 x 2048 gives exactly 20971520 and passes, 2561 x 2048 is refused.
    if (area * (bits_per_pixel / 8) > kHalvClipboardImageLimit) {
        if (size != nullptr) *size = area * (bits_per_pixel / 8);
        return false;
    }
    return true;
}

halv_dib_bound halvvchan_clipboard_dib_within_limits(const unsigned char *dib, size_t size, uint64_t *refused_size) {
    if (dib == nullptr || size < 4) return halv_dib_bound::unreadable;
    const uint32_t header = u32_at(dib);
    uint32_t width = 0, height = 0, bits = 0;
    if (header == kCoreHeaderSize && size >= kCoreHeaderSize) {
        width = u16_at(dib + 4);
        height = u16_at(dib + 6);
        bits = u16_at(dib + 10);
    } else if (header >= kInfoFieldsEnd && size >= kInfoFieldsEnd) {
        // A top-down image gives its height as a negative number.
        width = magnitude(u32_at(dib + 4));
        height = magnitude(u32_at(dib + 8));
        bits = u16_at(dib + 14);
    } else {
        return halv_dib_bound::unreadable;
    }
    return halvvchan_clipboard_image_within_limits(width, height, bits, refused_size) ? halv_dib_bound::within
                                                                                      : halv_dib_bound::too_large;
}
