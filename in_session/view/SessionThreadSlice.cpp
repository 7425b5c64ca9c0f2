#include "in_session/view/SessionThreadSlice.h"

#include "in_session/view/thread_sched_attributes.h"
#include "session_base/log/ClientLog.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t kResetOnFork = 0x01;

struct Held
{
    int windows = 0;
    bool changed = false;
    pid_t thread = 0;
    SchedAttributes before{};
};

Held& held()
{
    static Held state;
    return state;
}

void logOnce(const char* what)
{
    static bool logged = false;
    if (logged)
        return;
    logged = true;
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Session window: the GUI thread's slice: %s failed: %s",
               what, std::strerror(errno));
}

// Only the flag to reset on fork may be asked for again; the others the
// kernel reports are not the caller's to set.
bool writeAttributes(pid_t thread, SchedAttributes attributes)
{
    attributes.flags &= kResetOnFork;
    return write_sched_attributes(thread, attributes);
}

bool isFair(uint32_t policy)
{
    return policy == SCHED_OTHER || policy == SCHED_BATCH;
}

void askForSlice(Held& state)
{
    state.thread = pid_t(syscall(SYS_gettid));
    if (!read_sched_attributes(state.thread, state.before)) {
        logOnce("reading the thread's attributes");
        return;
    }
    if (!isFair(state.before.policy))
        return;
    SchedAttributes shorter = state.before;
    shorter.runtime = SessionThreadSlice::kSliceNanoseconds;
    // The slice is the GUI thread's alone: every thread and process it starts
    // meanwhile (the frame copier's helpers, a browser it opens) starts with
    // the kernel's default.
    shorter.flags |= kResetOnFork;
    if (!writeAttributes(state.thread, shorter)) {
        logOnce("asking for a short slice");
        return;
    }
    state.changed = true;
}

// The kernel reports a fair task's slice whether or not it was asked for:
// the default slice comes back by asking for none, one the thread had asked
// for by asking for it again. Only the slice and the flag go back: a
// niceness or policy set during the session (a renice) stays. Only a
// privileged process may clear the flag to reset on fork; elsewhere it stays
// set, which changes nothing for a thread of ordinary niceness.
void putBack(Held& state)
{
    if (!state.changed)
        return;
    state.changed = false;
    SchedAttributes restored{};
    if (!read_sched_attributes(state.thread, restored)) {
        logOnce("reading the thread's attributes");
        return;
    }
    restored.runtime = 0;
    restored.flags = state.before.flags;
    if (!writeAttributes(state.thread, restored)) {
        restored.flags |= kResetOnFork;
        if (!writeAttributes(state.thread, restored)) {
            logOnce("putting the thread's slice back");
            return;
        }
    }
    SchedAttributes now{};
    if (read_sched_attributes(state.thread, now) && now.runtime == state.before.runtime)
        return;
    restored.runtime = state.before.runtime;
    if (!writeAttributes(state.thread, restored))
        logOnce("putting the thread's slice back");
}

}  // namespace

SessionThreadSlice::SessionThreadSlice()
{
    Held& state = held();
    if (state.windows++ == 0)
        askForSlice(state);
}

SessionThreadSlice::~SessionThreadSlice()
{
    Held& state = held();
    if (--state.windows == 0)
        putBack(state);
}
