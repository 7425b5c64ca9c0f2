/*
 * Runs one remote session between the session library and the windows that show it. run_session
 * builds the GUI, registers the library callbacks, connects and then stays in the view's loop.
 * Library events arrive through static functions that hold a CallbackScope, GUI events through
 * lambdas bound to the handlers. Layout, connection and render state is shared under m_stateLock,
 * which is released before the library or the GUI is called. At the end the callbacks are taken
 * back and the windows released, and endLibraryCallbacks waits for handlers still running before
 * the controller may be destroyed.
 */
#include "in_session/old_in_session/InSessionController.h"

#include "in_session/controller/DisconnectMessages.h"
#include "in_session/controller/ISessionLibrary.h"
#include "in_session/model/AbsoluteScale.h"
#include "in_session/old_in_session/ui/InSessionGui.h"
#include "in_session/view/CursorShapeData.h"
#include "session_base/log/ClientLog.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/smartcard/SmartcardToken.h"
#include "session_base/view/InSessionView.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/View.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>

#include <algorithm>
#include <iostream>
#include <set>

namespace {

const char* const kContext = "InSessionController";
const char* const kConnectedStatus = "Connected to remote desktop.  Logging in...";

// Limits only the layout that initialize collects; a later choice in the GUI brings its own count
// through handle_change_num_displays.
constexpr unsigned kMaxInitialDisplays = 4;
// More entries than any host drives; a larger count is taken as damaged.
constexpr unsigned kMaxHostDisplays = 64;
constexpr int32_t kInternalFailure = -500;

constexpr unsigned kScanF12 = 88;
// Released before the hot key disconnects, so that no modifier stays held
// on the host: both Alts, both Ctrls, both Shifts.
constexpr unsigned kHotKeyReleases[] = {56, 29, 42, 0x138, 0x11D, 54};

// The controllers that take library callbacks now. A callback's context is
// only used once it is found here, so a late callback for a controller that
// has ended is dropped without touching it.
std::mutex& liveLock()
{
    static std::mutex lock;
    return lock;
}

// Read and changed only under liveLock. The keys are plain addresses, so a context can be looked
// up without being dereferenced.
std::set<const void*>& liveControllers()
{
    static std::set<const void*> live;
    return live;
}

// Only the direction survives, with its sign turned round: a delta of 120 gives -1, -240 gives 1,
// and 0 stays 0.
int hostWheel(int delta)
{
    return delta < 0 ? 1 : (delta > 0 ? -1 : 0);
}

// Qt numbers right as 2 and middle as 4, the host the other way round, so the mask cannot be
// passed on as it is: left plus right is 3 in Qt and becomes 5 here. Buttons not tested below are
// dropped.
unsigned hostButtons(unsigned qtButtons)
{
    unsigned buttons = 0;
    if (qtButtons & Qt::LeftButton)
        buttons |= 1;
    if (qtButtons & Qt::RightButton)
        buttons |= 4;
    if (qtButtons & Qt::MiddleButton)
        buttons |= 2;
    if (qtButtons & Qt::BackButton)
        buttons |= 8;
    if (qtButtons & Qt::ForwardButton)
        buttons |= 16;
    return buttons;
}

}  // namespace

// ------------------------------------------------------- callback scope

InSessionController::CallbackScope::CallbackScope(void* context)
{
    // liveLock stays held until the count is raised. endLibraryCallbacks erases the controller
    // under the same lock, so a callback either finds nothing here or is counted before the wait
    // begins. The lock order is liveLock first, then m_callbackLock.
    std::lock_guard<std::mutex> live(liveLock());
    if (liveControllers().count(context) == 0)
        return;
    m_controller = static_cast<InSessionController*>(context);
    std::lock_guard<std::mutex> lock(m_controller->m_callbackLock);
    ++m_controller->m_runningCallbacks;
}

InSessionController::CallbackScope::~CallbackScope()
{
    if (m_controller == nullptr)
        return;
    // Notifying with the lock held keeps the waiter in endLibraryCallbacks from returning, and the
    // controller from being destroyed, before notify_all has finished with the condition variable.
    std::lock_guard<std::mutex> lock(m_controller->m_callbackLock);
    if (--m_controller->m_runningCallbacks == 0)
        m_controller->m_callbacksDone.notify_all();
}

// ----------------------------------------------------------- lifetime

