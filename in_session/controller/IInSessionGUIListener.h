#pragma once

class Topology;

// What the in-session GUI tells the manager about the user's actions. Called
// on the GUI thread.
class IInSessionGUIListener
{
public:
    virtual void desiredTopologyChanged(const Topology& topology) = 0;
    virtual void keyInterceptorTargetChanged() = 0;
    virtual void aboutInteraction() = 0;
    virtual void cancelReconnection() = 0;
    virtual void fullScreenToggled() = 0;
    virtual void sendCtrlAltDelClicked() = 0;
    virtual void exitApplication() = 0;
    virtual void closeSession() = 0;
    virtual Topology lastHostTopology() const = 0;
    virtual void exitGUI() = 0;

protected:
    ~IInSessionGUIListener() = default;
};
