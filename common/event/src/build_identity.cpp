// The library's build identity and build date.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halv_event.h"
#include "halv_util.h"

namespace {

// halv_get_build_id prints this word first, then the middle part and the four version numbers
// joined by dots.
const char* const kBranchWord = "r02_01";
const char* const kMiddlePart = "";
// The same four numbers stand as text in halv_event_version_info, so a version change has to be
// made in both places.
constexpr int kVersion[4] = {2, 1, 99, 40317};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

extern "C" {

// The size of out is not passed in, so the caller must supply at least HALV_BUILD_ID_MIN_BUFFER
// bytes; a longer text is cut to that. On success the result is snprintf's character count, not
// HALV_OK.
int halv_get_build_id(char* out) {
    if (out == nullptr) return HALV_ERR_NULL_POINTER;
    return snprintf(out, HALV_BUILD_ID_MIN_BUFFER, "%s %s%d.%d.%d.%d", kBranchWord, kMiddlePart, kVersion[0],
                    kVersion[1], kVersion[2], kVersion[3]);
}

int halv_util_get_software_version(char* out) {
    if (out == nullptr) return HALV_ERR_NULL_POINTER;
    halv_get_build_id(out);
    return HALV_OK;
}

int halv_util_log_software_version(void) {
    char build_id[HALV_BUILD_ID_MIN_BUFFER];
    halv_get_build_id(build_id);
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, 0, "Software Build ID: %s", build_id);
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, 0, "Software Build date: %s %s", __DATE__, __TIME__);
    return HALV_OK;
}

// Reads a date in the compiler's form "Mmm dd yyyy".
int halv_parse_build_date(const char* date, uint8_t* month, uint8_t* day, uint16_t* year) {
    if (date == nullptr || month == nullptr || day == nullptr || year == nullptr) return HALV_ERR_NULL_POINTER;
    // Eight characters guarantee that date + 7, where the year starts, still lies inside the
    // string.
    if (strnlen(date, 8) < 8) return HALV_ERR_INVALID_PARAM;
    *year = static_cast<uint16_t>(atoi(date + 7));
    // The compiler pads a one-digit day with a space, and atoi skips it: "Jan  5 2024" gives " 5"
    // and so 5.
    const char day_text[3] = {date[4], date[5], '\0'};
    *day = static_cast<uint8_t>(atoi(day_text));
    // The table index plus one is the month, so "Mar" at index 2 gives 3; *month is written only
    // when a name matches.
    for (int i = 0; i < 12; ++i) {
        if (strncmp(date, kMonthNames[i], 3) == 0) {
            *month = static_cast<uint8_t>(i + 1);
            break;
        }
    }
    return HALV_OK;
}

// The line store always takes the log lock on this system; these hooks have
// no effect here.
int halv_util_thread_context(void) { return 1; }
void halv_util_output_system_log(void) {}
void halv_util_set_context(void) {}

}  // extern "C"
