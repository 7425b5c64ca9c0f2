// Initialisation, re-initialisation and closing of the event log.
#include <cstring>

#include "control_block.h"
#include "halv_event.h"
#include "halv_time.h"
#include "halv_util.h"
#include "log_lock.h"
#include "platform.h"
#include "startup_lines.h"

using namespace halv_event_internal;

namespace {

const char* const kDefaultInitAppName = "unknown_app";
const char* const kDefaultDefaultsAppName = "vorix_missing_name";

// Null and an empty string both select the fallback; the array reference makes sizeof give the
// field's full size, not that of a pointer.
void fill_text_field(char (&field)[HALV_EVENT_TEXT_LEN], const char* value, const char* fallback) {
    copy_text(field, sizeof field, (value != nullptr && value[0] != '\0') ? value : fallback);
}

// Working copies for one initialisation; the wildcard has room for the longest folder, the
// application name and eight more characters.
struct InitTexts {
    char app_name[HALV_EVENT_TEXT_LEN];
    char trace_tag[HALV_EVENT_TEXT_LEN];
    char log_folder[HALV_UTIL_PATH_MAX];
    char wildcard[HALV_UTIL_PATH_MAX + HALV_EVENT_TEXT_LEN + 8];
};

// Runs only on the first initialisation, so a later one keeps the language, user message tables
// and category levels. Since initialised is still false here, the refresh leaves the limits at 0.
void first_initialisation_setup(const sHALV_EVENT_INIT_PARAMS& params) {
    ControlBlock& c = cblk();
    if (params.syslog != 0) platform_open_system_log();
    c.language.store(0, std::memory_order_relaxed);
    std::memset(c.user_messages, 0, sizeof c.user_messages);
    for (auto& threshold : c.thresholds) threshold.store(kLevelFollowsFilterMode, std::memory_order_relaxed);
    refresh_effective_thresholds();
}

}  // namespace

