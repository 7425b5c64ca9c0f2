// Preloaded into the client by client_sign_in_bench.py --fault-sampler: a
// thread of its own reads the process's minor page faults every quarter of
// a millisecond and, whenever the count moved, appends "seconds count" (the
// wall clock, as the client's log stamps its lines) to the file named by
// HALV_FAULT_SAMPLES. The harness then reads the count at each line of the
// log it measures from. Its wakes take processor time from the client: a run
// with it gives counts, not times.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

long minor_faults()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void sample_into(int fd)
{
    long last = -1;
    const struct timespec pause = {0, 250 * 1000};
    for (;;) {
        const long now = minor_faults();
        if (now != last) {
            struct timespec wall {};
            clock_gettime(CLOCK_REALTIME, &wall);
            char line[64];
            const int length = std::snprintf(line, sizeof line, "%lld.%06ld %ld\n", static_cast<long long>(wall.tv_sec),
                                             wall.tv_nsec / 1000, now);
            if (write(fd, line, static_cast<size_t>(length)) != length)
                return;
            last = now;
        }
        nanosleep(&pause, nullptr);
    }
}

// Started before the program's own code: the thread runs until the process
// ends, which the harness waits for.
__attribute__((constructor)) void start_sampling()
{
    const char* path = std::getenv("HALV_FAULT_SAMPLES");
    if (path == nullptr || *path == '\0')
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::thread(sample_into, fd).detach();
}

}  // namespace
