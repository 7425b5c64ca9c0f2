// The system-information block in the log, the same on every system; the
// text comes from the system's own halv_util_sysinfo (util_sysinfo_<system>.cpp).
#include <cstring>

#include "halv_event.h"
#include "halv_util.h"

namespace {
constexpr size_t kSysinfoSize = 1024;
}  // namespace

extern "C" {

int halv_util_log_sysinfo(void) {
    char text[kSysinfoSize];
    halv_util_sysinfo(text, sizeof text);
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, 0, "**** System Info");
    char* save = nullptr;
    for (char* line = strtok_r(text, "\n", &save); line != nullptr; line = strtok_r(nullptr, "\n", &save))
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, 0, "%s", line);
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, 0, "**** ");
    return HALV_OK;
}

}  // extern "C"
