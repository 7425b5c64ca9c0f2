// Writing lines into the log file and the system log, and closing them.
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "control_block.h"
#include "halv_event.h"
#include "platform.h"

namespace halv_event_internal {

namespace {

// The system call itself rather than write(): write() is a cancellation
// point, and a line's writer holds the log lock without holding off
// cancellation (which would cost two more atomic updates a line).
void write_fully(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = ::syscall(SYS_write, fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

}  // namespace

void platform_write_log_line(const char* line, size_t length) {
    ControlBlock& c = cblk();
    if (c.syslog.load(std::memory_order_relaxed)) ::syslog(LOG_INFO, "%s", line);
    // Every line is flushed at once, so write straight to the descriptor:
    // the stream's buffer stays empty and a crash loses at most this line.
    if (c.log_file != nullptr) write_fully(fileno(c.log_file), line, length);
}

// The system-log connection closes; the log file stays open, so lines
// logged after closing still reach it.
void platform_close_log() {
    ControlBlock& c = cblk();
    if (c.syslog.load(std::memory_order_relaxed)) {
        c.syslog.store(false, std::memory_order_relaxed);
        halv_closelog();
    }
    if (c.log_file != nullptr) fflush(c.log_file);
}

}  // namespace halv_event_internal
