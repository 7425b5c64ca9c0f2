#pragma once

#include "vorix_client.h"

// Told of the host cursor's shape, visibility and position, on a
// session-library thread.
class IHostCursorEventListener
{
public:
    virtual void hostCursorEvent(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data) = 0;

protected:
    ~IHostCursorEventListener() = default;
};
