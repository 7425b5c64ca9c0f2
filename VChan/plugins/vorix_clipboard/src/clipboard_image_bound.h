// The one bound on an image, whichever way it goes and on either platform:
// width x height x 3 and its pixel bytes, width x height x bytes per pixel,
// each stay within it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t kHalvClipboardImageLimit = 0x1400000;  // 20 MiB

// True when an image of this size keeps the bound; `size` receives the
// figure that failed.
bool halvvchan_clipboard_image_within_limits(uint32_t width, uint32_t height, uint32_t bits_per_pixel, uint64_t *size);

enum class halv_dib_bound { within, too_large, unreadable };

// What a device-independent bitmap's header says of its size, against the
// bound; `unreadable` when the body is too short for the header's fields.
halv_dib_bound halvvchan_clipboard_dib_within_limits(const unsigned char *dib, size_t size, uint64_t *refused_size);
