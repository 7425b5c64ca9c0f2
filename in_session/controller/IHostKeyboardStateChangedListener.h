#pragma once

#include "vorix_client.h"

// Told of the host's lock keys and key repeat, on a session-library thread.
class IHostKeyboardStateChangedListener
{
public:
    virtual void hostKeyboardStateChanged(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA& state) = 0;

protected:
    ~IHostKeyboardStateChangedListener() = default;
};