InSessionController::InSessionController(PervasiveSessionData& data, const std::string& applicationName,
                                         std::shared_ptr<ISessionLibrary> library)
    : m_data(data),
      m_library(std::move(library)),
      m_command(std::make_unique<ClientCmd>()),
      m_applicationName(applicationName)
{
    if (m_data.view != nullptr)
        m_inSessionView = m_data.view->get_new_insession_view_instance();
}

InSessionController::~InSessionController()
{
    // Comes first because a running callback may still use m_gui and the other members. After a
    // completed run_session this second call is harmless: the erase finds nothing and the count is
    // already 0.
    endLibraryCallbacks();
    m_command.reset();
    if (m_inSessionView != nullptr && m_data.view != nullptr)
        m_data.view->release_insession_view_instance(&m_inSessionView);
    delete m_gui;
}

bool InSessionController::initialize(const std::string& usbList, bool usbDisabled)
{
    // init points at this local and at the caller's string, so both must stay in place during
    // initializeLibrary. A null usb_disable stands for the case where USB was not disabled.
    sHALV_VORIX_CLIENT_USB_DISABLE usbOff{1, 1};
    sHALV_VORIX_CLIENT_INIT_DATA init{};
    init.usb_list = usbList.c_str();
    init.usb_disable = usbDisabled ? &usbOff : nullptr;
    init.display_init = nullptr;
    m_library->initializeLibrary(&init);
    populate_client_topology(int(kMaxInitialDisplays));
    sendTopology();
    return true;
}

// Must follow initialize, which sets up the library and collects the screens. Returns only when
// the view's loop has ended and no library callback is running in this controller any more.
// Without a view it returns before anything is created or registered.
void InSessionController::run_session(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* altTargets,
                                      sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> logLevel,
                                      bool /*useSmartCard*/, bool windowed, bool showMultimonitor,
                                      const std::string& title, bool brokerSession)
{
    View* view = m_data.view;
    if (view == nullptr) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "No view to show the session in");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_singleDisplay = windowed;
    }
    m_command->install(&InSessionController::s_handle_client_command, this);
    if (logLevel)
        m_library->setLogLevel(eHALV_VORIX_EVENT_LEVEL(*logLevel));

    // Created before the callbacks are registered, since the handlers reach the windows through
    // it. It outlives this method and is deleted in the destructor.
    m_gui = new InSessionGui(m_applicationName, title, *view, showMultimonitor);
    bindGuiCallbacks();

    {
        // Must come before the registrations: CallbackScope drops each callback whose controller
        // is not in the set, so an early report would be lost.
        std::lock_guard<std::mutex> live(liveLock());
        liveControllers().insert(this);
    }
    m_library->registerConnectionCallback(&InSessionController::s_handle_vorix_connection_status, this);
    m_library->registerKeyboardStateCallback(&InSessionController::s_handle_vorix_kbd_status_event, this);
    m_library->registerTopologyChangeCallback(&InSessionController::s_handle_topology_change, this);
    m_library->registerCursorCallback(&InSessionController::s_handle_cursor_event, this);
    // Sent again although initialize already did so, because m_singleDisplay has been set from
    // windowed since then and decides whether one display or all of them are announced.
    sendTopology();
    m_library->connect(target, altTargets, ticket, brokerSession);

    // A session signed in with a card ends when the card leaves, unless the
    // broker said otherwise. The watch reports on its own thread; the session
    // is ended on this one, and a report still queued when the phase is over
    // goes with `cardContext`.
    QObject cardContext;
    // Declared after cardContext, so it is destroyed first even if an exception leaves this
    // method; its callback holds a reference to cardContext.
    std::unique_ptr<SmartcardRemovalMonitor> cardWatch;
    if (m_data.smartcard_token && m_data.end_session_on_card_removal) {
        cardWatch = std::make_unique<SmartcardRemovalMonitor>(m_data.smartcard_token, [this, &cardContext] {
            QMetaObject::invokeMethod(
                &cardContext,
                [this] {
                    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
                               "The smart card was removed: ending the session");
                    // Set before the disconnect is requested, so the reason is already on record
                    // when the session ends.
                    m_data.session_ended_by_card_removal = true;
                    std::string reader;
                    handle_smartcard_removal_event(reader);
                },
                Qt::QueuedConnection);
        });
    }

    view->exec_view();

    // The watch goes before the token it was built from. The token and the flag are then cleared
    // because m_data belongs to the caller and outlives this session; a later one must not inherit
    // them.
    cardWatch.reset();
    m_data.smartcard_token.reset();
    m_data.end_session_on_card_removal = false;

    // Nothing the library reports may reach this controller once the phase
    // is over: the windows go (each dropping its buffer), the callbacks are
    // taken back and those still running are waited for.
    m_library->registerConnectionCallback(nullptr, nullptr);
    // The refresh callback is not in this group: it is registered with each buffer in
    // handle_buffer_event. A refresh that arrives late is dropped by its CallbackScope once the
    // controller has left the live set.
    m_library->registerKeyboardStateCallback(nullptr, nullptr);
    m_library->registerTopologyChangeCallback(nullptr, nullptr);
    m_library->registerCursorCallback(nullptr, nullptr);
    m_gui->release_windows();
    endLibraryCallbacks();
}

