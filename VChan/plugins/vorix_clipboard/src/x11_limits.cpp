/*
 * Holds the process-wide limits and a wait that works out the time left anew on each pass, so
 * interrupted polls cannot stretch the deadline.
 */
#include "x11_limits.h"

#include <poll.h>

#include <cerrno>

halv_x11_limits g_halv_x11_limits;

int halv_x11_wait_readable(int fd, int stop_fd, halv_x11_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - halv_x11_clock::now());
        if (left.count() <= 0) return 0;
        pollfd descriptors[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        // Round up, or the last millisecond spins.
        const int result = poll(descriptors, stop_fd >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) return -1;
        // Tested before fd, so a stop wins even when data is ready too.
        if (stop_fd >= 0 && descriptors[1].revents != 0) return -1;
        // A hangup counts as an error even with unread data.
        if (descriptors[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
        if (descriptors[0].revents & POLLIN) return 1;
    }
}
