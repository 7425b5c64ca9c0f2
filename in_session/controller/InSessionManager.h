#pragma once

#include "in_session/controller/IConnectionStatusChangedListener.h"
#include "in_session/controller/IHostCursorEventListener.h"
#include "in_session/controller/IHostKeyboardStateChangedListener.h"
#include "in_session/controller/IHostTopologyChangedListener.h"
#include "in_session/controller/IInSessionGUIListener.h"
#include "in_session/controller/IInSessionManager.h"
#include "in_session/controller/IKeyboardEventListener.h"
#include "in_session/controller/IMouseEventListener.h"
#include "in_session/controller/IPerformanceStateChangedListener.h"
#include "in_session/model/Topology.h"

#include <QEventLoop>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class BrandingFactory;
class DisplayFactory;
class IDisplay;
class IEventSource;
class IInSessionGUI;
class InSessionPartsFactory;
class InSessionView;
class SessionEvents;
class KeyboardStateBase;
class PervasiveSessionData;
class SettingsManager;
class TopologyThrottle;
class View;
class VorixWrapper;

// Periods of a session phase that a test may shorten.
struct InSessionTiming
{
    // Between two layouts asked of the host.
    std::chrono::milliseconds topologyPause{500};
};

// One session phase: hands the target to the session library through the
// wrapper, turns its reports into GUI changes, messages and test-harness
// pages, keeps the decode buffers in step with the host's layout, carries
// mouse and keys to the host and restarts the connection when the library
// asks for it (cause 1536).
//
// Threads: construction, runSession, destruction, every GUI-listener call,
// keyboardEvent and mouseEvent run on the GUI thread. Library reports arrive
// on library threads; a connection report there only records the state and
// the cause, and everything that follows it (messages, the end of the phase)
// runs on the GUI thread after the report has returned.
class InSessionManager : public QObject,
                         public IInSessionManager,
                         public IHostTopologyChangedListener,
                         public IConnectionStatusChangedListener,
                         public IHostCursorEventListener,
                         public IHostKeyboardStateChangedListener,
                         public IPerformanceStateChangedListener,
                         public IInSessionGUIListener,
                         public IKeyboardEventListener,
                         public IMouseEventListener
{
    Q_OBJECT

public:
    using Timing = InSessionTiming;

    InSessionManager(std::shared_ptr<VorixWrapper> wrapper, PervasiveSessionData& data, bool windowed,
                     int numWindows, const std::string& sessionLabel, bool showDisconnectDialogs,
                     bool testReconnection, const BrandingFactory& branding, SettingsManager& settings,
                     InSessionPartsFactory& parts, Timing timing = Timing());
    ~InSessionManager() override;

    // IInSessionManager
    void scheduleDisconnect(int seconds) override;
    void suppressCursorWarp() override;
    void allowFocusStealing() override;
    void sendRelativeMouseOnMMB() override;
    bool initialize(const std::string& usbList, bool usbDisabled) override;
    void runSession(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* altTargets,
                    sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> logLevel, bool useSmartCard,
                    bool connectFlag, bool usbEnable) override;
    bool isApplicationClosing() const override;
    int getDisconnectCause() const override;
    void smartcardRemoved() override;

    // Library reports.
    void hostTopologyChanged(const Topology& topology) override;
    void connectionStatusChanged(bool connected, eHALV_DISCONNECT_CAUSE cause) override;
    void reconnectionStatusChanged(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause) override;
    void hostCursorEvent(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data) override;
    void hostKeyboardStateChanged(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA& state) override;
    void performanceStateChanged(const sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA& state) override;

    // The GUI.
    void desiredTopologyChanged(const Topology& topology) override;
    void keyInterceptorTargetChanged() override;
    void aboutInteraction() override;
    void cancelReconnection() override;
    void fullScreenToggled() override;
    void sendCtrlAltDelClicked() override;
    void exitApplication() override;
    void closeSession() override;
    Topology lastHostTopology() const override;
    void exitGUI() override;

    // Local input.
    void keyboardEvent(int scanCode, bool down) override;
    void mouseEvent(unsigned displayId, int x, int y, int wheel, unsigned buttons) override;

    // Releases the modifiers on the host and ends the connection.
    void disconnect();
    void sendReleaseAllKeys();
    void toggleFullScreen();
    void handle_close_event(int index);
    void handle_smartcard_removal_event(std::string& reader);

signals:
    void triggerExitGui();
    void connectionReported(int state, int cause);

private slots:
    void onTriggerExitGui();
    void onConnectionReport(int state, int cause);

private:
    void recordConnectionReport(int state, int cause);
    void handleConnectionStatus(bool connected, int cause);
    void handleConnected();
    void handleDisconnected(int cause);
    void showDisconnectMessage(int cause);
    void endWithoutConnection();
    bool abandonPendingRestart();
    void synchronizeKeyboard();
    void sendKeyToHost(unsigned scanCode, bool down);
    void destroyDisplays();
    void destroyDisplaysLocked();
    void clearLibraryListeners(bool includingConnection);
    void reconnectionLoop();
    void stopReconnectionThread();
    View* currentView() const;
    // Tells the view's session events, when it has them.
    void reportConnectionState(int state);

    std::shared_ptr<VorixWrapper> m_wrapper;
    PervasiveSessionData& m_data;
    SettingsManager& m_settings;
    const std::string m_sessionLabel;
    const bool m_showDisconnectDialogs;
    const bool m_testReconnection;
    const Timing m_timing;
    bool m_windowed;
    const int m_numWindows;

    InSessionView* m_inSessionView = nullptr;
    SessionEvents* m_sessionEvents = nullptr;
    std::shared_ptr<DisplayFactory> m_displayFactory;
    std::unique_ptr<IInSessionGUI> m_gui;
    std::unique_ptr<IEventSource> m_eventSource;
    std::unique_ptr<KeyboardStateBase> m_keyboardState;
    std::unique_ptr<TopologyThrottle> m_throttle;
    QEventLoop m_eventLoop;

    // The decode buffers. A topology report replaces them on a library
    // thread while the end of the phase may clear them on the GUI thread.
    std::mutex m_displaysLock;
    std::vector<std::shared_ptr<IDisplay>> m_displays;

    // Guards the last host topology and the last absolute mouse position.
    mutable std::mutex m_topologyLock;
    std::unique_ptr<Topology> m_lastHostTopology;
    int m_lastMouseX = 0;
    int m_lastMouseY = 0;

    std::mutex m_connectionLock;
    std::condition_variable m_connectionChanged;
    std::atomic<bool> m_connected{false};
    // Keys of hot keys the user still holds (GUI thread).
    std::set<unsigned> m_hotKeysHeld;
    // Keys the host was last sent a press of, and no release (GUI thread).
    std::set<unsigned> m_keysDownOnHost;
    // The newest connection state the library reported, in report order.
    std::atomic<int> m_lastReportedState{eHALV_VORIX_CLIENT_STATE_UNCONNECTED};
    std::atomic<int> m_disconnectCause{0};
    std::atomic<bool> m_showingReconnection{false};
    std::atomic<bool> m_listening{false};

    // The restart after cause 1536. The lock makes "clear the pending flag
    // and start the connection" one step against an end the user asks for.
    std::mutex m_reconnectLock;
    std::condition_variable m_reconnectWake;
    std::thread m_reconnectThread;
    bool m_stop = false;
    bool m_reconnectPending = false;
    bool m_endRequested = false;
    sHALV_VORIX_CLIENT_TARGET* m_target = nullptr;
    sHALV_VORIX_CLIENT_ALT_TARGETS* m_altTargets = nullptr;
    sHALV_VORIX_CLIENT_GATEWAY_TICKET* m_ticket = nullptr;
    bool m_connectFlag = false;
    bool m_usbEnable = false;

    std::atomic<bool> m_suppressCursorWarp{false};
    std::atomic<bool> m_relativeMouseOnMMB{false};
    std::atomic<bool> m_applicationClosing{false};
    std::atomic<bool> m_destroying{false};
};