// The key callback is bound here, before the windows exist; keys that come
// before the connection are dropped by handle_key_event.
void InSessionController::bindGuiCallbacks()
{
    m_keyboard.init();
    // The lambdas capture this without a check, which holds because the controller owns m_gui and
    // deletes it in its own destructor.
    m_gui->bindChangeDisplays([this](int count, bool multi) { handle_change_num_displays(count, multi); });
    m_gui->bindBuffer([this](unsigned index, void* buffer, unsigned width, unsigned height, unsigned stride) {
        handle_buffer_event(int(index), buffer, width, height, stride);
    });
    m_gui->bindMouse([this](int x, int y, int wheel, unsigned buttons) { handle_mouse_event(x, y, wheel, buttons); });
    m_gui->bindKey([this](unsigned scanCode, char down) { handle_key_event(scanCode, down); });
    m_gui->bindClose([this](unsigned index) { handle_close_event(int(index)); });
}

// Erasing first turns new callbacks away, so the count can only fall and the wait comes to an end.
// Must not be called from inside a library callback: that callback's own scope would keep the
// count above 0 and the wait would never return.
void InSessionController::endLibraryCallbacks()
{
    {
        std::lock_guard<std::mutex> live(liveLock());
        liveControllers().erase(this);
    }
    std::unique_lock<std::mutex> lock(m_callbackLock);
    m_callbacksDone.wait(lock, [this] { return m_runningCallbacks == 0; });
}

// ------------------------------------------------------------ topology

void InSessionController::populate_client_topology(int max)
{
    // Collects the screens into a local list and takes the lock only to store it, so other threads
    // see either the old layout or the new one, never a half-filled list.
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<Display> displays;
    const int count = std::min(max, int(screens.size()));
    for (int i = 0; i < count; ++i) {
        const QRect geometry = screens[i]->geometry();
        displays.push_back(Display{geometry.x(), geometry.y(), geometry.width(), geometry.height(), 0});
    }
    const int primary = int(screens.indexOf(QGuiApplication::primaryScreen()));
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_displays = std::move(displays);
    // indexOf gives -1 when the primary screen is not in the list, and a primary beyond the first
    // max screens was not kept. Both fall back to display 0: with max = 2, a primary at index 3
    // becomes 0.
    m_primary = (primary >= 0 && primary < max) ? primary : 0;
}

// Works on copies so that m_stateLock is free during the library call; handle_topology_change
// takes the same lock and would deadlock if the library reported from inside that call. An empty
// layout is not sent.
void InSessionController::sendTopology()
{
    std::vector<Display> displays;
    bool single = true;
    int primary = 0;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        displays = m_displays;
        single = m_singleDisplay;
        primary = m_primary;
    }
    if (displays.empty())
        return;
    // m_displays may hold several screens even in single mode; only the first is announced, and it
    // is then the primary whatever m_primary says.
    if (single) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Setting topology for 1 display.");
        m_library->setDisplayTopology(1, displays.data(), 0);
        return;
    }
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Setting topology for %d displays.", int(displays.size()));
    m_library->setDisplayTopology(uint32_t(displays.size()), displays.data(), uint32_t(primary));
}

// ------------------------------------------------------------ library

void InSessionController::s_handle_vorix_connection_status(int connected, eHALV_DISCONNECT_CAUSE cause, void* context)
{
    // The scope lives until the handler returns, which is what endLibraryCallbacks waits for. A
    // null controller means the session is over and the event is dropped. The other library
    // callbacks below follow the same pattern.
    CallbackScope scope(context);
    if (scope.controller() != nullptr)
        scope.controller()->handle_vorix_connection_status(connected, cause);
}

