// The pipes through which Wayland programs hand each other clipboard
// content. The other end belongs to another program that may never write,
// never read or never close: every read and write here is non-blocking and
// bounded in size and in time, so that it never holds a thread of the
// plug-in for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

using halv_pipe_clock = std::chrono::steady_clock;

enum class halv_pipe_read { ok, too_large, too_slow, stopped, failed };

struct halv_pipe_limits {
    uint64_t size = 0;       // the most bytes taken
    uint32_t stall_ms = 0;   // how long the writer may send nothing
    uint32_t total_ms = 0;   // how long the whole read may take
};

// Reads `fd` (made non-blocking here) to its end into `out`, until
// `stop_fd` becomes readable or a limit is passed; the caller closes both.
halv_pipe_read halv_pipe_read_all(int fd, int stop_fd, const halv_pipe_limits &limits,
                                  std::vector<unsigned char> *out);
const char *halv_pipe_read_text(halv_pipe_read result);

// One content being written to a reader's pipe, a piece whenever it can take one.
struct halv_pipe_transfer {
    int fd = -1;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    size_t written = 0;
    halv_pipe_clock::time_point stall_deadline;
    bool cut = false;  // to be ended before it is whole
};

enum class halv_pipe_write { more, done, failed };

// Makes the transfer's descriptor non-blocking and sets its first deadline.
void halv_pipe_transfer_begin(halv_pipe_transfer *transfer, uint32_t stall_ms);
// Writes what the pipe takes now; each piece taken moves the deadline on.
// A reader gone (EPIPE) is `failed`; its SIGPIPE, which the calling thread
// must hold blocked, is taken back.
halv_pipe_write halv_pipe_write_some(halv_pipe_transfer *transfer, uint32_t stall_ms);
