// The X11 clipboard's time limits and transfer threshold. The X11 test build
// lowers them so that tests need not wait seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

struct halv_x11_limits {
    // How long an owner may take to answer a request.
    std::atomic<uint32_t> answer_ms{2000};
    // How long an incremental transfer may stand still, in either direction.
    std::atomic<uint32_t> stall_ms{5000};
    // How long reading one target may take in all, however steadily the
    // owner trickles: the transmit thread waits for nothing else meanwhile.
    std::atomic<uint32_t> transfer_ms{10000};
    // Content above this many bytes goes incrementally; 0 means the smaller
    // of the server's maximum request and 256 KiB.
    std::atomic<uint32_t> incr_threshold{0};
};

extern halv_x11_limits g_halv_x11_limits;

using halv_x11_clock = std::chrono::steady_clock;

// Waits until `fd` is readable, `stop_fd` is readable or the deadline
// passes; 1 for fd, 0 for the deadline, -1 for a stop or an error.
int halv_x11_wait_readable(int fd, int stop_fd, halv_x11_clock::time_point deadline);
