#include "in_session/view/SessionThreadSlice.h"

#include "session_base/log/ClientLog.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The kernel's struct sched_attr as its first version laid it out.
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

bool readAttributes(pid_t thread, SchedAttributes& attributes)
{
    attributes = {};
    return syscall(SYS_sched_getattr, thread, &attributes, unsigned(sizeof attributes), 0u) == 0;
}

bool writeAttributes(pid_t thread, SchedAttributes attributes)
{
    attributes.size = sizeof attributes;
    attributes.flags &= kResetOnFork;
    return syscall(SYS_sched_setattr, thread, &attributes, 0u) == 0;
}

bool isFair(uint32_t policy)
{
    return policy == SCHED_OTHER || policy == SCHED_BATCH;
}

void askForSlice(Held& state)
{
    state.thread = pid_t(syscall(SYS_gettid));
    if (!readAttributes(state.thread, state.before)) {
        logOnce("reading the thread's attributes");
        return;
    }
    if (!isFair(state.before.policy))
        return;
    SchedAttributes shorter = state.before;
    shorter.runtime = SessionThreadSlice::kSliceNanoseconds;
    if (!writeAttributes(state.thread, shorter)) {
        logOnce("asking for a short slice");
        return;
    }
    state.changed = true;
}

// The kernel reports a fair task's slice whether or not it was asked for:
// the default slice comes back by asking for none, one the thread had asked
// for by asking for it again.
void putBack(Held& state)
{
    if (!state.changed)
        return;
    state.changed = false;
    SchedAttributes restored = state.before;
    restored.runtime = 0;
    SchedAttributes now{};
    if (writeAttributes(state.thread, restored) && readAttributes(state.thread, now) &&
        now.runtime == state.before.runtime)
        return;
    if (!writeAttributes(state.thread, state.before))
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
