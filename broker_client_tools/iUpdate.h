#pragma once

// Polling interface of everything the sign-in run loop drives: one pass of
// pending work per call, never blocking.
class iUpdate {
public:
    virtual void update() = 0;
    virtual ~iUpdate() = default;
};
