#pragma once

#include "vorix_client.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IConnectionStatusChangedListener;
class IDisplay;
class IHostCursorEventListener;
class IHostKeyboardStateChangedListener;
class IHostTopologyChangedListener;
class IPerformanceStateChangedListener;
class Topology;

// The one owner of the session library's calls. It turns the library's
// callbacks into calls on five listeners, runs disconnection off the
// caller's thread, and ends the library in an order that waits for a pending
// disconnection or reconnection. One wrapper serves every session phase of a
// run; it ends the library when its last holder releases it.
//
// Threads: callbacks arrive on library threads. Every listener read and call
// happens under one recursive lock that the setters take too, so a listener
// cleared through a setter is never called afterwards; a listener may clear
// listeners from inside its own call.
class VorixWrapper
{
public:
    VorixWrapper();
    virtual ~VorixWrapper();

    void initialize(const std::string& usbList, const Topology& layout, bool usbDisabled);
    // Registers the callbacks and starts a connection; the library's result.
    int startSession(const sHALV_VORIX_CLIENT_TARGET* target, const sHALV_VORIX_CLIENT_ALT_TARGETS* altTargets,
                     const sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, bool connectFlag, bool usbEnable);

    void setHostTopologyChangedListener(IHostTopologyChangedListener* listener);
    void setConnectionStatusChangedListener(IConnectionStatusChangedListener* listener);
    void setCursorEventListener(IHostCursorEventListener* listener);
    void setKeyboardStateChangedListener(IHostKeyboardStateChangedListener* listener);
    void setPerformanceStateChangedListener(IPerformanceStateChangedListener* listener);

    // Registers display i's buffer as buffer i and clears the indices that
    // the previous call registered beyond the new count. The displays must
    // live until they are replaced or cleared here.
    void setImageDecodeBuffers(const std::vector<IDisplay*>& displays);
    void requestTopology(const Topology& topology);
    void sendKeyEventToHost(unsigned scanCode, bool down);
    void sendMouseEventToHost(int x, int y, int wheel, unsigned buttons);
    void sendRelativeMouseEventToHost(int dx, int dy, int wheel, unsigned buttons);
    void getPerformanceState(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* state);
    void setLogLevel(const eHALV_VORIX_EVENT_LEVEL& level);

    void cancelReconnection();
    // Returns at once; the library reports state 0 later.
    void disconnect();
    // Clears the listeners, waits for a pending reconnection to be cancelled
    // and for a connection to end, then ends the library. Runs once.
    void shutDown();

private:
    static void onConnectionStatusChangedV2(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause,
                                            void* context);
    static void onConnectionStatusChanged(int connected, eHALV_DISCONNECT_CAUSE cause, void* context);
    static void onKeyboardStateChanged(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state, void* context);
    static void onTopologyChanged(unsigned count, sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays, void* context);
    static void onHostCursorEvent(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data,
                                  void* context);
    static void onPerformanceStateChanged(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* state, void* context);
    static void onImageDecodeBufferRefreshed(int index, int x, int y, int w, int h, void* context);

    // True when the library took the cancellation.
    bool requestCancel();
    void reportConnectionState(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause);
    void recordFlags(bool connected, bool reconnecting);
    template <typename Done>
    void waitForState(Done done);
    void startDisconnectThread();
    void joinDisconnectThreads();

    std::recursive_mutex m_lock;
    IHostTopologyChangedListener* m_topologyListener = nullptr;
    IConnectionStatusChangedListener* m_connectionListener = nullptr;
    IHostCursorEventListener* m_cursorListener = nullptr;
    IHostKeyboardStateChangedListener* m_keyboardListener = nullptr;
    IPerformanceStateChangedListener* m_performanceListener = nullptr;

    int m_bufferCount = 0;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_reconnecting{false};
    std::atomic<bool> m_initialized{false};

    // Wakes shutDown when the library reports a state.
    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;

    struct DisconnectThread
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_threadsLock;
    std::vector<DisconnectThread> m_disconnectThreads;
};

// The library's keyboard-and-mouse activity report; tells a test harness
// whether the session is active.
void kmp_activated(eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE mode, void* context);
