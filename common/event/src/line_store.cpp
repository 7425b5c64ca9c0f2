#include "line_store.h"

#include <cstdio>

#include "control_block.h"
#include "halv_event.h"
#include "halv_time.h"
#include "line_format.h"
#include "log_lock.h"
#include "platform.h"

namespace halv_event_internal {

namespace {

// Set while this thread runs the message-available callback, so a listener
// that logs gets its line written without being called again for it.
thread_local bool t_announcing = false;

void announce_line(HALV_EVENT_MSG_AVAIL_CBACK msg_avail, void* arg) {
    if (msg_avail == nullptr || t_announcing) return;
    t_announcing = true;
    msg_avail(arg);
    t_announcing = false;
}

// Builds the line for `format` and `args` in `line`, the caller's text
// formatted straight into its place.
size_t format_line_now(char* line, char* message, const LineHeader& header, const char* format, va_list args,
                       bool use_date_time_cback, CalendarSecondCache* calendar, StampCache* cache) {
    ControlBlock& c = cblk();
    sHALV_TIME_DATE now{};
    int time_result = 0;
    if (use_date_time_cback && c.date_time_cback != nullptr)
        time_result = c.date_time_cback(c.date_time_arg, &now);
    else
        platform_utc_now(&now, calendar);
    if (time_result == HALV_OK) return format_calendar_line_v(line, kBufferSize, now, header, cache, format, args);

    Uptime uptime{};
    halv_time_get_uptime(&uptime.days, &uptime.hours, &uptime.minutes, &uptime.seconds, &uptime.milliseconds);
    format_message(message, kBufferSize, format, args);
    return format_uptime_line(line, kBufferSize, uptime, header, message);
}

// A log call made while this thread already holds the log lock: from a
// date-time or forwarding callback, or from an assertion inside the line
// store. The shared buffers are in use, so the line is built on the stack;
// no callback runs again, so nothing can recurse.
int store_nested_line(uint32_t level, uint32_t category, int32_t result_code, const char* format,
                      va_list args) {
    if (g_log_callback != nullptr) return HALV_ERR_WRONG_STATE;
    char message[kBufferSize];
    char line[kBufferSize];
    const LineHeader header{level, result_code, g_halv_event_cat_string[category]};
    const size_t length = format_line_now(line, message, header, format, args, false, nullptr, nullptr);
    write_line_to_outputs(line, length);
    return HALV_OK;
}

}  // namespace

void write_line_to_outputs(const char* line, size_t length) {
    if (cblk().console.load(std::memory_order_relaxed)) {
        fwrite(line, 1, length, stdout);
        fflush(stdout);
    }
    platform_write_log_line(line, length);
}

int store_line(uint32_t level, uint32_t category, int32_t result_code, const char* format, va_list args) {
    if (log_lock_held_by_this_thread()) return store_nested_line(level, category, result_code, format, args);

    LogLockGuard lock(LogLockGuard::Cancellation::kHeldOffOnRequest);
    if (!lock.locked()) return HALV_ERR_FAILURE;
    ControlBlock& c = cblk();

    if (g_log_callback != nullptr) {
        lock.hold_off_cancellation();
        format_message(c.message, kBufferSize, format, args);
        const int forwarded = g_log_callback(c.message, 0, 0, category, level, result_code);
        lock.release();
        return forwarded;
    }

    // A plain line to the file passes no cancellation point; callbacks, the
    // console and the system log may.
    if (c.date_time_cback != nullptr || c.console.load(std::memory_order_relaxed) ||
        c.syslog.load(std::memory_order_relaxed))
        lock.hold_off_cancellation();
    const LineHeader header{level, result_code, g_halv_event_cat_string[category]};
    const size_t length =
        format_line_now(c.line, c.message, header, format, args, true, &c.calendar_cache, &c.stamp_cache);
    write_line_to_outputs(c.line, length);

    HALV_EVENT_MSG_AVAIL_CBACK msg_avail = c.msg_avail_cback;
    void* msg_avail_arg = c.msg_avail_arg;
    if (!lock.release()) return HALV_ERR_FAILURE;
    announce_line(msg_avail, msg_avail_arg);
    return HALV_OK;
}

}  // namespace halv_event_internal
