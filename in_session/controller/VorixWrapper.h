#pragma once

#include "in_session/controller/ISessionLibrary.h"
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
class SessionEvents;
class Topology;

// The one owner of the session library's calls: no other code of the client
// calls the library. It turns the library's callbacks into calls on five
// listeners and the view's session events, runs disconnection off the
// caller's thread, and ends the library in an order that waits for a pending
// disconnection or reconnection. One wrapper serves every session phase of a
// run, the older path's too (ISessionLibrary); it ends the library when its
// last holder releases it.
//
// Threads: callbacks arrive on library threads. Every listener read and call
// happens under one recursive lock that the setters take too, so a listener
// cleared through a setter is never called afterwards; a listener may clear
// listeners from inside its own call.
class VorixWrapper : public ISessionLibrary
{
public:
    // events: where the library's keyboard-and-mouse activity goes; null
    // when the view wants none. It must outlive the wrapper.
    explicit VorixWrapper(SessionEvents* events = nullptr);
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
    void sendKeyEventToHost(unsigned scanCode, bool down) override;
    void sendMouseEventToHost(int x, int y, int wheel, unsigned buttons) override;
    void sendRelativeMouseEventToHost(int dx, int dy, int wheel, unsigned buttons);
    void getPerformanceState(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* state);
    void setLogLevel(const eHALV_VORIX_EVENT_LEVEL& level) override;

    // One key to the host as it is, on the caller's thread: what
    // sendKeyEventToHost does, for callers that hold no wrapper (the test
    // handler's keys from a harness).
    static void sendKeyToHost(unsigned scanCode, bool down);
    // Whether the host encodes its displays in hardware.
    static bool hostEncodesInHardware();
    // The library's interface versions, each asked when called.
    static int connectionInterfaceVersion();
    static int keyboardInterfaceVersion();
    static int displayInterfaceVersion();
    static int cursorInterfaceVersion();
    static int mouseInterfaceVersion();

    // ISessionLibrary: the older path's calls. initializeLibrary makes this
    // wrapper end the library too.
    int initializeLibrary(sHALV_VORIX_CLIENT_INIT_DATA* init) override;
    int registerConnectionCallback(HALV_VORIX_CONNECTION_CBACK callback, void* context) override;
    int registerKeyboardStateCallback(HALV_VORIX_KBD_STATE_CBACK callback, void* context) override;
    int registerTopologyChangeCallback(HALV_VORIX_TOPOLOGY_CBACK callback, void* context) override;
    int registerCursorCallback(HALV_VORIX_CURSOR_CBACK callback, void* context) override;
    int connect(const sHALV_VORIX_CLIENT_TARGET* target, const sHALV_VORIX_CLIENT_ALT_TARGETS* altTargets,
                const sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, bool brokerSession) override;
    int disconnectNow() override;
    int setDisplayTopology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                           uint32_t primary) override;
    int setDisplayBufferInfo(int index, void* buffer, unsigned stride, HALV_VORIX_DISPLAY_REFRESH_CBACK callback,
                             void* context) override;
    bool supportsDirectRender() override;
    int useDirectRender() override;
    int enableCursorOverlay(bool enable) override;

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
    // The keyboard-and-mouse activity report, for the view's session events.
    static void kmp_activated(eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE mode, void* context);

    // True when the library took the cancellation.
    bool requestCancel();
    void reportConnectionState(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause);
    void recordFlags(bool connected, bool reconnecting);
    template <typename Done>
    void waitForState(Done done);
    void startDisconnectThread();
    void joinDisconnectThreads();

    SessionEvents* const m_events;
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
