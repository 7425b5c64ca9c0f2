/*
 * Runs one remote session from start to end: starts the connection, carries keys, mouse input and
 * layouts to the host, and brings the host's layout, cursor and key state back to the windows.
 * Connection reports are only recorded on the library thread, then queued as a Qt signal so that
 * the manager's own thread acts on them in order. runSession sits in an event loop until exitGUI
 * queues its quit. A second thread starts the session again when the disconnect cause asks for it.
 * m_reconnectLock guards the restart request, m_displaysLock the displays, and m_topologyLock the
 * host's last layout.
 */
#include "in_session/controller/InSessionManager.h"

#include "in_session/controller/DisconnectMessages.h"
#include "in_session/controller/IEventSource.h"
#include "in_session/controller/IInSessionGUI.h"
#include "in_session/controller/InSessionPartsFactory.h"
#include "in_session/keyboard/KeyboardStateBase.h"
#include "in_session/controller/TopologyThrottle.h"
#include "in_session/controller/VorixWrapper.h"
#include "in_session/model/IDisplay.h"
#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"
#include "in_session/model/IndirectDisplayFactory.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/InSessionView.h"
#include "session_base/view/SessionEvents.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/View.h"

#include <QLocale>

#include <iostream>
#include <iterator>

namespace {

// The code the log carries with a mouse position the host should not send.
constexpr int32_t kBadMouseCoordinates = 500;
constexpr int kCauseClientRequest = eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST;
constexpr int kCauseReconnect = eHALV_DISCONNECT_CAUSE_RECONNECT;

// Left Alt, left Ctrl, left Shift, left Windows, right Alt, right Ctrl,
// right Shift, right Windows.
const unsigned kModifierKeys[] = {56, 29, 42, 0x15B, 0x138, 0x11D, 54, 0x15C};

constexpr unsigned kEnterKey = 28;
// Extended keys carry 0x100 on top of the scan code: main Enter is 28, or 0x1C, so the keypad's
// Enter is 0x100 + 0x1C = 0x11C.
constexpr unsigned kKeypadEnterKey = 0x11C;
constexpr unsigned kF12Key = 88;
constexpr unsigned kDeleteKey = 0x153;
constexpr unsigned kLeftAlt = 56;
constexpr unsigned kLeftCtrl = 29;
constexpr unsigned kNumLockKey = 69;
constexpr unsigned kCapsLockKey = 58;
constexpr unsigned kScrollLockKey = 70;
constexpr unsigned kMiddleButton = 2;

const char* const kConnectedStatus = "Connected to remote desktop.  Logging in...";

}  // namespace

// Builds the GUI, the key capture and the keyboard state before registering any listener, because
// the callbacks use them at once. The throttle also exists before the GUI gets its listener, since
// a layout change goes straight to it.
InSessionManager::InSessionManager(std::shared_ptr<VorixWrapper> wrapper, PervasiveSessionData& data, bool windowed,
                                   int numWindows, const std::string& sessionLabel, bool showDisconnectDialogs,
                                   bool testReconnection, const BrandingFactory& branding, SettingsManager& settings,
                                   InSessionPartsFactory& parts, Timing timing)
    : QObject(nullptr),
      m_wrapper(std::move(wrapper)),
      m_data(data),
      m_settings(settings),
      m_sessionLabel(sessionLabel),
      m_showDisconnectDialogs(showDisconnectDialogs),
      m_testReconnection(testReconnection),
      m_timing(timing),
      m_windowed(windowed),
      m_numWindows(numWindows),
      m_displayFactory(std::make_shared<IndirectDisplayFactory>())
{
    // Without a view both pointers are left unset here, and their later uses are guarded by null
    // checks.
    if (View* view = currentView()) {
        m_inSessionView = view->get_new_insession_view_instance();
        m_sessionEvents = view->sessionEvents();
    }
    m_gui = parts.createGUI(!m_windowed, m_numWindows, m_sessionLabel, branding, settings);
    m_eventSource = parts.createEventSource(settings, QLocale().name().toStdString().c_str());
    m_keyboardState = parts.createKeyboardState();
    // Queued even though sender and receiver are the same object: exitGUI may run before the event
    // loop does, and a direct quit() would then be lost. The queued one waits until the loop runs.
    connect(this, &InSessionManager::triggerExitGui, this, &InSessionManager::onTriggerExitGui, Qt::QueuedConnection);
    connect(this, &InSessionManager::connectionReported, this, &InSessionManager::onConnectionReport,
            Qt::QueuedConnection);
    m_throttle = std::make_unique<TopologyThrottle>(
        m_timing.topologyPause, [this](const Topology& topology) { m_wrapper->requestTopology(topology); });

    // While this is set, the destructor may count on a report for a connection it ends.
    // clearLibraryListeners(true) takes it back.
    m_listening = true;
    m_wrapper->setHostTopologyChangedListener(this);
    m_wrapper->setConnectionStatusChangedListener(this);
    m_wrapper->setCursorEventListener(this);
    m_wrapper->setKeyboardStateChangedListener(this);
    m_wrapper->setPerformanceStateChangedListener(this);
    m_gui->setInSessionGUIListener(this);
    m_gui->setMouseListener(this);
    m_eventSource->setKeyboardListener(this);
    // The thread sleeps until a restart is requested, so it does not touch the target records
    // before runSession has stored them.
    m_reconnectThread = std::thread(&InSessionManager::reconnectionLoop, this);
    m_keyboardState->init();
    // Called once by hand to start the capture if a session window already has the focus.
    keyInterceptorTargetChanged();
    m_gui->setSessionEvents(m_sessionEvents);
}

