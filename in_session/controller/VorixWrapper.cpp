/*
 * Stands between the client and the session library's C interface. startSession registers static
 * callbacks with the wrapper as their context and then connects; the library's reports come back
 * through those callbacks, which take m_lock and call the listener set for that kind of report.
 * Connection reports also record two flags, connected and reconnecting, under a second lock, and
 * shutDown waits on them. Disconnecting runs on threads of its own that are kept in a list until
 * joined. The destructor runs shutDown, which cancels or disconnects what is still open before it
 * ends the library.
 */
#include "in_session/controller/VorixWrapper.h"

#include "in_session/controller/IConnectionStatusChangedListener.h"
#include "in_session/controller/IHostCursorEventListener.h"
#include "in_session/controller/IHostKeyboardStateChangedListener.h"
#include "in_session/controller/IHostTopologyChangedListener.h"
#include "in_session/controller/IPerformanceStateChangedListener.h"
#include "in_session/model/HardwareHost.h"
#include "in_session/model/HostTopology.h"
#include "in_session/model/IDisplay.h"
#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"
#include "in_session/model/Topology.h"
#include "session_base/view/SessionEvents.h"

#include <cstring>

namespace {

// The code the log carries with a notice that is not a fault.
constexpr int32_t kNoticeCode = 100;

using Guard = std::lock_guard<std::recursive_mutex>;

// Takes a plain int so that a value outside the enumeration can still be looked up; such a value
// is logged as "none".
const char* state_name(int state)
{
    switch (state) {
    case eHALV_VORIX_CLIENT_STATE_UNCONNECTED:
        return "unconnected";
    case eHALV_VORIX_CLIENT_STATE_CONNECTED:
        return "connected";
    case eHALV_VORIX_CLIENT_STATE_CONGESTED:
        return "congested";
    case eHALV_VORIX_CLIENT_STATE_RECONNECTING:
        return "reconnecting";
    default:
        return "none";
    }
}

// Entries keep the topology's own order, so entry i describes display i. An empty topology gives
// an empty vector: initialize then passes a count of 0, while requestTopology returns before it
// gets here.
std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> library_entries(const Topology& topology)
{
    std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> entries;
    for (unsigned i = 0; i < topology.numDisplays(); ++i) {
        const Topology::DisplayInfo& d = topology.displayInfo(i);
        entries.push_back({d.x, d.y, d.width, d.height, d.rotation});
    }
    return entries;
}

// Body of a disconnection thread. It touches no member of the wrapper, so it needs neither m_lock
// nor the state lock.
void disconnectFunc()
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "create a thread to disconnect");
    Vorix_Disconnect();
}

}  // namespace

VorixWrapper::VorixWrapper(SessionEvents* events) : m_events(events)
{
    set_hardware_host_query(&VorixWrapper::hostEncodesInHardware);
}

VorixWrapper::~VorixWrapper()
{
    shutDown();
    joinDisconnectThreads();
}

void VorixWrapper::initialize(const std::string& usbList, const Topology& layout, bool usbDisabled)
{
    // The init structure holds plain pointers to these locals and to the caller's usbList, so they
    // are all kept alive in this scope until the library call has returned.
    std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> entries = library_entries(layout);
    sHALV_VORIX_CLIENT_DISPLAY_INIT display{uint32_t(entries.size()), entries.data(), 0};
    sHALV_VORIX_CLIENT_USB_DISABLE usbOff{1, 1};
    // The USB pointer doubles as the switch: it is null unless USB is to be disabled.
    sHALV_VORIX_CLIENT_INIT_DATA init{usbList.c_str(), usbDisabled ? &usbOff : nullptr, &display};
    const int result = initializeLibrary(&init);
    if (result != HALV_OK)
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, result, "The session library could not be initialised");
    Vorix_Register_KMP_Active_Callback(kmp_activated, this);
}

int VorixWrapper::initializeLibrary(sHALV_VORIX_CLIENT_INIT_DATA* init)
{
    const int result = Vorix_Initialize(init);
    m_initialized = true;
    return result;
}

