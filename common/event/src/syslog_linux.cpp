// The system-log wrapper over syslog(3). It has its own lock, independent of
// the log lock, and opens the system log at most once per process.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "control_block.h"
#include "halv_event.h"
#include "platform.h"

namespace {

constexpr size_t kSyslogTextSize = 255;
const char* const kSyslogIdentity = "soft_vorix";

std::mutex g_syslog_mutex;
bool g_syslog_lock_created = false;
bool g_opened_through_wrapper = false;
bool g_connection_open = false;
// openlog keeps the identity pointer, so the text must outlive the call.
char g_identity[HALV_EVENT_TEXT_LEN];

}  // namespace

extern "C" {

int halv_syslog_init(void) {
    std::lock_guard<std::mutex> guard(g_syslog_mutex);
    g_syslog_lock_created = true;
    return HALV_OK;
}

int halv_syslog_destroy(void) {
    std::lock_guard<std::mutex> guard(g_syslog_mutex);
    g_syslog_lock_created = false;
    return HALV_OK;
}

int halv_openlog(const char* identity, int options, int facility) {
    std::lock_guard<std::mutex> guard(g_syslog_mutex);
    if (g_opened_through_wrapper) return HALV_OK;
    halv_event_internal::copy_text(g_identity, sizeof g_identity, identity);
    openlog(g_identity, options, facility);
    g_opened_through_wrapper = true;
    g_connection_open = true;
    return HALV_OK;
}

int halv_syslog(int priority, const char* format, ...) {
    char text[kSyslogTextSize];
    text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        if (vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
        va_end(args);
    }
    std::lock_guard<std::mutex> guard(g_syslog_mutex);
    syslog(priority, "%s", text);
    return HALV_OK;
}

int halv_closelog(void) {
    std::lock_guard<std::mutex> guard(g_syslog_mutex);
    if (g_opened_through_wrapper && g_connection_open) {
        closelog();
        g_connection_open = false;
    }
    return HALV_OK;
}

}  // extern "C"

namespace halv_event_internal {

void platform_open_system_log() {
    halv_syslog_init();
    halv_openlog(kSyslogIdentity, LOG_PID | LOG_CONS | LOG_NDELAY, LOG_USER);
}

void platform_before_reinit() {
    if (cblk().syslog.load(std::memory_order_relaxed)) halv_closelog();
}

}  // namespace halv_event_internal