// The order matters: first no new displays, then no restart, then the end of the connection, and
// only then the parts that callbacks use. The connection listener stays registered until the
// connection has ended, because the wait below depends on its report.
InSessionManager::~InSessionManager()
{
    // Set before destroyDisplays takes m_displaysLock. A layout change on the library thread has
    // then either finished, and its displays are destroyed next, or it sees the flag and builds
    // none.
    m_destroying = true;
    clearLibraryListeners(false);
    destroyDisplays();
    // Joined before disconnecting, so that the thread cannot start a new session behind the one
    // being ended.
    stopReconnectionThread();
    if (m_connected && m_listening) {
        disconnect();
        // recordConnectionReport clears m_connected on the library thread and signals. If the
        // report came before this line, the condition already holds and the wait returns at once.
        std::unique_lock<std::mutex> lock(m_connectionLock);
        m_connectionChanged.wait(lock, [this] { return !m_connected; });
    }
    clearLibraryListeners(true);
    View* view = currentView();
    if (view && m_inSessionView)
        view->release_insession_view_instance(&m_inSessionView);
    m_gui->setSessionEvents(nullptr);
    m_gui->setInSessionGUIListener(nullptr);
    m_gui->setMouseListener(nullptr);
    // The GUI goes before the throttle, because desiredTopologyChanged passes its layouts to the
    // throttle.
    m_gui.reset();
    m_throttle.reset();
    m_eventSource.reset();
}

View* InSessionManager::currentView() const
{
    return m_data.view;
}

void InSessionManager::reportConnectionState(int state)
{
    if (m_sessionEvents)
        m_sessionEvents->connectionStateChanged(state);
}

// ---------------------------------------------------------------- the loop

void InSessionManager::scheduleDisconnect(int seconds)
{
    m_gui->scheduleDisconnect(seconds);
}

// Makes hostCursorEvent ignore the positions the host sends; shape and visibility still get
// through.
void InSessionManager::suppressCursorWarp()
{
    m_suppressCursorWarp = true;
}

void InSessionManager::allowFocusStealing()
{
    m_gui->allowFocusStealing();
}

void InSessionManager::sendRelativeMouseOnMMB()
{
    m_relativeMouseOnMMB = true;
}

bool InSessionManager::initialize(const std::string& usbList, bool usbDisabled)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "USB remoting is %s.", usbDisabled ? "disabled" : "enabled");
    m_wrapper->initialize(usbList, m_gui->nativeTopology(), usbDisabled);
    return true;
}