void InSessionController::s_handle_vorix_kbd_status_event(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state, void* context)
{
    CallbackScope scope(context);
    if (scope.controller() != nullptr)
        scope.controller()->handle_vorix_kbd_status_event(state);
}

void InSessionController::s_handle_topology_change(unsigned count, sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* entries,
                                                   void* context)
{
    CallbackScope scope(context);
    if (scope.controller() != nullptr)
        scope.controller()->handle_topology_change(count, entries);
}

void InSessionController::s_handle_cursor_event(eHALV_VORIX_CLIENT_CURSOR_EVENT event,
                                                uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data, void* context)
{
    CallbackScope scope(context);
    if (scope.controller() != nullptr)
        scope.controller()->handle_cursor_event(event, data);
}

void InSessionController::s_handle_vorix_display_refresh(int index, int x, int y, int width, int height,
                                                         void* context)
{
    CallbackScope scope(context);
    if (scope.controller() != nullptr)
        scope.controller()->handle_vorix_display_refresh(index, x, y, width, height);
}

// Takes no CallbackScope: the context is held by m_command, which the controller owns and resets
// in its own destructor.
bool InSessionController::s_handle_client_command(ClientCmd::eCmd command, void* context)
{
    static_cast<InSessionController*>(context)->handle_client_command(command);
    return true;
}

// On connect, the layout is sent and the windows are created before the render mode is applied to
// them. m_connected is set only after that, so keys and client commands are ignored until the
// windows are ready.
void InSessionController::handle_vorix_connection_status(int connected, eHALV_DISCONNECT_CAUSE cause)
{
    if (connected) {
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            // A repeated report of a connection stops here; otherwise the windows would be created
            // a second time.
            if (m_connected)
                return;
        }
        sendTopology();
        showConnectedStatus();
        create_background_windows();
        const bool direct = m_library->supportsDirectRender();
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            m_directRendering = direct;
        }
        // Exactly one side shows the cursor. With direct rendering the library draws it as an
        // overlay and the windows hide theirs; otherwise the windows show it and the overlay is
        // off.
        m_gui->set_direct_display_buffer_mode(direct);
        m_gui->enable_background_windows_cursor_display(!direct);
        m_library->enableCursorOverlay(direct);
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            m_connected = true;
        }
        // Last, so that the status window goes only once the session is
        // ready for the user.
        if (View* view = m_data.view)
            view->close_status_window();
        return;
    }
    {
        // Cleared before the windows close, so that ordinary keys and client commands are no
        // longer acted on while the session is taken down.
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_connected = false;
    }
    if (m_gui != nullptr)
        m_gui->close_background_windows();
    showDisconnectMessage(int(cause));
    if (m_gui != nullptr)
        m_gui->exit_gui();
}

// The report comes on a library thread, and the status interaction is a
// widget of the GUI thread: the text goes there, queued. The GUI is the
// context, so a text still queued when the phase is over goes with it.
void InSessionController::showConnectedStatus()
{
    InSessionView* inSessionView = m_inSessionView;
    if (inSessionView == nullptr || m_gui == nullptr)
        return;
    QMetaObject::invokeMethod(
        m_gui,
        [inSessionView] {
            // Fetched when the lambda runs, not when it is queued, so a status interaction that no
            // longer exists then just leaves the text unset.
            if (StatusInteraction* status = inSessionView->get_status_interaction())
                status->set_status_text(kConnectedStatus, kContext);
        },
        Qt::QueuedConnection);
}

// The older path shows no message where the library itself failed.
void InSessionController::showDisconnectMessage(int cause)
{
    if (cause == kInternalFailure)
        return;
    const std::optional<DisconnectMessage> message = disconnect_message(cause);
    View* view = m_data.view;
    if (!message || view == nullptr)
        return;
    if (message->kind == DisconnectMessage::Error)
        view->create_error_interaction_modal(message->text, kContext, 0);
    else
        view->create_warning_interaction_modal(message->text, kContext);
}

void InSessionController::create_background_windows()
{
    // Asked of the library because m_directRendering is not yet up to date: the connection handler
    // writes it only after this method returns.
    const bool native = !m_library->supportsDirectRender();
    bool single = true;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        single = m_singleDisplay;
    }
    m_gui->create_background_windows(native, !single);
    // The caller goes on to set the buffer mode and cursor of these windows, so they have to exist
    // before it continues.
    m_gui->wait_on_background_windows_creation();
}

