#pragma once

#include "vorix_client.h"

// Told how well the session performs, on a session-library thread.
class IPerformanceStateChangedListener
{
public:
    virtual void performanceStateChanged(const sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA& state) = 0;

protected:
    ~IPerformanceStateChangedListener() = default;
};
