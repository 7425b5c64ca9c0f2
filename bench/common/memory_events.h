#pragma once

// Counts of what fresh memory costs a stretch of a benchmark: the minor page
// faults of the process (getrusage) and the munmap calls of the calling
// thread (the kernel's syscall tracepoint through perf_event_open; needs the
// tracing folder and the right to open the event, else reported as absent).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bench
{
inline long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A counter of the calling thread's munmap calls from its creation on.
class MunmapCounter
{
public:
    MunmapCounter()
    {
        long id = -1;
        for (const char* root : {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"})
        {
            std::ifstream file(std::string(root) + "/events/syscalls/sys_enter_munmap/id");
            if (file >> id)
                break;
        }
        if (id < 0)
            return;
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_TRACEPOINT;
        attr.config = static_cast<uint64_t>(id);
        m_fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~MunmapCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    MunmapCounter(const MunmapCounter&) = delete;
    MunmapCounter& operator=(const MunmapCounter&) = delete;

    // Calls so far, or -1 when the kernel gives no count.
    long count() const
    {
        uint64_t value = 0;
        if (m_fd < 0 || read(m_fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value))
            return -1;
        return static_cast<long>(value);
    }

private:
    int m_fd = -1;
};
}  // namespace bench
