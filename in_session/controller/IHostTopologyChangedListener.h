#pragma once

class Topology;

// Told of the host's new layout, on a session-library thread.
class IHostTopologyChangedListener
{
public:
    virtual void hostTopologyChanged(const Topology& topology) = 0;

protected:
    ~IHostTopologyChangedListener() = default;
};