extern "C" {

// Also writes to the caller's record: texts are terminated, an empty app_name and a zero keep_days
// get defaults, and log_file is filled in. A repeated call without reinit returns HALV_OK before
// changing the record or the log.
int halv_event_init(sHALV_EVENT_INIT_PARAMS* params) {
    if (params == nullptr) return HALV_ERR_NULL_POINTER;
    ControlBlock& c = cblk();
    // Pairs with the release store below: a thread that sees the flag set also sees the set-up
    // done before it.
    const bool first = !c.initialised.load(std::memory_order_acquire);
    if (!first && params->reinit == 0) return HALV_OK;
    // Has to come before the settings are stored, because it clears them.
    if (first) reset_control_block();

    // The record's texts come from the caller: bound them before use.
    params->app_name[HALV_EVENT_TEXT_LEN - 1] = '\0';
    params->log_folder[HALV_EVENT_TEXT_LEN - 1] = '\0';
    params->trace_tag[HALV_EVENT_TEXT_LEN - 1] = '\0';
    if (params->app_name[0] == '\0') copy_text(params->app_name, sizeof params->app_name, kDefaultInitAppName);
    params->log_file = nullptr;

    InitTexts texts{};
    copy_text(texts.app_name, sizeof texts.app_name, params->app_name);
    copy_text(texts.trace_tag, sizeof texts.trace_tag, params->trace_tag);
    halv_util_get_log_folder_path(texts.log_folder, sizeof texts.log_folder, params->log_folder);
    halv_util_make_log_wildcard(texts.wildcard, sizeof texts.wildcard, texts.log_folder, texts.app_name);
    // Zero stands for the default of 7 days, so it cannot be used to ask for no retention.
    if (params->keep_days == 0) params->keep_days = kDefaultKeepDays;

    LogLockGuard lock;
    // On a first call initialised is still false at this point, so the next call starts again as a
    // first one.
    if (!lock.locked()) return log_lock_unavailable_result();
    if (!first) platform_before_reinit();

    halv_util_clean_files(texts.wildcard, params->keep_days);
    halv_event_set_log_file_with_trace_tag(texts.log_folder, texts.app_name, texts.trace_tag,
                                           params->short_file_name, &params->log_file);

    c.enabled.store(params->enabled != 0, std::memory_order_relaxed);
    c.console.store(params->console != 0, std::memory_order_relaxed);
    c.syslog.store(params->syslog != 0, std::memory_order_relaxed);
    // Lets halv_event_close work again after a re-initialisation.
    c.closed = false;
    if (first) {
        // A re-initialisation ignores params->filter_mode and keeps the mode in force.
        c.filter_mode.store(params->filter_mode, std::memory_order_relaxed);
        first_initialisation_setup(*params);
        // Set only after the rest of the state is ready, since other threads test this flag
        // without the lock.
        c.initialised.store(true, std::memory_order_release);
    }
    // Opens the filter. It has to follow the initialised store: while that flag is false the
    // limits come out as 0 and lines are dropped.
    refresh_effective_thresholds();
    // Released by hand so that a failure can be returned; the log is already initialised by then.
    if (!lock.release()) return HALV_ERR_FAILURE;
    return HALV_OK;
}

int halv_event_init_defaults_ext(const char* app_name, const char* log_folder, const char* trace_tag,
                                 uint8_t log_sysinfo, uint8_t log_folder_paths, uint8_t console, uint8_t syslog,
                                 uint8_t reserved_flag, uint32_t keep_days, uint8_t reinit) {
    // The braces zero the record, so fields not set below start as 0.
    sHALV_EVENT_INIT_PARAMS params{};
    params.enabled = 1;
    params.console = console != 0 ? 1 : 0;
    params.syslog = syslog;
    params.reserved_flag = reserved_flag;
    params.filter_mode = 2;
    params.reserved_a = 0;
    params.reserved_b = 100;
    // A missing name becomes "vorix_missing_name" here, so the "unknown_app" fallback in
    // halv_event_init is not reached on this path.
    fill_text_field(params.app_name, app_name, kDefaultDefaultsAppName);
    fill_text_field(params.trace_tag, trace_tag, "");
    fill_text_field(params.log_folder, log_folder, "");
    params.keep_days = keep_days;
    params.reinit = reinit;
    params.log_sysinfo = log_sysinfo;
    params.log_folder_paths = log_folder_paths;

    halv_event_init(&params);
    // Uses the same record after halv_event_init has worked on it, so the order matters. The value
    // returned is that of write_startup_lines.
    return write_startup_lines(params);
}

// Passes no trace tag, no syslog and keep_days 0, which becomes 7. With reinit 0, a call on an
// initialised log leaves its settings alone.
int halv_event_init_defaults(const char* app_name, const char* log_folder, uint8_t log_sysinfo,
                             uint8_t log_folder_paths, uint8_t console) {
    return halv_event_init_defaults_ext(app_name, log_folder, "", log_sysinfo, log_folder_paths, console, 0, 0, 0, 0);
}

int halv_event_init_defaults_with_trace_tag(const char* app_name, const char* log_folder, const char* trace_tag,
                                            uint8_t log_sysinfo, uint8_t log_folder_paths, uint8_t console,
                                            uint8_t reinit) {
    // Differs from the plain form in the trace tag and in reinit, which lets the caller switch an
    // initialised log to a new file.
    return halv_event_init_defaults_ext(app_name, log_folder, trace_tag, log_sysinfo, log_folder_paths, console, 0,
                                        0, 0, reinit);
}

// Still returns 1 after halv_event_close, which does not clear the flag.
int halv_event_is_inited(void) { return cblk().initialised.load(std::memory_order_acquire) ? 1 : 0; }

// Takes the log lock, so a line being written finishes first and later lines
// still reach the log file; a second call does nothing.
int halv_event_close(void) {
    ControlBlock& c = cblk();
    if (!c.initialised.load(std::memory_order_acquire)) return HALV_OK;
    LogLockGuard lock;
    if (!lock.locked()) return HALV_ERR_FAILURE;
    // Tested under the lock, so of two threads closing at once only one reaches
    // platform_close_log.
    if (c.closed) return HALV_OK;
    c.closed = true;
    platform_close_log();
    return lock.release() ? HALV_OK : HALV_ERR_FAILURE;
}

}  // extern "C"
