// The current log file: setting a new one and the queries about it.
#include <cstdio>

#include "control_block.h"
#include "halv_event.h"
#include "halv_util.h"
#include "log_lock.h"
#include "platform.h"

using namespace halv_event_internal;

namespace {

// The new file is current before the previous one is closed, so no line is
// lost and the previous stream does not leak.
void make_current(HALV_LOG_FILE log_file, bool owned) {
    ControlBlock& c = cblk();
    HALV_LOG_FILE previous = c.log_file;
    const bool previous_owned = c.owns_log_file;
    c.log_file = log_file;
    c.owns_log_file = owned;
    // A stream that is set again must stay open, and one that is not owned is left for its owner
    // to close.
    if (previous != nullptr && previous != log_file && previous_owned) platform_release_log_file(previous);
}

}  // namespace

extern "C" {

// The log lock is held to the end, so a line logged by another thread does not meet a half-changed
// set of stream, ownership, folder and path.
int halv_event_set_log_file_with_trace_tag(const char* log_folder, const char* app_name, const char* trace_tag,
                                           uint8_t short_file_name, HALV_LOG_FILE* log_file) {
    if (log_file == nullptr) return HALV_ERR_INVALID_PARAM;
    LogLockGuard lock;
    if (!lock.locked()) return HALV_ERR_FAILURE;
    ControlBlock& c = cblk();

    if (c.log_file != nullptr && c.syslog.load(std::memory_order_relaxed)) halv_closelog();

    // With a forwarding callback no file is opened. `*log_file` is then an input: the caller's
    // stream becomes current without being owned, so the caller must have set it beforehand.
    if (g_log_callback != nullptr) {
        make_current(*log_file, false);
        copy_text(c.app_name, sizeof c.app_name, app_name);
        copy_text(c.log_folder, sizeof c.log_folder, log_folder);
        c.log_file_path[0] = '\0';
        return HALV_OK;
    }

    char path[HALV_EVENT_TEXT_LEN] = "";
    HALV_LOG_FILE opened = nullptr;
    const int result = halv_util_open_log_file(path, sizeof path, log_folder, app_name, trace_tag, short_file_name,
                                               &opened);
    const bool ready = platform_log_file_ready(opened);
    if (!ready) {
        printf("Error opening logfile: %s!!!\n", path);
        printf("Continuing with no logfile .... \n");
        fflush(stdout);
    }
    // Runs after a failed open too: the previous file is given up and logging goes on without one.
    make_current(opened, true);
    *log_file = opened;
    copy_text(c.app_name, sizeof c.app_name, app_name);
    copy_text(c.log_folder, sizeof c.log_folder, log_folder);
    // After a failure `path` may still hold a name for which no file is open, so it is not
    // published.
    copy_text(c.log_file_path, sizeof c.log_file_path, ready ? path : "");
    // Both are checked because the open can report HALV_OK and still deliver no stream.
    return (result == HALV_OK && ready) ? HALV_OK : HALV_ERR_FAILURE;
}

int halv_event_set_log_file(const char* log_folder, const char* app_name, uint8_t short_file_name,
                            HALV_LOG_FILE* log_file) {
    return halv_event_set_log_file_with_trace_tag(log_folder, app_name, "", short_file_name, log_file);
}

// Points into the control block, so the next change of log file rewrites the text; copy it to keep
// it.
const char* halv_event_get_log_file_path(void) { return cblk().log_file_path; }

const char* halv_event_get_log_file_directory(void) { return cblk().log_folder; }

}  // extern "C"