int VorixWrapper::startSession(const sHALV_VORIX_CLIENT_TARGET* target,
                               const sHALV_VORIX_CLIENT_ALT_TARGETS* altTargets,
                               const sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, bool connectFlag, bool usbEnable)
{
    // The callbacks are registered before the connection starts, so that reports sent while
    // connecting already find their way to the listeners.
    Vorix_Register_Connection_CallbackV2(onConnectionStatusChangedV2, this);
    Vorix_Register_Keyboard_State_Callback(onKeyboardStateChanged, this);
    Vorix_Register_Topology_Change_Callback(onTopologyChanged, this);
    Vorix_Register_Cursor_Callback(onHostCursorEvent, this);
    Vorix_Performance_RegisterCallback(onPerformanceStateChanged, this);
    Vorix_USB_SetEnable(usbEnable);
    return connect(target, altTargets, ticket, connectFlag);
}

int VorixWrapper::connect(const sHALV_VORIX_CLIENT_TARGET* target, const sHALV_VORIX_CLIENT_ALT_TARGETS* altTargets,
                          const sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, bool brokerSession)
{
    return Vorix_Connect(target, altTargets, ticket, brokerSession);
}

// This and the next three methods hand the caller's own callback and context straight to the
// library. Reports delivered that way bypass m_lock, the listeners and the flags of this class, so
// shutDown learns nothing from them.
int VorixWrapper::registerConnectionCallback(HALV_VORIX_CONNECTION_CBACK callback, void* context)
{
    return Vorix_Register_Connection_Callback(callback, context);
}

int VorixWrapper::registerKeyboardStateCallback(HALV_VORIX_KBD_STATE_CBACK callback, void* context)
{
    return Vorix_Register_Keyboard_State_Callback(callback, context);
}

int VorixWrapper::registerTopologyChangeCallback(HALV_VORIX_TOPOLOGY_CBACK callback, void* context)
{
    return Vorix_Register_Topology_Change_Callback(callback, context);
}

int VorixWrapper::registerCursorCallback(HALV_VORIX_CURSOR_CBACK callback, void* context)
{
    return Vorix_Register_Cursor_Callback(callback, context);
}

// Disconnects on the calling thread and returns the library's result, whereas disconnect() starts
// a thread and returns without a result.
int VorixWrapper::disconnectNow()
{
    return Vorix_Disconnect();
}

int VorixWrapper::setDisplayTopology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                     uint32_t primary)
{
    return Vorix_Display_SetTopology(count, displays, primary);
}

int VorixWrapper::setDisplayBufferInfo(int index, void* buffer, unsigned stride,
                                       HALV_VORIX_DISPLAY_REFRESH_CBACK callback, void* context)
{
    return Vorix_Display_SetDisplayBufferInfo(index, buffer, stride, callback, context);
}

bool VorixWrapper::supportsDirectRender()
{
    return Vorix_Display_SupportsDirectRender() != 0;
}

int VorixWrapper::useDirectRender()
{
    return Vorix_Display_UseDirectRender();
}

int VorixWrapper::enableCursorOverlay(bool enable)
{
    return Vorix_Cursor_EnableOverlay(enable);
}

bool VorixWrapper::hostEncodesInHardware()
{
    return Vorix_get_encoder_type() == HALV_VORIX_CLIENT_ENCODER_HARDWARE_HOST;
}

int VorixWrapper::connectionInterfaceVersion()
{
    return Vorix_Connection_GetVersion();
}

int VorixWrapper::keyboardInterfaceVersion()
{
    return Vorix_Keyboard_GetVersion();
}

int VorixWrapper::displayInterfaceVersion()
{
    return Vorix_Display_GetVersion();
}

int VorixWrapper::cursorInterfaceVersion()
{
    return Vorix_Cursor_GetVersion();
}

int VorixWrapper::mouseInterfaceVersion()
{
    return Vorix_Mouse_GetVersion();
}

// The callbacks hold m_lock while they call a listener, so this setter waits for a report in
// progress on another thread. Once it has returned, the previous listener gets no further topology
// reports and may be destroyed. The other four setters work the same way.
void VorixWrapper::setHostTopologyChangedListener(IHostTopologyChangedListener* listener)
{
    Guard guard(m_lock);
    m_topologyListener = listener;
}

void VorixWrapper::setConnectionStatusChangedListener(IConnectionStatusChangedListener* listener)
{
    Guard guard(m_lock);
    m_connectionListener = listener;
}

