#pragma once

#include "vorix_client.h"

// Told of connection states, on a session-library thread.
class IConnectionStatusChangedListener
{
public:
    virtual void connectionStatusChanged(bool connected, eHALV_DISCONNECT_CAUSE cause) = 0;
    virtual void reconnectionStatusChanged(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause) = 0;

protected:
    ~IConnectionStatusChangedListener() = default;
};
