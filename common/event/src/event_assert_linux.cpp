// The end of the fatal path here: the call stack to standard error and into
// the log file, then closing and flushing the log, and the end of the
// process with status 2 without running exit handlers.
#include <execinfo.h>
#include <unistd.h>

#include <cstdio>

#include "control_block.h"
#include "halv_event.h"
#include "log_lock.h"
#include "platform.h"

namespace halv_event_internal {

namespace {

constexpr int kMaxFrames = 1000;
constexpr int kFatalExitStatus = 2;

void dump_backtrace(int assertion_code) {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);

    LogLockGuard lock;
    if (!lock.locked() || cblk().log_file == nullptr) return;
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_ASSERT, 0, assertion_code, "Dumping %d entries in backtrace...:", count);
    FILE* log_file = cblk().log_file;
    fflush(log_file);
    backtrace_symbols_fd(frames, count, fileno(log_file));
}

void flush_log_file() {
    LogLockGuard lock;
    if (!lock.locked()) return;
    if (cblk().log_file != nullptr) fflush(cblk().log_file);
    fflush(stdout);
}

}  // namespace

void platform_assert_tail(int assertion_code) {
    dump_backtrace(assertion_code);
    halv_event_close();
    flush_log_file();
    _exit(kFatalExitStatus);
}

}  // namespace halv_event_internal