void InSessionManager::runSession(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* altTargets,
                                  sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> logLevel, bool,
                                  bool connectFlag, bool usbEnable)
{
    if (logLevel)
        m_wrapper->setLogLevel(static_cast<eHALV_VORIX_EVENT_LEVEL>(*logLevel));
    {
        // Kept for the reconnection thread, which starts the session again with the same
        // arguments. Flags and records change together under the lock that thread holds when it
        // checks for work.
        std::lock_guard<std::mutex> lock(m_reconnectLock);
        m_stop = false;
        m_reconnectPending = false;
        m_target = target;
        m_altTargets = altTargets;
        m_ticket = ticket;
        m_connectFlag = connectFlag;
        m_usbEnable = usbEnable;
    }
    const int result = m_wrapper->startSession(target, altTargets, ticket, connectFlag, usbEnable);
    if (result == HALV_ERR_WRONG_STATE) {
        // The library still runs another session and will report nothing
        // for this one: the phase ends here instead of waiting forever.
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, result, "The session library refused to start the session");
        m_disconnectCause = eHALV_DISCONNECT_CAUSE_FAILURE;
        // The loop below has not started yet; the queued quit ends it as soon as it runs, so
        // runSession still returns by its normal way.
        exitGUI();
    } else if (result != HALV_OK) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, result, "The session library reported a problem with the target");
    }
    // Blocks until onTriggerExitGui quits the loop. Connection reports queued for this thread are
    // handled from inside it.
    m_eventLoop.exec();
}

bool InSessionManager::isApplicationClosing() const
{
    return m_applicationClosing;
}

int InSessionManager::getDisconnectCause() const
{
    return m_disconnectCause;
}

void InSessionManager::onTriggerExitGui()
{
    m_eventLoop.quit();
}

// ------------------------------------------------------ connection reports

void InSessionManager::connectionStatusChanged(bool connected, eHALV_DISCONNECT_CAUSE cause)
{
    // The plain connected flag is turned into a state value, so that both callbacks share one path
    // and keep their order in the queue.
    recordConnectionReport(connected ? eHALV_VORIX_CLIENT_STATE_CONNECTED : eHALV_VORIX_CLIENT_STATE_UNCONNECTED,
                           cause);
}

void InSessionManager::reconnectionStatusChanged(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause)
{
    recordConnectionReport(state, cause);
}

// Runs on the library thread with the wrapper's lock held: only records,
// so that nothing here ever waits for the user or for the GUI thread.
void InSessionManager::recordConnectionReport(int state, int cause)
{
    // Written before the report is queued, so that handleConnected can tell that the connection it
    // is told of has already ended.
    m_lastReportedState = state;
    if (state == eHALV_VORIX_CLIENT_STATE_UNCONNECTED) {
        {
            // m_connected changes under the lock the destructor waits with; otherwise the signal
            // could fall between its check and its sleep and be missed.
            std::lock_guard<std::mutex> lock(m_connectionLock);
            m_disconnectCause = cause;
            m_connected = false;
        }
        m_connectionChanged.notify_all();
        // A reconnect cause arms the restart unless the user has already asked to end. In that
        // case the recorded cause becomes a client request, so the session does not come back
        // after being closed.
        if (cause == kCauseReconnect) {
            std::lock_guard<std::mutex> lock(m_reconnectLock);
            if (m_endRequested)
                m_disconnectCause = kCauseClientRequest;
            else
                m_reconnectPending = true;
        }
        m_reconnectWake.notify_all();
    }
    // Emitted with none of the manager's own locks held; the connection is queued, so this returns
    // without waiting for the handler.
    emit connectionReported(state, cause);
}

// Turns recorded states into GUI steps. Anything but connected and unconnected counts as
// reconnecting, and m_showingReconnection keeps repeated reports from opening the dialog again.
void InSessionManager::onConnectionReport(int state, int cause)
{
    if (state == eHALV_VORIX_CLIENT_STATE_UNCONNECTED) {
        m_showingReconnection = false;
        handleConnectionStatus(false, cause);
        return;
    }
    if (state == eHALV_VORIX_CLIENT_STATE_CONNECTED) {
        // The same session recovered: only the dialog closes and the state is reported. The layout
        // request and key synchronisation in handleConnected are for a newly started session.
        if (m_showingReconnection) {
            m_gui->closeReconnectingInteraction();
            reportConnectionState(eHALV_VORIX_CLIENT_STATE_CONNECTED);
        } else {
            handleConnectionStatus(true, cause);
        }
        m_showingReconnection = false;
        return;
    }
    if (m_showingReconnection)
        return;
    m_gui->showReconnectingInteraction();
    m_showingReconnection = true;
    reportConnectionState(eHALV_VORIX_CLIENT_STATE_RECONNECTING);
}

void InSessionManager::handleConnectionStatus(bool connected, int cause)
{
    if (!m_destroying)
        m_gui->closeReconnectingInteraction();
    if (connected)
        handleConnected();
    else
        handleDisconnected(cause);
}

