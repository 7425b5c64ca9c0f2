// Time arithmetic every system shares; the clocks themselves are the
// system's own (time_<system>.cpp).
#include "halv_event.h"
#include "halv_time.h"

namespace {

constexpr uint32_t kMsPerSecond = 1000;
constexpr uint32_t kMsPerMinute = 60 * kMsPerSecond;
constexpr uint32_t kMsPerHour = 60 * kMsPerMinute;
constexpr uint32_t kMsPerDay = 24 * kMsPerHour;

}  // namespace

extern "C" {

// Each unit is cut from the same single reading, so the five values always belong together:
// 90,061,001 ms gives 1 day, 1 hour, 1 minute, 1 second and 1 ms. The reading is a 32-bit
// millisecond count, so days never exceeds 49 before it wraps to zero. If one pointer is null,
// nothing is written.
int halv_time_get_uptime(uint32_t* days, uint32_t* hours, uint32_t* minutes, uint32_t* seconds,
                         uint32_t* milliseconds) {
    if (days == nullptr || hours == nullptr || minutes == nullptr || seconds == nullptr || milliseconds == nullptr)
        return HALV_ERR_NULL_POINTER;
    const uint32_t ms = halv_time_get();
    *days = ms / kMsPerDay;
    *hours = (ms / kMsPerHour) % 24;
    *minutes = (ms / kMsPerMinute) % 60;
    *seconds = (ms / kMsPerSecond) % 60;
    *milliseconds = ms % kMsPerSecond;
    return HALV_OK;
}

// Either output may be null when the caller needs only one part; 2,345 ms splits into 2 and 345.
void halv_time_calc_time(uint32_t milliseconds, uint32_t* seconds_out, uint32_t* milliseconds_out) {
    if (seconds_out != nullptr) *seconds_out = milliseconds / kMsPerSecond;
    if (milliseconds_out != nullptr) *milliseconds_out = milliseconds % kMsPerSecond;
}

// A tick is one millisecond here, and the 32-bit result wraps above 4,294,967,295 ms.
uint32_t halv_rtos_time_calc_ticks(const sHALV_RTOS_TIME* time) {
    if (time == nullptr) return 0;
    return time->seconds * kMsPerSecond + time->milliseconds;
}

void halv_rtos_time_calc_time(uint32_t ticks, sHALV_RTOS_TIME* time) {
    if (time == nullptr) return;
    time->seconds = ticks / kMsPerSecond;
    time->milliseconds = ticks % kMsPerSecond;
}

int halv_rtos_time_now(int* year, int* month, int* day, int* hour, int* minute, int* second, int* milliseconds) {
    return halv_time_now(year, month, day, hour, minute, second, milliseconds);
}

}  // extern "C"
