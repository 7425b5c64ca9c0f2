#include "in_session/model/AbsoluteScale.h"

namespace {

// numerator / denominator to the nearest integer, halves away from zero;
// the denominator is positive. Offsets left of a layout are negative.
int64_t dividedToNearest(int64_t numerator, int64_t denominator)
{
    const int64_t half = denominator / 2;
    return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

}  // namespace

namespace absolute_scale {

int64_t fromPixel(int64_t offset, int64_t last)
{
    if (last <= 0)
        return 0;
    return dividedToNearest(offset * kMaximum, last);
}

int64_t toPixel(int64_t value, int64_t last)
{
    if (last <= 0)
        return 0;
    return dividedToNearest(value * last, kMaximum);
}

}  // namespace absolute_scale