void VorixWrapper::setCursorEventListener(IHostCursorEventListener* listener)
{
    Guard guard(m_lock);
    m_cursorListener = listener;
}

void VorixWrapper::setKeyboardStateChangedListener(IHostKeyboardStateChangedListener* listener)
{
    Guard guard(m_lock);
    m_keyboardListener = listener;
}

void VorixWrapper::setPerformanceStateChangedListener(IPerformanceStateChangedListener* listener)
{
    Guard guard(m_lock);
    m_performanceListener = listener;
}

// The position in the vector becomes the library's display index. The pointers must not be null,
// and each display has to outlive its registration, because the raw pointer is also the context
// that onImageDecodeBufferRefreshed casts back and calls.
void VorixWrapper::setImageDecodeBuffers(const std::vector<IDisplay*>& displays)
{
    const int count = int(displays.size());
    for (int i = 0; i < count; ++i) {
        IDisplay* display = displays[size_t(i)];
        Vorix_Display_SetDisplayBufferV2(i, display->buffer(), display->width(), display->height(), 0,
                                         onImageDecodeBufferRefreshed, display);
    }
    // Indexes left over from a longer earlier list are cleared, so the library does not keep
    // buffers of displays that are gone. After three displays, a call with one sets index 0 and
    // clears 1 and 2; an empty vector clears them all.
    for (int i = count; i < m_bufferCount; ++i)
        Vorix_Display_ClearDisplayBuffer(i);
    m_bufferCount = count;
}

void VorixWrapper::requestTopology(const Topology& topology)
{
    if (topology.isEmpty())
        return;
    const std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> entries = library_entries(topology);
    Vorix_Display_RequestTopology(uint32_t(entries.size()), entries.data(), topology.getPrimaryDisplayId());
}

void VorixWrapper::sendKeyEventToHost(unsigned scanCode, bool down)
{
    sendKeyToHost(scanCode, down);
}

void VorixWrapper::sendKeyToHost(unsigned scanCode, bool down)
{
    Vorix_Keyboard_SendKey(scanCode, down);
}

void VorixWrapper::sendMouseEventToHost(int x, int y, int wheel, unsigned buttons)
{
    Vorix_Mouse_Send_Absolute(x, y, wheel, buttons);
}

void VorixWrapper::sendRelativeMouseEventToHost(int dx, int dy, int wheel, unsigned buttons)
{
    Vorix_Mouse_Send_Relative(dx, dy, wheel, buttons);
}

void VorixWrapper::getPerformanceState(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* state)
{
    Vorix_Performance_getStatus(state);
}

void VorixWrapper::setLogLevel(const eHALV_VORIX_EVENT_LEVEL& level)
{
    Vorix_set_log_level(level);
}

void VorixWrapper::cancelReconnection()
{
    requestCancel();
}

// Returns true if the library accepted the cancellation. That is no proof that the reconnection
// has ended: the flag changes when a connection report arrives, which is why shutDown waits after
// a true result and goes straight on after a false one.
bool VorixWrapper::requestCancel()
{
    // This reads the flag before the lock is taken, so the logged value can differ from the one
    // tested below.
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s: Reconnecting? %d", "cancelReconnection",
               int(m_reconnecting.load()));
    // Connection reports change the flag with m_lock held, so it stays as tested until the library
    // call has returned.
    Guard guard(m_lock);
    if (!m_reconnecting)
        return false;
    const int result = Vorix_CancelReconnection();
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s: return from Vorix_CancelReconnection",
               "cancelReconnection");
    return result == HALV_OK;
}

// Returns as soon as the thread is started; the end of the connection shows up later as a
// connection report.
void VorixWrapper::disconnect()
{
    startDisconnectThread();
}

