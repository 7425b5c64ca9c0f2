/*
 * Moves clipboard content through pipes without blocking in read or write. Reading runs to the end
 * of the pipe in one call, sleeping in poll between bursts and watching a second descriptor for a
 * stop. Writing is cut into steps: the caller begins a transfer, then calls again whenever the
 * pipe has room, while the transfer itself remembers the position and the stall deadline.
 */
#include "clipboard_pipe_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

constexpr size_t kPiece = 64 * 1024;

void set_non_blocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// 1 readable, 0 nothing before the deadline, -1 stopped, -2 failed.
int wait_readable(int fd, int stop_fd, halv_pipe_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - halv_pipe_clock::now());
        if (left.count() <= 0) return 0;
        pollfd descriptors[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        // The cast above cuts fractions off, so one millisecond is added: with 4.7 ms left it
        // yields 4 and poll waits 5, rather than waking early and reporting a timeout too soon. A
        // negative `stop_fd` leaves the second entry out.
        const int result = poll(descriptors, stop_fd >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) return -2;
        // Tested before the data, so a stop wins when both are ready.
        if (stop_fd >= 0 && descriptors[1].revents != 0) return -1;
        // The end of the pipe (POLLHUP) is read as such below.
        if (descriptors[0].revents != 0) return 1;
    }
}

// A blocked SIGPIPE stays pending after the failed write and would strike once the thread unblocks
// it. The zero timeout takes it without waiting, and the loop ends when none is pending.
void take_back_sigpipe() {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
    }
}

}  // namespace

halv_pipe_read halv_pipe_read_all(int fd, int stop_fd, const halv_pipe_limits &limits,
                                  std::vector<unsigned char> *out) {
    set_non_blocking(fd);
    out->clear();
    const auto end = halv_pipe_clock::now() + std::chrono::milliseconds(limits.total_ms);
    unsigned char piece[kPiece];
    for (;;) {
        // Renewed after each burst, while `end` stays fixed: a slow but steady writer passes the
        // stall limit and still meets the total one.
        const auto stall = halv_pipe_clock::now() + std::chrono::milliseconds(limits.stall_ms);
        const int ready = wait_readable(fd, stop_fd, std::min(stall, end));
        if (ready == 0) return halv_pipe_read::too_slow;
        if (ready < 0) return ready == -1 ? halv_pipe_read::stopped : halv_pipe_read::failed;
        for (;;) {
            const ssize_t got = read(fd, piece, sizeof piece);
            // End of file is the only way to `ok`, and holds for empty content too. After a
            // timeout, stop or read error `out` may hold a cut body.
            if (got == 0) return halv_pipe_read::ok;
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (got < 0) return halv_pipe_read::failed;
            // Checked before appending, so `out` never exceeds the limit: with a limit of 100 and
            // 90 held, 10 more bytes pass and 11 give `too_large`.
            if (out->size() + static_cast<uint64_t>(got) > limits.size) {
                out->clear();
                out->shrink_to_fit();
                return halv_pipe_read::too_large;
            }
            out->insert(out->end(), piece, piece + got);
        }
    }
}

const char *halv_pipe_read_text(halv_pipe_read result) {
    switch (result) {
    case halv_pipe_read::ok:
        return "read";
    case halv_pipe_read::too_large:
        return "larger than allowed";
    case halv_pipe_read::too_slow:
        return "not read in time: its owner stopped writing or never ended it";
    case halv_pipe_read::stopped:
        return "not read: the clipboard is stopped";
    default:
        return "not readable";
    }
}

void halv_pipe_transfer_begin(halv_pipe_transfer *transfer, uint32_t stall_ms) {
    set_non_blocking(transfer->fd);
    transfer->stall_deadline = halv_pipe_clock::now() + std::chrono::milliseconds(stall_ms);
}

halv_pipe_write halv_pipe_write_some(halv_pipe_transfer *transfer, uint32_t stall_ms) {
    const std::vector<unsigned char> &bytes = *transfer->bytes;
    // Empty content is `done` at once, without a write.
    while (transfer->written < bytes.size()) {
        const size_t piece = std::min(kPiece, bytes.size() - transfer->written);
        const ssize_t put = write(transfer->fd, bytes.data() + transfer->written, piece);
        if (put < 0 && errno == EINTR) continue;
        // `written` keeps the position for the next call. The stall deadline is only moved here,
        // not checked; that is left to the caller.
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return halv_pipe_write::more;
        if (put < 0) {
            if (errno == EPIPE) take_back_sigpipe();
            return halv_pipe_write::failed;
        }
        transfer->written += static_cast<size_t>(put);
        transfer->stall_deadline = halv_pipe_clock::now() + std::chrono::milliseconds(stall_ms);
    }
    return halv_pipe_write::done;
}
