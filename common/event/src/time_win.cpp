// Time services on Windows: calendar time from the system clock, the zone's
// standard bias, uptime from the tick count, monotonic time from the
// performance counter.
#include <windows.h>

#include <cstring>

#include "halv_event.h"
#include "halv_time.h"
#include "platform.h"

namespace {

// A FILETIME counts units of 100 nanoseconds, 10,000 to the millisecond.
constexpr ULONGLONG kFileTimeTicksPerMs = 10000;

// SYSTEMTIME already holds the full year and months from 1 to 12, so the fields only need
// narrowing, with no offsets added.
void fill_time_date(const SYSTEMTIME& fields, sHALV_TIME_DATE* out) {
    out->year = fields.wYear;
    out->month = static_cast<uint8_t>(fields.wMonth);
    out->day = static_cast<uint8_t>(fields.wDay);
    out->hour = static_cast<uint8_t>(fields.wHour);
    out->minute = static_cast<uint8_t>(fields.wMinute);
    out->second = static_cast<uint8_t>(fields.wSecond);
    out->milliseconds = fields.wMilliseconds;
}

template <typename T>
void store_if(T* out, int value) {
    if (out != nullptr) *out = value;
}

// Null outputs are skipped through store_if. The weekday counts from 0 for Sunday.
void store_calendar(const SYSTEMTIME& fields, int* year, int* month, int* day, int* hour, int* minute, int* second,
                    int* milliseconds, int* weekday) {
    store_if(year, fields.wYear);
    store_if(month, fields.wMonth);
    store_if(day, fields.wDay);
    store_if(hour, fields.wHour);
    store_if(minute, fields.wMinute);
    store_if(second, fields.wSecond);
    store_if(milliseconds, fields.wMilliseconds);
    store_if(weekday, fields.wDayOfWeek);
}

// Gives milliseconds since the start of 1601, the FILETIME epoch, with no zone conversion. A
// record that is not a valid date, for example one with month 0, gives 0 and so counts as that
// epoch.
ULONGLONG as_ms(const sHALV_TIME_DATE& record) {
    SYSTEMTIME fields{};
    fields.wYear = record.year;
    fields.wMonth = record.month;
    fields.wDay = record.day;
    fields.wHour = record.hour;
    fields.wMinute = record.minute;
    fields.wSecond = record.second;
    fields.wMilliseconds = record.milliseconds;
    FILETIME file_time{};
    if (!SystemTimeToFileTime(&fields, &file_time)) return 0;
    return ((static_cast<ULONGLONG>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime) / kFileTimeTicksPerMs;
}

uint64_t counter_units(uint64_t per_second) {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
    const uint64_t rate = static_cast<uint64_t>(frequency.QuadPart);
    // Whole seconds and the remainder are scaled apart, because multiplying the full tick count
    // first could overflow 64 bits on a long-running machine. With a rate of 10,000,000,
    // 25,000,000 ticks in milliseconds are 2 * 1000 + 5,000,000 * 1000 / 10,000,000 = 2500.
    return ticks / rate * per_second + ticks % rate * per_second / rate;
}

}  // namespace

namespace halv_event_internal {

// The system clock hands out calendar fields already.
void platform_utc_now(sHALV_TIME_DATE* now, CalendarSecondCache*) {
    SYSTEMTIME fields;
    GetSystemTime(&fields);
    fill_time_date(fields, now);
}

}  // namespace halv_event_internal

extern "C" {

int halv_time_get_time_now(sHALV_TIME_DATE* now) {
    if (now == nullptr) return HALV_ERR_NULL_POINTER;
    SYSTEMTIME fields;
    GetLocalTime(&fields);
    fill_time_date(fields, now);
    return HALV_OK;
}

int halv_time_get_gmtime_now(sHALV_TIME_DATE* now) {
    if (now == nullptr) return HALV_ERR_NULL_POINTER;
    SYSTEMTIME fields;
    GetSystemTime(&fields);
    fill_time_date(fields, now);
    return HALV_OK;
}

int halv_time_now(int* year, int* month, int* day, int* hour, int* minute, int* second, int* milliseconds) {
    SYSTEMTIME fields;
    GetLocalTime(&fields);
    store_calendar(fields, year, month, day, hour, minute, second, milliseconds, nullptr);
    return HALV_OK;
}

int halv_gmtime_now(int* year, int* month, int* day, int* hour, int* minute, int* second, int* milliseconds,
                    int* weekday) {
    SYSTEMTIME fields;
    GetSystemTime(&fields);
    store_calendar(fields, year, month, day, hour, minute, second, milliseconds, weekday);
    return HALV_OK;
}

// The bias is minutes west of UTC for standard time.
int halv_time_get_tz_offset(sHALV_TZ_OFFSET* offset) {
    if (offset == nullptr) return HALV_ERR_NULL_POINTER;
    TIME_ZONE_INFORMATION zone;
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return HALV_ERR_FAILURE;
    // StandardBias is added and DaylightBias left out, so the result stays the same in summer. A
    // zone at UTC+5:30 has a bias of -330, which gives sign 0, 5 hours and 30 minutes; sign 1
    // means west of UTC.
    const long minutes_west = zone.Bias + zone.StandardBias;
    const long magnitude = minutes_west < 0 ? -minutes_west : minutes_west;
    offset->sign = minutes_west > 0 ? 1u : 0u;
    offset->hours = static_cast<uint8_t>(magnitude / 60);
    offset->minutes = static_cast<uint8_t>(magnitude % 60);
    offset->seconds = 0;
    return HALV_OK;
}

double halv_time_diff(sHALV_TIME_DATE a, sHALV_TIME_DATE b) {
    // The values become doubles before the subtraction, since an unsigned difference would wrap
    // when a is earlier than b; a record 500 ms earlier gives -0.5.
    return (static_cast<double>(as_ms(a)) - static_cast<double>(as_ms(b))) / 1000.0;
}

// Keeping the low 32 bits makes the value wrap about every 49.7 days. It comes from the tick
// count, not the performance counter behind halv_getms, so readings of the two must not be
// subtracted from each other.
uint32_t halv_time_get(void) { return static_cast<uint32_t>(GetTickCount64()); }

uint32_t halv_getms(void) { return static_cast<uint32_t>(counter_units(1000)); }

int halv_sleep(uint32_t milliseconds) {
    // Sleep reports no result, so success is returned unconditionally. The value 0xFFFFFFFF is
    // INFINITE to Sleep and never returns.
    Sleep(milliseconds);
    return HALV_OK;
}

uint32_t halv_rtos_time_get(void) { return static_cast<uint32_t>(counter_units(1000)); }

int halv_rtos_time_set(void) { return HALV_OK; }

// The full 64-bit count from the same counter as halv_rtos_time_get, without that function's
// 32-bit wrap.
uint64_t halv_rtos_clock_get(void) { return counter_units(1000); }

uint64_t halv_rtos_clock_get_us(void) { return counter_units(1000000); }

int rtos_clock_gettime(clockid_t clock_id, struct timespec* out) {
    if (out == nullptr) return HALV_ERR_NULL_POINTER;
    // An unreadable clock goes to halv_assert; the only error code returned is for a null pointer.
    if (clock_gettime(clock_id, out) != 0) halv_assert(HALV_ASSERT_CLOCK, "rtos_clock_gettime", __LINE__);
    return HALV_OK;
}

}  // extern "C"