void InSessionManager::handleConnected()
{
    // The connection may be gone again already: its report, recorded on the
    // library thread, waits behind this one and its cause must stand.
    if (m_lastReportedState == eHALV_VORIX_CLIENT_STATE_UNCONNECTED)
        return;
    bool endRequested;
    {
        std::lock_guard<std::mutex> lock(m_reconnectLock);
        endRequested = m_endRequested;
    }
    // Set even when the session is about to be ended, so that the destructor knows there is a
    // connection whose end it must wait for. The library's report clears it again.
    m_connected = true;
    if (endRequested) {
        // The user closed the session before it was up: end it now, or the
        // phase would never end.
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
                   "The session came up after it was closed; disconnecting");
        m_wrapper->disconnect();
        return;
    }
    // Drops the cause left by an earlier connection, such as the reconnect cause that led to this
    // restart.
    m_disconnectCause = 0;
    // Goes straight to the wrapper, not through the throttle that later layout changes pass.
    m_wrapper->requestTopology(m_gui->desiredTopology());
    sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA performance{sizeof(performance), 0, {0, 0}};
    m_wrapper->getPerformanceState(&performance);
    m_gui->setPerformanceState(performance);
    if (m_inSessionView)
        if (StatusInteraction* status = m_inSessionView->get_status_interaction())
            status->set_status_text(kConnectedStatus, kDisconnectMessageContext);
    // The host may know nothing of keys already held when the session comes up, so they are sent
    // now.
    synchronizeKeyboard();
    reportConnectionState(eHALV_VORIX_CLIENT_STATE_CONNECTED);
}

void InSessionManager::handleDisconnected(int cause)
{
    // For a restart the displays, the windows and the event loop all stay. If an end was
    // requested, the reconnect cause is treated like any other and the phase ends here.
    if (cause == kCauseReconnect) {
        std::lock_guard<std::mutex> lock(m_reconnectLock);
        // The reconnection thread restarts the session; the GUI stays.
        if (!m_endRequested)
            return;
    }
    m_connected = false;
    reportConnectionState(eHALV_VORIX_CLIENT_STATE_UNCONNECTED);
    // Taken away before the message is shown, so the library has no buffers left to draw into by
    // then.
    destroyDisplays();
    const sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA disconnected{
        sizeof(disconnected), eHALV_VORIX_CLIENT_PERFORMANCE_DISCONNECTED, {0, 0}};
    m_gui->setPerformanceState(disconnected);
    // Uses the recorded cause, not the argument. When a reconnect cause met an end request, the
    // argument still says reconnect while m_disconnectCause says client request.
    if (m_showDisconnectDialogs)
        showDisconnectMessage(m_disconnectCause);
    exitGUI();
}

void InSessionManager::showDisconnectMessage(int cause)
{
    // Causes without a message end the session silently, as does a run without a view.
    const std::optional<DisconnectMessage> message = disconnect_message(cause);
    View* view = currentView();
    if (!message || !view)
        return;
    if (message->kind == DisconnectMessage::Error)
        view->create_error_interaction_modal(message->text, kDisconnectMessageContext, 0);
    else
        view->create_warning_interaction_modal(message->text, kDisconnectMessageContext);
}

// The user ended the phase while a restart was pending: there is no
// connection to end, so nothing would report one.
void InSessionManager::endWithoutConnection()
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "The pending reconnection was abandoned");
    // The recorded cause is still the reconnect that armed the restart; whoever reads
    // getDisconnectCause must see that the user ended the session.
    m_disconnectCause = kCauseClientRequest;
    m_connected = false;
    reportConnectionState(eHALV_VORIX_CLIENT_STATE_UNCONNECTED);
    destroyDisplays();
    exitGUI();
}

// Marks the session as ending, whether or not a restart is pending, and returns true only if one
// was. A second call returns false, because the first took the pending flag; so only one caller
// ends the phase without a connection.
bool InSessionManager::abandonPendingRestart()
{
    bool wasPending;
    {
        std::lock_guard<std::mutex> lock(m_reconnectLock);
        m_endRequested = true;
        wasPending = m_reconnectPending;
        m_reconnectPending = false;
    }
    m_reconnectWake.notify_all();
    return wasPending;
}

// ------------------------------------------------------------ reconnection

