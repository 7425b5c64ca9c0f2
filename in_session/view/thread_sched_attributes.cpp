/*
 * Reads and writes a thread's scheduling attributes by direct system call, turning the kernel's
 * zero result into true.
 */
#include "in_session/view/thread_sched_attributes.h"

#include <sys/syscall.h>
#include <unistd.h>

bool read_sched_attributes(pid_t thread, SchedAttributes& attributes)
{
    attributes = {};
    return syscall(SYS_sched_getattr, thread, &attributes, unsigned(sizeof attributes), 0u) == 0;
}

bool write_sched_attributes(pid_t thread, SchedAttributes attributes)
{
    // The kernel tells from the size which version of the structure it is given.
    attributes.size = sizeof attributes;
    return syscall(SYS_sched_setattr, thread, &attributes, 0u) == 0;
}
