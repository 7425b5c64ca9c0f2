// Time services on Linux: calendar time from the real-time clock, uptime from
// the boot-time clock, monotonic clocks for the operating-system layer.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "halv_event.h"
#include "halv_time.h"
#include "platform.h"

namespace {


// A failed clock read goes to halv_assert under the caller's name instead of coming back as an
// error code. The time starts zeroed, so it holds a defined value even if the assert returns.
struct timespec read_clock_or_die(clockid_t clock_id, const char* function_name) {
    struct timespec now {};
    if (clock_gettime(clock_id, &now) != 0) halv_assert(HALV_ASSERT_CLOCK, function_name, __LINE__);
    return now;
}

// struct tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes year
// 2024, month 1. It has no part below a second, which is why the nanoseconds come separately; they
// are cut, not rounded, so 999,999,999 ns gives 999 ms.
void fill_time_date(const struct tm& fields, long nanoseconds, sHALV_TIME_DATE* out) {
    out->year = static_cast<uint16_t>(fields.tm_year + 1900);
    out->month = static_cast<uint8_t>(fields.tm_mon + 1);
    out->day = static_cast<uint8_t>(fields.tm_mday);
    out->hour = static_cast<uint8_t>(fields.tm_hour);
    out->minute = static_cast<uint8_t>(fields.tm_min);
    out->second = static_cast<uint8_t>(fields.tm_sec);
    out->milliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
}

// Seconds and nanoseconds come from one clock reading, so the milliseconds cannot belong to a
// different second than the fields. The _r conversions fill the caller's struct and not a static
// buffer shared between threads.
void split_calendar_now(bool utc, struct tm* fields, long* nanoseconds) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (utc)
        gmtime_r(&now.tv_sec, fields);
    else
        localtime_r(&now.tv_sec, fields);
    *nanoseconds = now.tv_nsec;
}

// Lets the callers below pass null for a field they do not want.
template <typename T>
void store_if(T* out, int value) {
    if (out != nullptr) *out = value;
}

// Stores the calendar time now into whichever fields the caller asked for.
void store_calendar_now(bool utc, int* year, int* month, int* day, int* hour, int* minute, int* second,
                        int* milliseconds, int* weekday) {
    struct tm fields {};
    long nanoseconds = 0;
    split_calendar_now(utc, &fields, &nanoseconds);
    store_if(year, fields.tm_year + 1900);
    store_if(month, fields.tm_mon + 1);
    store_if(day, fields.tm_mday);
    store_if(hour, fields.tm_hour);
    store_if(minute, fields.tm_min);
    store_if(second, fields.tm_sec);
    store_if(milliseconds, static_cast<int>(nanoseconds / 1000000));
    store_if(weekday, fields.tm_wday);
}

time_t as_local_calendar_time(const sHALV_TIME_DATE& record) {
    struct tm fields {};
    // A record with a year before 1900 or month 0 counts as unset: its fields stay zero, so all
    // such records give the same time whatever else they hold.
    if (record.year >= 1900 && record.month != 0) {
        fields.tm_year = record.year - 1900;
        fields.tm_mon = record.month - 1;
        fields.tm_mday = record.day;
        fields.tm_hour = record.hour;
        fields.tm_min = record.minute;
        fields.tm_sec = record.second;
    }
    // Both sides of a difference are read as standard time, so a daylight-saving change between
    // them adds or removes no hour: noon to noon the next day is 86,400 seconds.
    fields.tm_isdst = 0;
    return mktime(&fields);
}