void InSessionManager::reconnectionLoop()
{
    // The loop holds m_reconnectLock except around calls to the wrapper. The timeout is read once,
    // when the thread starts.
    const std::chrono::milliseconds timeout(m_settings.pelta_reconnect_timeout_ms());
    std::unique_lock<std::mutex> lock(m_reconnectLock);
    while (!m_stop) {
        m_reconnectWake.wait(lock, [this] { return m_stop || (m_reconnectPending && !m_endRequested); });
        if (m_stop)
            break;
        // Reports arrive with the wrapper's lock held and then take m_reconnectLock. Calling the
        // wrapper while holding m_reconnectLock would take the two in the opposite order and could
        // deadlock.
        lock.unlock();
        m_wrapper->disconnect();
        lock.lock();
        // This is the pause before the restart; only a stop or an end request cuts it short. With
        // a timeout of 2000 the session starts again after two seconds, unless the user closes it
        // first.
        m_reconnectWake.wait_for(lock, timeout, [this] { return m_stop || m_endRequested; });
        if (m_stop || m_endRequested || !m_reconnectPending)
            continue;
        // Cleared before the start, so that a new reconnect report arriving during it is kept.
        // From here on, an end request finds nothing pending, and handleConnected ends the session
        // once it is up.
        m_reconnectPending = false;
        lock.unlock();
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Starting the session again");
        m_wrapper->startSession(m_target, m_altTargets, m_ticket, m_connectFlag, m_usbEnable);
        lock.lock();
    }
}

// The flag is set under the lock so that the thread cannot miss it between its check and its
// sleep. Joining a second time is avoided by the joinable check.
void InSessionManager::stopReconnectionThread()
{
    {
        std::lock_guard<std::mutex> lock(m_reconnectLock);
        m_stop = true;
    }
    m_reconnectWake.notify_all();
    if (m_reconnectThread.joinable())
        m_reconnectThread.join();
}

// ------------------------------------------------------------------ layout

void InSessionManager::hostTopologyChanged(const Topology& topology)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Received new topology from the host with %d displays.",
               int(topology.numDisplays()));
    {
        // Stored before the displays are rebuilt, under its own lock, so that mouse and cursor
        // mapping need not wait for the rebuild.
        std::lock_guard<std::mutex> lock(m_topologyLock);
        m_lastHostTopology = std::make_unique<Topology>(topology);
    }
    std::lock_guard<std::mutex> lock(m_displaysLock);
    if (m_destroying)
        return;
    destroyDisplaysLocked();
    // Each display's deleter holds its own reference to the factory, because a window may let go
    // of the last reference after the manager has dropped its own.
    const std::shared_ptr<DisplayFactory> factory = m_displayFactory;
    // The wrapper gets bare pointers in the order of the host's layout. m_displays keeps them
    // alive, which is why teardown takes them from the wrapper before clearing that list.
    std::vector<IDisplay*> buffers;
    for (unsigned i = 0; i < topology.numDisplays(); ++i) {
        const Topology::DisplayInfo& info = topology.displayInfo(i);
        std::shared_ptr<IDisplay> display(factory->create(info.width, info.height, DisplayIdentifier{info.x, info.y}),
                                          [factory](IDisplay* d) { factory->destroy(d); });
        buffers.push_back(display.get());
        m_displays.push_back(std::move(display));
    }
    m_wrapper->setImageDecodeBuffers(buffers);
    m_gui->setDisplays(m_displays);
}

void InSessionManager::destroyDisplays()
{
    std::lock_guard<std::mutex> lock(m_displaysLock);
    destroyDisplaysLocked();
}

// The library lets go of the buffers first, then the windows; a display is
// freed when the last window holding it lets go too.
void InSessionManager::destroyDisplaysLocked()
{
    m_wrapper->setImageDecodeBuffers({});
    if (m_gui)
        m_gui->setDisplays({});
    m_displays.clear();
}

void InSessionManager::desiredTopologyChanged(const Topology& topology)
{
    // Window changes can come in quick succession; the throttle's callback makes the actual
    // request to the wrapper.
    m_throttle->offer(topology);
}

Topology InSessionManager::lastHostTopology() const
{
    // Returns a copy made under the lock, as the library thread may replace the layout at any
    // time. Before the first layout arrives the result is an empty one.
    std::lock_guard<std::mutex> lock(m_topologyLock);
    return m_lastHostTopology ? *m_lastHostTopology : Topology();
}

// ------------------------------------------------------------------- mouse

