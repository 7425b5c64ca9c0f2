// Minimal first body: lines go to standard output until the full library lands.
#include <cstdarg>
#include <cstdio>

#include "halv_event.h"

extern "C" {

// These three variables and the functions below are also defined by the full library's files, so a
// program can link only one of the two sets.
HALV_EVENT_FORWARD_CBACK g_log_callback = nullptr;
int g_identify_user_in_logfile_name = 0;
int g_username_in_logfile_name = 0;

int halv_event_init_defaults_ext(const char*, const char*, const char*, uint8_t, uint8_t, uint8_t, uint8_t,
                                 uint8_t, uint32_t, uint8_t) { return 0; }
int halv_event_init_defaults(const char*, const char*, uint8_t, uint8_t, uint8_t) { return 0; }
// Reports an initialised log even if no init function was called.
int halv_event_is_inited(void) { return 1; }
int halv_event_close(void) { return 0; }
int halv_event_set_log_level(uint32_t, uint32_t) { return 0; }
int halv_event_set_filter_mode(uint32_t) { return 0; }
const char* halv_event_version_info(void) { return "2.1.99.40317"; }

// Prints each line without filtering: category 99, level 1, code -3 and text "x" give "LVL:1 RC:
// -3 99 :x".
int mHALV_EVENT_LOG_MESSAGE(uint32_t category, uint32_t level, int32_t result_code, const char* format, ...) {
    std::printf("LVL:%u RC:%4d %u :", level, result_code, category);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    return 0;
}

}