// Must not be called from inside a listener: the caller would hold m_lock, the report that ends
// the waits below could not get in from another thread, and the wait would not finish. A repeated
// call, such as the destructor's after an explicit one, finds nothing left to end.
void VorixWrapper::shutDown()
{
    {
        // The connection listener is left in place here, so its owner still hears how the session
        // ends. The block closes before the waits because the awaited reports need m_lock
        // themselves.
        Guard guard(m_lock);
        m_topologyListener = nullptr;
        m_cursorListener = nullptr;
        m_keyboardListener = nullptr;
        m_performanceListener = nullptr;
    }
    // Only a reconnecting session can be cancelled; a congested one is
    // disconnected below, or the wait would never end.
    if (m_reconnecting && requestCancel()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s: Waiting for cancelReconnection..", "shutDown");
        waitForState([this] { return !m_reconnecting; });
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s: cancelReconnection completed.", "shutDown");
    }
    // Tested afresh, since a cancellation can be refused, or the session may have come back while
    // it was under way. If the last report was "connected", the first wait ends with m_connected
    // set and the session is disconnected here.
    if (m_connected || m_reconnecting) {
        startDisconnectThread();
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s: Waiting for disconnection..", "shutDown");
        waitForState([this] { return !m_connected && !m_reconnecting; });
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s: disconnection completed.", "shutDown");
    }
    // A report calls the listener before it records the flags, so the listener has already had the
    // awaited report when the wait ends. Taking m_lock here also lets that report finish.
    setConnectionStatusChangedListener(nullptr);
    // No disconnection thread may still be inside the library when it ends.
    joinDisconnectThreads();
    // The exchange lets one call through, so the library is ended once per initialisation even if
    // shutDown runs again.
    if (m_initialized.exchange(false))
        Vorix_Exit();
}

template <typename Done>
void VorixWrapper::waitForState(Done done)
{
    // The condition is tested under the same lock that recordFlags writes under, and tested again
    // after each wake-up, so a spurious wake-up does no harm.
    std::unique_lock<std::mutex> lock(m_stateLock);
    m_stateChanged.wait(lock, done);
}

void VorixWrapper::recordFlags(bool connected, bool reconnecting)
{
    {
        // Without this lock a change could fall between a waiter's test and its sleep, and the
        // notification would be lost.
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_connected = connected;
        m_reconnecting = reconnecting;
    }
    m_stateChanged.notify_all();
}

void VorixWrapper::startDisconnectThread()
{
    std::lock_guard<std::mutex> lock(m_threadsLock);
    // Threads that have finished are joined here, so a long run does not
    // collect them.
    for (auto it = m_disconnectThreads.begin(); it != m_disconnectThreads.end();) {
        // The flag is the last thing the thread sets, so joining here waits for no more than the
        // thread's exit.
        if (it->done->load()) {
            it->thread.join();
            it = m_disconnectThreads.erase(it);
        } else {
            ++it;
        }
    }
    // The flag is shared by the thread and its list entry. It lives on the heap, so it stays put
    // when the vector grows or erases and moves its entries.
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_disconnectThreads.push_back({std::thread([done] {
                                       disconnectFunc();
                                       done->store(true);
                                   }),
                                   done});
}

void VorixWrapper::joinDisconnectThreads()
{
    std::vector<DisconnectThread> threads;
    {
        std::lock_guard<std::mutex> lock(m_threadsLock);
        // The list is emptied under the lock but joined outside it, so startDisconnectThread is
        // not held up by a slow disconnection. A second call finds an empty list and returns.
        threads.swap(m_disconnectThreads);
    }
    for (DisconnectThread& entry : threads)
        entry.thread.join();
}

void VorixWrapper::reportConnectionState(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause)
{
    // Read as the plain integer the library passed: a value outside the
    // enumeration must not be used as one.
    int value = 0;
    static_assert(sizeof value == sizeof state, "the library passes a 32-bit state");
    std::memcpy(&value, &state, sizeof value);
    // Stays at this value for a state out of range, so the listener is handed a valid enumerator.
    eHALV_VORIX_CLIENT_CONNECT_STATE known = eHALV_VORIX_CLIENT_STATE_RECONNECTING;
    if (value < eHALV_VORIX_CLIENT_STATE_UNCONNECTED || value > eHALV_VORIX_CLIENT_STATE_RECONNECTING)
        // The report comes from the library, not from us: logged and, like
        // a reconnection, passed on.
        client_log(HALV_EVENT_CAT_CLIENT, kLogCritical, HALV_ERR_FAILURE, "%s: Unrecognized connection state %d",
                   "onConnectionStatusChangedV2", value);
    else
        known = eHALV_VORIX_CLIENT_CONNECT_STATE(value);
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "%s: Connection status has changed:%s",
               "onConnectionStatusChangedV2", state_name(value));
    // m_lock is recursive, so a listener may call back on this thread into methods that take it,
    // such as cancelReconnection or a setter.
    Guard guard(m_lock);
    if (m_connectionListener)
        m_connectionListener->reconnectionStatusChanged(known, cause);
    // The flags come from the raw value, not from the substituted one. Connected gives true/false
    // and unconnected false/false; congested, reconnecting and unknown values give false/true, so
    // shutDown treats all three as a session still open.
    recordFlags(value == eHALV_VORIX_CLIENT_STATE_CONNECTED,
                value != eHALV_VORIX_CLIENT_STATE_UNCONNECTED && value != eHALV_VORIX_CLIENT_STATE_CONNECTED);
}