void InSessionManager::mouseEvent(unsigned displayId, int x, int y, int wheel, unsigned buttons)
{
    // Held to the end, so that the layout cannot change between the mapping and the send, and the
    // last position stays in step with it.
    std::lock_guard<std::mutex> lock(m_topologyLock);
    if (!m_lastHostTopology)
        return;
    if (m_lastHostTopology->isEmpty()) {
        m_wrapper->sendMouseEventToHost(0, 0, 0, 0);
        return;
    }
    int X = 0, Y = 0;
    // A point that cannot be mapped is dropped and leaves the last position as it was.
    if (!m_lastHostTopology->transformMouseFromDisplayToTopology(displayId, x, y, true, X, Y))
        return;
    // While the middle button is held the host gets movement instead of a position. If the last
    // point was 100, 50 and this one maps to 110, 45, it is sent dX 10 and dY -5.
    if (m_relativeMouseOnMMB && (buttons & kMiddleButton)) {
        const int dX = X - m_lastMouseX;
        const int dY = Y - m_lastMouseY;
        std::cout << "Sending relative mouse event: dX " << dX << " dY " << dY << std::endl;
        m_wrapper->sendRelativeMouseEventToHost(dX, dY, wheel, buttons);
    } else {
        m_wrapper->sendMouseEventToHost(X, Y, wheel, buttons);
    }
    // Updated after absolute events too, so that the first relative event is measured from the
    // last position the host was sent.
    m_lastMouseX = X;
    m_lastMouseY = Y;
}

// ---------------------------------------------------- cursor and keyboard

void InSessionManager::hostCursorEvent(eHALV_VORIX_CLIENT_CURSOR_EVENT event,
                                       uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data)
{
    // The event decides which member of data is valid, so each case reads only its own.
    switch (event) {
    case eHALV_VORIX_CLIENT_CURSOR_EVENT_SHAPE:
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Received cursor shape change from host");
        if (data.shape)
            m_gui->setCursorShape(*data.shape);
        return;
    case eHALV_VORIX_CLIENT_CURSOR_EVENT_VISIBILITY:
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Received set cursor visibility %s from host",
                   data.visible != 0 ? "ON" : "OFF");
        m_gui->setCursorVisibility(data.visible != 0);
        return;
    case eHALV_VORIX_CLIENT_CURSOR_EVENT_LOCATION: {
        if (m_suppressCursorWarp || !data.location)
            return;
        std::lock_guard<std::mutex> lock(m_topologyLock);
        if (!m_lastHostTopology)
            return;
        unsigned displayId = 0;
        int x = 0, y = 0;
        // The host's position refers to its whole layout, while the GUI needs a display and a
        // point on it. A position that maps to no display is logged and dropped.
        if (m_lastHostTopology->transformMouseFromTopologyToDisplay(data.location->x, data.location->y, displayId, x,
                                                                    y))
            m_gui->setCursorLocation(displayId, x, y);
        else
            client_log(HALV_EVENT_CAT_CLIENT, kLogError, kBadMouseCoordinates, "Received bad mouse coordinates from host");
        return;
    }
    default:
        return;
    }
}

void InSessionManager::hostKeyboardStateChanged(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA& state)
{
    // Lock keys and key repeat have a valid flag each, so a message may carry one without the
    // other. The lock state only updates the local record; no key is sent back to the host.
    if (state.lock_state_valid) {
        m_keyboardState->setLockKey(KeyboardStateBase::Caps, (state.lock_state & HALV_VORIX_CLIENT_LOCK_CAPS) != 0);
        m_keyboardState->setLockKey(KeyboardStateBase::Num, (state.lock_state & HALV_VORIX_CLIENT_LOCK_NUM) != 0);
        m_keyboardState->setLockKey(KeyboardStateBase::Scroll,
                                    (state.lock_state & HALV_VORIX_CLIENT_LOCK_SCROLL) != 0);
    }
    if (state.repeat_valid) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Received keyboard repeat rate: %d and delay: %d",
                   int(state.repeat_rate), int(state.repeat_delay));
        m_eventSource->setKeyboardRepeatRateAndDelay(state.repeat_rate, state.repeat_delay);
    }
}

void InSessionManager::performanceStateChanged(const sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA& state)
{
    if (m_gui)
        m_gui->setPerformanceState(state);
}

