#pragma once

#include <functional>
#include <memory>

class QTimer;

// One of the capture's two key-repeat timers. Tests hand in timers they fire
// themselves.
class KeyRepeatTimer
{
public:
    virtual ~KeyRepeatTimer() = default;
    virtual void setInterval(int milliseconds) = 0;
    virtual int interval() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // Called at each expiry.
    virtual void setTimeoutHandler(std::function<void()> handler) = 0;

    // A QTimer of the GUI thread.
    static std::unique_ptr<KeyRepeatTimer> create(bool singleShot, int milliseconds);
};