void VorixWrapper::onConnectionStatusChangedV2(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause,
                                               void* context)
{
    if (context == nullptr) {
        internal_error("onConnectionStatusChangedV2", __LINE__, InternalErrorCause::OwnCode);
        return;
    }
    static_cast<VorixWrapper*>(context)->reportConnectionState(state, cause);
}

// The two-state form of the report, with the same order of listener first and flags second.
void VorixWrapper::onConnectionStatusChanged(int connected, eHALV_DISCONNECT_CAUSE cause, void* context)
{
    if (context == nullptr) {
        internal_error("onConnectionStatusChanged", __LINE__, InternalErrorCause::OwnCode);
        return;
    }
    auto* self = static_cast<VorixWrapper*>(context);
    Guard guard(self->m_lock);
    if (self->m_connectionListener)
        self->m_connectionListener->connectionStatusChanged(connected != 0, cause);
    // A "connected" report clears the reconnecting flag. A "not connected" one leaves it as it
    // was, because this form cannot say whether a reconnection is still running.
    self->recordFlags(connected != 0, connected != 0 ? false : self->m_reconnecting.load());
}

void VorixWrapper::onKeyboardStateChanged(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state, void* context)
{
    auto* self = static_cast<VorixWrapper*>(context);
    if (self == nullptr)
        return;
    Guard guard(self->m_lock);
    if (self->m_keyboardListener && state)
        self->m_keyboardListener->hostKeyboardStateChanged(*state);
}

void VorixWrapper::onPerformanceStateChanged(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* state, void* context)
{
    auto* self = static_cast<VorixWrapper*>(context);
    if (self == nullptr)
        return;
    Guard guard(self->m_lock);
    if (self->m_performanceListener && state)
        self->m_performanceListener->performanceStateChanged(*state);
}

void VorixWrapper::onHostCursorEvent(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data,
                                     void* context)
{
    auto* self = static_cast<VorixWrapper*>(context);
    if (self == nullptr)
        return;
    Guard guard(self->m_lock);
    if (self->m_cursorListener)
        self->m_cursorListener->hostCursorEvent(event, data);
}

void VorixWrapper::onTopologyChanged(unsigned count, sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                     void* context)
{
    auto* self = static_cast<VorixWrapper*>(context);
    if (self == nullptr)
        return;
    // Converted before the lock is taken, as it needs no member. A report that yields no topology
    // is dropped, and the listener keeps what it last heard.
    const std::optional<Topology> topology = topology_from_host_report(count, displays);
    if (!topology)
        return;
    Guard guard(self->m_lock);
    if (self->m_topologyListener)
        self->m_topologyListener->hostTopologyChanged(*topology);
    else
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, kNoticeCode,
                   "Protocol reported a new topology but no one is listening.");
}

// The display index is ignored because the context already is the display that
// setImageDecodeBuffers registered. m_lock is not taken here, so refreshes do not wait for
// listeners.
void VorixWrapper::onImageDecodeBufferRefreshed(int, int x, int y, int w, int h, void* context)
{
    if (context)
        static_cast<IDisplay*>(context)->refresh(x, y, w, h);
}

void VorixWrapper::kmp_activated(eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE mode, void* context)
{
    // Any mode other than the activated one counts as deactivated, both in the log and for the
    // session events.
    const bool active = mode == eHALV_VORIX_CLIENT_KMP_ACTIVATED;
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "KMP activation changed, mode=%s",
               active ? "activated" : "deactivated");
    auto* self = static_cast<VorixWrapper*>(context);
    if (self && self->m_events)
        self->m_events->activityChanged(active);
}
