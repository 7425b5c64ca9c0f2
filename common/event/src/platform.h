// The steps of the library that differ between systems. Each has one body
// per system, in a file named after the step with the system's suffix
// (`_linux` here); the shared code calls only these.
#ifndef HALV_EVENT_PLATFORM_H
#define HALV_EVENT_PLATFORM_H

#include <cstddef>
#include <cstdint>

#include "halv_event.h"

namespace halv_event_internal {

// The calendar fields of the last second worked out, so that a stream of
// lines works the calendar out once a second rather than once a line.
struct CalendarSecondCache {
    bool valid;
    int64_t epoch_second;
    sHALV_TIME_DATE fields;
};

// The UTC time now, as halv_time_get_gmtime_now gives it; `cache` may be null.
void platform_utc_now(sHALV_TIME_DATE* now, CalendarSecondCache* cache);

// Writes one finished line into the current log file and the system log.
// The caller holds the log lock. Writing into the file is no cancellation
// point; the system log may be one.
void platform_write_log_line(const char* line, size_t length);

// The system's part of halv_event_close; runs under the log lock.
void platform_close_log();

// Opens the system log at the first initialisation that asks for it.
void platform_open_system_log();

// What a re-initialisation lets go of before it sets the new log file; runs
// under the log lock.
void platform_before_reinit();

// Whether setting the log file left one open to write to; `opened` is what
// the opening handed out (nothing on systems where another part keeps it).
bool platform_log_file_ready(HALV_LOG_FILE opened);

// Lets go of a log file that is no longer current (the caller owned it).
void platform_release_log_file(HALV_LOG_FILE log_file);

// Fills `out` with bytes from the system's random source; false when the
// source cannot deliver.
bool platform_random_bytes(void* out, size_t length);

// What halv_assert does after its assertion line: the system's report of the
// failure, closing the log and ending the process with status 2.
[[noreturn]] void platform_assert_tail(int assertion_code);

}  // namespace halv_event_internal

#endif