void InSessionController::handle_vorix_kbd_status_event(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state)
{
    if (m_gui != nullptr && state != nullptr)
        m_gui->set_kbd_status(*state);
}

void InSessionController::handle_topology_change(unsigned count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* entries)
{
    if (count == 0 || entries == nullptr) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM, "Ignoring a host layout without displays");
        return;
    }
    if (count > kMaxHostDisplays) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "Ignoring a host layout of %u displays", count);
        return;
    }
    // The host's bounding box, with right and bottom one past the last pixel: two displays of
    // width 1920 at x = 0 and 1920 give left 0, right 3840 and width 3840. The 64-bit sums keep
    // extreme host values from overflowing.
    int64_t left = entries[0].x, top = entries[0].y;
    int64_t right = int64_t(entries[0].x) + entries[0].width, bottom = int64_t(entries[0].y) + entries[0].height;
    for (unsigned i = 1; i < count; ++i) {
        left = std::min<int64_t>(left, entries[i].x);
        top = std::min<int64_t>(top, entries[i].y);
        right = std::max<int64_t>(right, int64_t(entries[i].x) + entries[i].width);
        bottom = std::max<int64_t>(bottom, int64_t(entries[i].y) + entries[i].height);
    }
    std::vector<Display> local;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_hostLayout = HostLayout{left, top, right - left, bottom - top};
        local = m_displays;
    }
    if (m_gui == nullptr)
        return;
    // Where the local display is larger than the host's in either direction, the host image leaves
    // a border that nothing would repaint. For example, 1920x1080 on a 2560x1440 screen: the whole
    // window is painted black once. The layouts are paired by index and may differ in length, so
    // the loop stops at the shorter one.
    for (size_t i = 0; i < local.size() && i < count; ++i) {
        if (local[i].width > entries[i].width || local[i].height > entries[i].height) {
            m_gui->fill(int(i), Qt::black);
            m_gui->refresh_background_window(int(i), 0, 0, local[i].width, local[i].height);
        }
    }
}

void InSessionController::handle_cursor_event(eHALV_VORIX_CLIENT_CURSOR_EVENT event,
                                              uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data)
{
    if (m_gui == nullptr)
        return;
    // The event decides which member of data may be read; other events are ignored.
    if (event == eHALV_VORIX_CLIENT_CURSOR_EVENT_VISIBILITY)
        m_gui->set_background_windows_cursor_visibility(data.visible != 0);
    // The record lives only for this call: a copy travels to the GUI thread,
    // where the checked conversion turns it into a cursor.
    else if (event == eHALV_VORIX_CLIENT_CURSOR_EVENT_SHAPE && data.shape != nullptr)
        m_gui->set_background_windows_cursor_shape(CursorShapeData(*data.shape));
}

void InSessionController::handle_vorix_display_refresh(int index, int x, int y, int width, int height)
{
    if (m_gui != nullptr)
        m_gui->refresh_background_window(index, x, y, width, height);
}

// --------------------------------------------------------------- GUI

void InSessionController::handle_change_num_displays(int count, bool multi)
{
    // Replaces the whole list, including a window-sized entry that handle_buffer_event may have
    // put there in single mode. The layout is sent only once the list and the mode are both
    // updated, so the two always match.
    populate_client_topology(count);
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_singleDisplay = !multi;
    }
    sendTopology();
}

// The window's index does not matter: closing any one of them ends the whole session.
void InSessionController::handle_close_event(int)
{
    m_library->disconnectNow();
}

void InSessionController::handle_smartcard_removal_event(std::string&)
{
    m_library->disconnectNow();
}