// Sorts captured keys into hot keys, dropped keys and keys for the host. With Ctrl+Alt+Enter, 29
// and 56 go to the host, while 28 enters m_hotKeysHeld and toggles full screen. Repeats of 28 stop
// at the held check, and its release stops at the check of m_keysDownOnHost, as the host never saw
// it pressed.
void InSessionManager::keyboardEvent(int scanCode, bool down)
{
    const unsigned code = unsigned(scanCode);
    // Recorded first and for all keys, so that the Ctrl and Alt checks below and a later
    // synchronizeKeyboard see the true state.
    m_keyboardState->setKeyboardEvent(code, down ? KeyboardStateBase::Down : KeyboardStateBase::Up);
    // A hot key's own key is never pressed on the host, also not by a
    // focus change that sends the held keys again.
    if (!down)
        m_hotKeysHeld.erase(code);
    // The capture repeats a held key as presses of its own: a hot key acts
    // once for each time it goes down, and its repeats reach nobody, as its
    // first press did not.
    if (down && m_hotKeysHeld.count(code) != 0) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Repeat of hot key %u ignored", code);
        return;
    }
    // The host sees no release of a key it never saw pressed: a hot key's
    // own key, or the key that chose a menu item or closed a dialog, whose
    // press went to the client before the capture took the keyboard back.
    if (!down && m_keysDownOnHost.count(code) == 0) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK,
                   "Release of key %u not sent: the host never had it pressed", code);
        return;
    }
    if (down && m_keyboardState->isCtrlDown() && m_keyboardState->isAltDown()) {
        if (code == kEnterKey || code == kKeypadEnterKey) {
            client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK,
                       "Key sequence intercepted. Not sending event to the host.");
            // Noted before the toggle, which may move the focus: synchronizeKeyboard would
            // otherwise find Enter held and press it on the host.
            m_hotKeysHeld.insert(code);
            toggleFullScreen();
            return;
        }
        if (code == kF12Key) {
            client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK,
                       "Key sequence intercepted. Not sending event to the host.");
            m_hotKeysHeld.insert(code);
            disconnect();
            return;
        }
    }
    if (m_connected)
        sendKeyToHost(code, down);
}

// Starts or stops the capture as session windows gain or lose the focus. If it is already active
// nothing is sent, so a move between two session windows does not disturb the held keys.
void InSessionManager::keyInterceptorTargetChanged()
{
    if (!m_gui || !m_gui->hasKeyboardInterceptorTarget()) {
        m_eventSource->activateKeyboardIntercept(false);
        return;
    }
    if (m_eventSource->keyboardInterceptIsActive())
        return;
    // The lock states last known here are kept before init() renews them, so that changes made
    // while the keyboard was elsewhere can be found.
    const bool num = m_keyboardState->isNumLockOn();
    const bool caps = m_keyboardState->isCapsLockOn();
    const bool scroll = m_keyboardState->isScrollLockOn();
    m_eventSource->activateKeyboardIntercept(true);
    m_keyboardState->init();
    // A hot key let go of while the keyboard was elsewhere never says so:
    // pressed again, it must act.
    const std::set<unsigned> held = m_keyboardState->pressedKeys();
    // The loop header has no increment: erase already returns the next element, and stepping on
    // from an erased one would be invalid.
    for (auto key = m_hotKeysHeld.begin(); key != m_hotKeysHeld.end();)
        key = held.count(*key) != 0 ? std::next(key) : m_hotKeysHeld.erase(key);
    const std::pair<bool, unsigned> changes[] = {{num != m_keyboardState->isNumLockOn(), kNumLockKey},
                                                 {caps != m_keyboardState->isCapsLockOn(), kCapsLockKey},
                                                 {scroll != m_keyboardState->isScrollLockOn(), kScrollLockKey}};
    for (const auto& [changed, key] : changes) {
        if (!changed)
            continue;
        // A lock key toggles on each press, so it is tapped only if its state changed. If Caps
        // Lock was off and is now on, key 58 goes down and up once; an unconditional tap would
        // turn matching states apart.
        sendKeyToHost(key, true);
        sendKeyToHost(key, false);
    }
    synchronizeKeyboard();
}

void InSessionManager::synchronizeKeyboard()
{
    // The modifiers are released first, so that one let go of while the keyboard was elsewhere
    // does not stay down on the host. Those still held are pressed again right after.
    sendReleaseAllKeys();
    for (unsigned key : m_keyboardState->pressedKeys())
        if (!m_hotKeysHeld.count(key))
            sendKeyToHost(key, true);
}

void InSessionManager::sendReleaseAllKeys()
{
    // Sent whether or not the host is known to hold the key; going through sendKeyToHost keeps
    // m_keysDownOnHost right.
    for (unsigned key : kModifierKeys)
        sendKeyToHost(key, false);
}

