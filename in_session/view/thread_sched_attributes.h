#pragma once

#include <sys/types.h>

#include <cstdint>

// A thread's scheduling attributes through the kernel's sched_getattr and
// sched_setattr, which glibc does not wrap. The kernel's own header for the
// structure clashes with glibc's <sched.h>, so its first version is written
// out here once.
struct SchedAttributes
{
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

// `thread` 0 is the calling thread. False, with errno set, on a refusal.
bool read_sched_attributes(pid_t thread, SchedAttributes& attributes);
bool write_sched_attributes(pid_t thread, SchedAttributes attributes);