// Called with a window's new buffer, or with a null buffer when the library is to draw directly.
// In single mode the buffer's size also becomes the layout, so resizing the window to 1280x720
// asks the host for a 1280x720 display.
void InSessionController::handle_buffer_event(int index, void* buffer, unsigned width, unsigned height,
                                              unsigned stride)
{
    std::optional<Display> layoutEntry;
    bool single = false;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        single = m_singleDisplay;
        if (single)
            m_displays.assign(1, Display{0, 0, int32_t(width), int32_t(height), 0});
        // An index outside the layout leaves layoutEntry empty, and the check further down then
        // refuses the buffer. The entry is copied because m_displays may change once the lock is
        // released.
        if (index >= 0 && size_t(index) < m_displays.size())
            layoutEntry = m_displays[size_t(index)];
    }
    // Announces the new size before the buffer of that size is handed over below.
    if (single)
        sendTopology();
    if (buffer == nullptr) {
        m_library->useDirectRender();
        m_gui->enable_background_windows_cursor_display(false);
        m_library->enableCursorOverlay(true);
        return;
    }
    // The library fills a buffer to the size of the display it was given
    // for; a smaller one is not handed over, and the one it replaces is
    // taken back before its window frees it.
    if (!layoutEntry || int64_t(width) < layoutEntry->width || int64_t(height) < layoutEntry->height ||
        stride < width) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Display %d: a buffer of %ux%u does not fit its display", index,
                   width, height);
        m_library->setDisplayBufferInfo(index, nullptr, 0, nullptr, nullptr);
        return;
    }
    // The context is this, but the callback looks it up in the live set first, so a refresh after
    // the session's end does not touch the controller.
    m_library->setDisplayBufferInfo(index, buffer, stride, &InSessionController::s_handle_vorix_display_refresh,
                                       this);
    // The reverse of the null-buffer case: the window paints the picture, so it shows the cursor
    // too and the library's overlay is turned off.
    m_gui->enable_background_windows_cursor_display(true);
    m_library->enableCursorOverlay(false);
}

// Measures from the layout's own corner: with origin -1920 and extent 3840, position 0 is pixel
// 1920 of a span of 3839. Positions outside the layout stick to the nearest end of the scale.
int32_t InSessionController::scale_to_host(int position, int64_t origin, int64_t extent)
{
    // The extent counts pixels; the scale's last step is the last pixel.
    const int64_t scaled = absolute_scale::fromPixel(int64_t(position) - origin, extent - 1);
    return int32_t(std::clamp<int64_t>(scaled, 0, absolute_scale::kMaximum));
}

void InSessionController::handle_mouse_event(int x, int y, int wheel, unsigned buttons)
{
    HostLayout layout;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        layout = m_hostLayout;
    }
    int32_t hostX = x, hostY = y;
    // Without a host layout that has an extent there is nothing to scale over, and the position is
    // passed on unchanged.
    if (layout.width > 0 && layout.height > 0) {
        hostX = scale_to_host(x, layout.left, layout.width);
        hostY = scale_to_host(y, layout.top, layout.height);
    }
    m_library->sendMouseEventToHost(hostX, hostY, hostWheel(wheel), hostButtons(buttons));
}

void InSessionController::handle_key_event(unsigned scanCode, char down)
{
    // Recorded for every key, even before the connection, so that the modifier test below knows
    // about a Ctrl or Alt pressed earlier.
    m_keyboard.setKeyboardEvent(scanCode, down);
    // Ctrl+Alt+F12 ends the session. It is tested ahead of m_connected, so it also works while the
    // connection is still being made. The F12 press itself is not sent to the host.
    if (down && scanCode == kScanF12 && m_keyboard.isAltDown() && m_keyboard.isCtrlDown()) {
        for (unsigned release : kHotKeyReleases)
            m_library->sendKeyEventToHost(release, false);
        m_library->disconnectNow();
        return;
    }
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        connected = m_connected;
    }
    if (connected)
        m_library->sendKeyEventToHost(scanCode, down != 0);
}

// Switches the windows' buffer mode only when it differs from the current one, so repeating a
// command changes nothing. An unknown command leaves direct as it was, and the write at the end
// stores the same value again. The result is true on every path, including a command ignored
// before the connection.
bool InSessionController::handle_client_command(ClientCmd::eCmd command)
{
    std::cout << "Received command " << int(command) << std::endl;
    bool connected = false, direct = false;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        connected = m_connected;
        direct = m_directRendering;
    }
    if (!connected) {
        std::cout << "Not connected yet. Ignoring command.\n";
        return true;
    }
    std::string name = "not_initialized";
    if (command == ClientCmd::CMD_DIRECT_RENDER) {
        name = "CMD_DIRECT_RENDER";
        if (!direct)
            m_gui->set_direct_display_buffer_mode(true);
        direct = true;
    } else if (command == ClientCmd::CMD_NATIVE_RENDER) {
        name = "CMD_NATIVE_RENDER";
        if (direct)
            m_gui->set_direct_display_buffer_mode(false);
        direct = false;
    } else {
        name = "Unknown_command";
    }
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_directRendering = direct;
    }
    std::cout << "Command processed " << name << " direct render is now " << (direct ? 1 : 0) << std::endl;
    return true;
}
