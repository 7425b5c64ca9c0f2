#pragma once

#include <cstdint>

// While a session window exists the thread that made it (the GUI thread)
// asks the kernel for a short slice, so that its wake-up for a refresh takes
// a core from a busy task at once rather than after that task's slice; the
// thread's own slice comes back when the last session window goes, so
// the sign-in afterwards is scheduled as before, at the niceness it has then.
// Threads and processes the GUI thread starts meanwhile start with the
// kernel's default slice, not its own. A kernel
// that ignores the slice of a fair task changes nothing; a refusal is logged
// once and otherwise ignored. Session windows live on the GUI thread only.
class SessionThreadSlice
{
public:
    static constexpr uint64_t kSliceNanoseconds = 1000000;

    SessionThreadSlice();
    ~SessionThreadSlice();
    SessionThreadSlice(const SessionThreadSlice&) = delete;
    SessionThreadSlice& operator=(const SessionThreadSlice&) = delete;
};
