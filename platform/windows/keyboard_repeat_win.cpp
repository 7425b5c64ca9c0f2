/*
 * Converts the host's repeat timing from milliseconds to the system's delay index and speed scale,
 * limiting values beyond the scale's ends.
 */
#include "platform/windows/keyboard_repeat_win.h"

#include <algorithm>

namespace {

constexpr int kLongestDelayMs = 1000;
constexpr int kDelayStepMs = 250;
constexpr int kFastestSpeed = 31;
// The speed scale runs linearly from 2.5 to 30 repeats a second.
constexpr double kSlowestRepeatsPerSecond = 2.5;
constexpr double kRepeatsPerSecondRange = 27.5;

} // namespace

int repeat_delay_to_keyboard_delay(int delay_ms)
{
    if (delay_ms < 0)
        return -1;
    // Division truncates toward zero: 400 ms gives 150 / 250 = 0, and 2000 ms is capped to give 3.
    return (std::min(delay_ms, kLongestDelayMs) - kDelayStepMs) / kDelayStepMs;
}

int repeat_rate_to_keyboard_speed(int period_ms)
{
    if (period_ms <= 0)
        return kFastestSpeed;
    // A 100 ms period is 10 repeats a second: 7.5 * 31 / 27.5 = 8.45, returned as 8.
    const double speed =
        (1000.0 / period_ms - kSlowestRepeatsPerSecond) * kFastestSpeed / kRepeatsPerSecondRange;
    if (speed <= 0)
        return 0;
    if (speed > kFastestSpeed)
        return kFastestSpeed;
    return int(speed);
}
