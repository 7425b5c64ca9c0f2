/*
 * Writes the first lines of a log: the local time with its zone offset, a line naming the
 * application, and on request system information and folder paths. write_startup_lines reads the
 * time and the offset before it logs, so a failure of either returns its error with nothing
 * written. The lines go out through the library's ordinary event logging.
 */
#include "startup_lines.h"

#include <cstdarg>
#include <cstdio>

#include "halv_util.h"

namespace halv_event_internal {

namespace {

void log_startup(const char* format, ...) HALV_PRINTF_FORMAT(1, 2);
// Goes through the filter like every other line of the library.
void log_startup(const char* format, ...) {
    // Longer text is cut to this size by vsnprintf.
    char text[HALV_EVENT_LINE_MAX + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text is passed as an argument, so a percent sign in an application name is not
    // read as a format.
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, 0, "%s", text);
}

void log_folder_paths() {
    struct FolderLine {
        int type;
        const char* format;
    };
    static const FolderLine kLines[] = {
        {HALV_FOLDER_TEMP, "FOLDER_TEMP               = '%s'"},
        {HALV_FOLDER_PROGRAM_DATA, "FOLDER_PROGRAM_DATA       = '%s'"},
        {HALV_FOLDER_LOCAL_APP_DATA, "FOLDER_LOCAL_APP_DATA     = '%s'"},
        {HALV_FOLDER_ROAMING_APP_DATA, "FOLDER_ROAMING_APP_DATA   = '%s'"},
    };
    for (const FolderLine& line : kLines) {
        char path[HALV_UTIL_PATH_MAX] = "";
        // A folder that cannot be found is still logged, with an empty path.
        if (halv_util_get_path(path, sizeof path, line.type) != HALV_OK) path[0] = '\0';
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, 0, line.format, path);
    }
}

}  // namespace

// More than 30 seconds round up, with a carry: 05:59:45 becomes 06:00, while 05:29:30 becomes
// 05:29. The sign is left alone.
sHALV_TZ_OFFSET round_offset_to_minutes(sHALV_TZ_OFFSET offset) {
    if (offset.seconds > 30) {
        offset.minutes = static_cast<uint8_t>(offset.minutes + 1);
        if (offset.minutes == 60) {
            offset.minutes = 0;
            offset.hours = static_cast<uint8_t>(offset.hours + 1);
        }
    }
    offset.seconds = 0;
    return offset;
}

int write_startup_lines(const sHALV_EVENT_INIT_PARAMS& params) {
    sHALV_TIME_DATE now{};
    sHALV_TZ_OFFSET offset{};
    int result = halv_time_get_time_now(&now);
    if (result != HALV_OK) return result;
    result = halv_time_get_tz_offset(&offset);
    if (result != HALV_OK) return result;
    offset = round_offset_to_minutes(offset);

    log_startup("local time %d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", now.year, now.month, now.day, now.hour,
                now.minute, now.second, now.milliseconds, offset.sign != 0 ? '-' : '+', offset.hours,
                offset.minutes);
    log_startup("-- %s begins.", params.app_name);
    log_startup("--------------------------");
    if (params.log_sysinfo != 0) halv_util_log_sysinfo();
    if (params.log_folder_paths != 0) log_folder_paths();
    return HALV_OK;
}

}  // namespace halv_event_internal
