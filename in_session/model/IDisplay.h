#pragma once

#include <cstdint>

class IDisplayRefreshListener;

// One decode buffer: the session library writes a display's pixels into it,
// the windows paint from it.
class IDisplay
{
public:
    virtual ~IDisplay() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;
    // Pixels per row.
    virtual int stride() const = 0;
    virtual uint8_t* buffer() = 0;
    virtual uint64_t uniqueId() const = 0;
    // Null removes the listener; once this returns, a removed listener is
    // not called again.
    virtual void setRefreshListener(IDisplayRefreshListener* listener) = 0;
    virtual void refresh(int x, int y, int w, int h) = 0;
};
