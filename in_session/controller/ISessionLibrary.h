#pragma once

#include "vorix_client.h"

// The session library as the older session path uses it: one call each,
// passed on unchanged and at once, on the caller's thread. The older path
// registers its own callbacks and starts and ends connections itself; the
// wrapper that implements this stays the only caller of the library, and
// ends it once the run is over.
class ISessionLibrary
{
public:
    virtual int initializeLibrary(sHALV_VORIX_CLIENT_INIT_DATA* init) = 0;
    virtual void setLogLevel(const eHALV_VORIX_EVENT_LEVEL& level) = 0;
    virtual int registerConnectionCallback(HALV_VORIX_CONNECTION_CBACK callback, void* context) = 0;
    virtual int registerKeyboardStateCallback(HALV_VORIX_KBD_STATE_CBACK callback, void* context) = 0;
    virtual int registerTopologyChangeCallback(HALV_VORIX_TOPOLOGY_CBACK callback, void* context) = 0;
    virtual int registerCursorCallback(HALV_VORIX_CURSOR_CBACK callback, void* context) = 0;
    virtual int connect(const sHALV_VORIX_CLIENT_TARGET* target, const sHALV_VORIX_CLIENT_ALT_TARGETS* altTargets,
                        const sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, bool brokerSession) = 0;
    // Waits for the library, unlike the wrapper's own disconnect().
    virtual int disconnectNow() = 0;
    virtual int setDisplayTopology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                   uint32_t primary) = 0;
    virtual int setDisplayBufferInfo(int index, void* buffer, unsigned stride,
                                     HALV_VORIX_DISPLAY_REFRESH_CBACK callback, void* context) = 0;
    virtual bool supportsDirectRender() = 0;
    virtual int useDirectRender() = 0;
    virtual int enableCursorOverlay(bool enable) = 0;
    virtual void sendKeyEventToHost(unsigned scanCode, bool down) = 0;
    virtual void sendMouseEventToHost(int x, int y, int wheel, unsigned buttons) = 0;

protected:
    ~ISessionLibrary() = default;
};
