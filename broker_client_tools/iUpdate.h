#pragma once

#include <chrono>

// Polling interface of everything the sign-in run loop drives: one pass of
// pending work per call, never blocking.
class iUpdate {
public:
    virtual void update() = 0;

    // Lets a polling loop wake when this object has something to complete
    // instead of after a fixed pause: waits until a completion of its own is
    // ready or `deadline` passes, and may run what became ready, on this
    // thread, just as update() would. Returns false at once, without waiting,
    // when the object has nothing it could wait for; the caller then pauses
    // by other means.
    virtual bool wait_for_work(std::chrono::steady_clock::time_point deadline)
    {
        (void)deadline;
        return false;
    }

    virtual ~iUpdate() = default;
};
