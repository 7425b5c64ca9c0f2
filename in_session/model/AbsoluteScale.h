#pragma once

#include <cstdint>

// The session library's absolute mouse scale, 0..65535 over a span of
// pixels. `last` is the offset of the span's last pixel (its size less one):
// the first pixel is 0 and the last 65535. Both ways round to the nearest,
// so that a pixel mapped to the scale and back by the host, which rounds as
// well, is the pixel it was, on spans up to 65536 pixels; wider spans have
// more pixels than the scale has steps. A span of one pixel maps to 0.
namespace absolute_scale {

constexpr int64_t kMaximum = 65535;

int64_t fromPixel(int64_t offset, int64_t last);
int64_t toPixel(int64_t value, int64_t last);

}  // namespace absolute_scale