uint32_t monotonic_ms(const char* function_name) {
    const struct timespec now = read_clock_or_die(CLOCK_MONOTONIC, function_name);
    // The seconds are widened before the multiplication so that it runs in 64 bits, and then only
    // the low 32 bits are kept. The value wraps about every 49.7 days; elapsed time should be
    // taken by unsigned subtraction.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace

namespace halv_event_internal {

// Converting seconds to calendar fields is done once per second for a caller that keeps a cache;
// calls within the same second reuse the stored fields. There is no lock here, so threads sharing
// a cache must serialise their calls.
void platform_utc_now(sHALV_TIME_DATE* now, CalendarSecondCache* cache) {
    struct timespec clock {};
    clock_gettime(CLOCK_REALTIME, &clock);
    CalendarSecondCache fresh{};
    CalendarSecondCache& second = cache != nullptr ? *cache : fresh;
    // The test is for a different second, not a later one, so a clock set backwards also refreshes
    // the fields.
    if (!second.valid || second.epoch_second != static_cast<int64_t>(clock.tv_sec)) {
        struct tm fields {};
        gmtime_r(&clock.tv_sec, &fields);
        fill_time_date(fields, 0, &second.fields);
        second.epoch_second = static_cast<int64_t>(clock.tv_sec);
        second.valid = true;
    }
    *now = second.fields;
    // The cached fields are stored with 0 ms, so the current milliseconds must be put in after the
    // copy, on every call.
    now->milliseconds = static_cast<uint16_t>(clock.tv_nsec / 1000000);
}

}  // namespace halv_event_internal

extern "C" {

int halv_time_get_time_now(sHALV_TIME_DATE* now) {
    if (now == nullptr) return HALV_ERR_NULL_POINTER;
    struct tm fields {};
    long nanoseconds = 0;
    split_calendar_now(false, &fields, &nanoseconds);
    fill_time_date(fields, nanoseconds, now);
    return HALV_OK;
}

int halv_time_get_gmtime_now(sHALV_TIME_DATE* now) {
    if (now == nullptr) return HALV_ERR_NULL_POINTER;
    struct tm fields {};
    long nanoseconds = 0;
    split_calendar_now(true, &fields, &nanoseconds);
    fill_time_date(fields, nanoseconds, now);
    return HALV_OK;
}

int halv_time_now(int* year, int* month, int* day, int* hour, int* minute, int* second, int* milliseconds) {
    store_calendar_now(false, year, month, day, hour, minute, second, milliseconds, nullptr);
    return HALV_OK;
}

// The weekday counts from 0 for Sunday.
int halv_gmtime_now(int* year, int* month, int* day, int* hour, int* minute, int* second, int* milliseconds,
                    int* weekday) {
    store_calendar_now(true, year, month, day, hour, minute, second, milliseconds, weekday);
    return HALV_OK;
}

int halv_time_get_tz_offset(sHALV_TZ_OFFSET* offset) {
    if (offset == nullptr) return HALV_ERR_NULL_POINTER;
    // tzset loads the zone rules into `timezone`, so it has to run before that variable is read.
    tzset();
    // `timezone` holds the standard-time offset in seconds west of UTC.
    const long seconds_west = timezone;
    const long magnitude = seconds_west < 0 ? -seconds_west : seconds_west;
    // Sign 1 means west of UTC, and the other fields hold the magnitude: 18,000 gives sign 1 and 5
    // hours, while -19,800 gives sign 0, 5 hours and 30 minutes. UTC itself has sign 0.
    offset->sign = seconds_west > 0 ? 1u : 0u;
    offset->hours = static_cast<uint8_t>(magnitude / 3600);
    offset->minutes = static_cast<uint8_t>((magnitude / 60) % 60);
    offset->seconds = static_cast<uint8_t>(magnitude % 60);
    return HALV_OK;
}

// The result is a minus b in seconds, negative when a is earlier. Whole seconds and milliseconds
// are subtracted apart: 10:00:01.200 against 10:00:00.900 gives 1 + (200 - 900) / 1000 = 0.3. The
// milliseconds of an unset record are ignored, by the same test as in as_local_calendar_time.
double halv_time_diff(sHALV_TIME_DATE a, sHALV_TIME_DATE b) {
    const bool a_valid = a.year >= 1900 && a.month != 0;
    const bool b_valid = b.year >= 1900 && b.month != 0;
    const double seconds = difftime(as_local_calendar_time(a), as_local_calendar_time(b));
    const int ms_a = a_valid ? a.milliseconds : 0;
    const int ms_b = b_valid ? b.milliseconds : 0;
    return seconds + (ms_a - ms_b) / 1000.0;
}

uint32_t halv_time_get(void) {
    struct timespec since_boot {};
    // The boot-time clock keeps counting while the machine is suspended; the monotonic fallback
    // does not.
    if (clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0) clock_gettime(CLOCK_MONOTONIC, &since_boot);
    return static_cast<uint32_t>(static_cast<uint64_t>(since_boot.tv_sec) * 1000u +
                                 static_cast<uint64_t>(since_boot.tv_nsec) / 1000000u);
}

uint32_t halv_getms(void) { return monotonic_ms("halv_getms"); }

int halv_sleep(uint32_t milliseconds) {
    struct timespec remaining {
        static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
    };
    int result;
    // When a signal interrupts the sleep, nanosleep writes the unslept time back into `remaining`,
    // so the loop goes on with the rest and not the full period. Another error ends the loop and
    // its -1 is returned.
    while ((result = nanosleep(&remaining, &remaining)) != 0 && errno == EINTR) {
    }
    return result;
}

uint32_t halv_rtos_time_get(void) { return monotonic_ms("halv_rtos_time_get"); }

int halv_rtos_time_set(void) { return HALV_OK; }

uint64_t halv_rtos_clock_get(void) {
    const struct timespec now = read_clock_or_die(CLOCK_MONOTONIC, "halv_rtos_clock_get");
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint64_t halv_rtos_clock_get_us(void) {
    const struct timespec now = read_clock_or_die(CLOCK_MONOTONIC, "halv_rtos_clock_get_us");
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// The only error code is for a null pointer; a clock that cannot be read, such as an unknown
// clock_id, ends in halv_assert.
int rtos_clock_gettime(clockid_t clock_id, struct timespec* out) {
    if (out == nullptr) return HALV_ERR_NULL_POINTER;
    *out = read_clock_or_die(clock_id, "rtos_clock_gettime");
    return HALV_OK;
}

}  // extern "C"
