#pragma once

// Told which rectangle of a decode buffer the session library has written.
// Called on a library thread.
class IDisplayRefreshListener
{
public:
    virtual void displayRefreshed(int x, int y, int w, int h) = 0;

protected:
    ~IDisplayRefreshListener() = default;
};