// Every key the host is sent goes through here, so that the keys it holds
// down are known.
void InSessionManager::sendKeyToHost(unsigned scanCode, bool down)
{
    m_wrapper->sendKeyEventToHost(scanCode, down);
    if (down)
        m_keysDownOnHost.insert(scanCode);
    else
        m_keysDownOnHost.erase(scanCode);
}

// ------------------------------------------------------------- the GUI

void InSessionManager::aboutInteraction()
{
    if (m_testReconnection) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Reconnecting timer started");
        return;
    }
    m_gui->showAboutInteraction();
}

void InSessionManager::cancelReconnection()
{
    m_wrapper->cancelReconnection();
}

void InSessionManager::fullScreenToggled()
{
    toggleFullScreen();
}

// The old windowed flag is also the new full-screen flag: leaving windowed mode makes m_windowed
// false and calls setFullScreens(true).
void InSessionManager::toggleFullScreen()
{
    const bool wasWindowed = m_windowed;
    m_windowed = !m_windowed;
    m_gui->setFullScreens(wasWindowed);
}

void InSessionManager::sendCtrlAltDelClicked()
{
    // Goes directly to the host, past the hot key checks and the local key record. The keys are
    // released in reverse order, so Ctrl and Alt are down for the whole press of Delete.
    sendKeyToHost(kLeftAlt, true);
    sendKeyToHost(kLeftCtrl, true);
    sendKeyToHost(kDeleteKey, true);
    sendKeyToHost(kDeleteKey, false);
    sendKeyToHost(kLeftCtrl, false);
    sendKeyToHost(kLeftAlt, false);
}

void InSessionManager::exitApplication()
{
    // Set before closing, because closeSession may end the phase at once, and the flag must be
    // there when runSession returns.
    m_applicationClosing = true;
    closeSession();
}

void InSessionManager::closeSession()
{
    // The connection listener stays: its report of the disconnect is what ends the event loop.
    clearLibraryListeners(false);
    if (abandonPendingRestart()) {
        endWithoutConnection();
        return;
    }
    // If the connection is still being made there is nothing to disconnect yet. The end request is
    // already noted, and handleConnected ends the session when it comes up.
    if (m_connected)
        disconnect();
}

// Only asks for the end; the phase finishes when the library reports it. The noted end request
// also turns a reconnect cause into a client request, so no restart follows.
void InSessionManager::disconnect()
{
    if (abandonPendingRestart()) {
        endWithoutConnection();
        return;
    }
    // When Ctrl+Alt+F12 leads here, Ctrl and Alt are still down on the host and would otherwise be
    // left pressed in its session.
    sendReleaseAllKeys();
    m_wrapper->disconnect();
}

void InSessionManager::handle_close_event(int index)
{
    if (index == 0)
        disconnect();
}

void InSessionManager::handle_smartcard_removal_event(std::string&)
{
    disconnect();
}

void InSessionManager::smartcardRemoved()
{
    // The card's watch runs on a thread of its own; the session is ended
    // where it runs. A call arriving after the manager went is dropped by Qt.
    QMetaObject::invokeMethod(
        this,
        [this] {
            client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "The smart card was removed: ending the session");
            std::string reader;
            handle_smartcard_removal_event(reader);
        },
        Qt::QueuedConnection);
}

// The common end of the phase: rules out a restart, silences the library, then queues the loop's
// quit. It does not disconnect, so callers use it only when no connection is left to end.
void InSessionManager::exitGUI()
{
    {
        std::lock_guard<std::mutex> lock(m_reconnectLock);
        m_endRequested = true;
        m_reconnectPending = false;
    }
    m_reconnectWake.notify_all();
    clearLibraryListeners(true);
    emit triggerExitGui();
}

// Passing false keeps the connection reports coming, for callers that still need to hear of the
// disconnect. Passing true also clears m_listening, which tells the destructor not to wait for a
// report that can no longer arrive.
void InSessionManager::clearLibraryListeners(bool includingConnection)
{
    m_wrapper->setHostTopologyChangedListener(nullptr);
    m_wrapper->setCursorEventListener(nullptr);
    m_wrapper->setKeyboardStateChangedListener(nullptr);
    m_wrapper->setPerformanceStateChangedListener(nullptr);
    if (includingConnection) {
        m_wrapper->setConnectionStatusChangedListener(nullptr);
        m_listening = false;
    }
}
