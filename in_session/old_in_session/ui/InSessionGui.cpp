/*
 * Owns the session's background windows and moves requests onto the GUI thread that may change
 * them. A public operation emits a signal and the matching slot does the work; in the other
 * direction, callbacks attached to each window adapt its events and hand them to the callback the
 * controller has bound. The window list, m_creationLock and m_created let another thread wait for
 * creation, and m_ending releases it when the GUI stops. Closing takes windows out of the list and
 * leaves deletion to release_windows, while a new set deletes the old one at once.
 */
#include "in_session/old_in_session/ui/InSessionGui.h"

#include "in_session/old_in_session/ui/AboutInteraction_Qt.h"
#include "in_session/old_in_session/ui/BackgroundWindow.h"
#include "in_session/view/CursorState.h"
#include "session_base/log/ClientLog.h"
#include "session_base/view/View.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {
// Logged when a window event arrives and no callback has been bound for it.
constexpr int32_t kNowhereToRoute = 1337;
constexpr int32_t kBadDisplayIndex = 314159;
}  // namespace

InSessionGui::InSessionGui(const std::string& applicationName, const std::string& title, View& view,
                           bool showMultimonitor)
    : m_showMultimonitor(showMultimonitor), m_view(view), m_applicationName(applicationName), m_title(title)
{
    // A queued signal stores copies of its arguments, so Qt has to know these types before the
    // first emission from another thread.
    qRegisterMetaType<sHALV_VORIX_CLIENT_API_KBD_STATE_DATA>("sHALV_VORIX_CLIENT_API_KBD_STATE_DATA");
    qRegisterMetaType<CursorShapeData>("CursorShapeData");
    // The default connection type decides at each emission: from another thread the slot is
    // queued, from the GUI thread it runs before the emit returns.
    connect(this, &InSessionGui::create_background_windows_signal, this, &InSessionGui::create_background_windows_slot);
    connect(this, &InSessionGui::close_background_windows_signal, this, &InSessionGui::close_background_windows_slot);
    connect(this, &InSessionGui::exit_gui_signal, this, &InSessionGui::exit_gui_slot);
    connect(this, &InSessionGui::refresh_background_window_signal, this,
            &InSessionGui::refresh_background_window_slot);
    connect(this, &InSessionGui::set_direct_display_buffer_mode_signal, this,
            &InSessionGui::set_direct_display_buffer_mode_slot);
    connect(this, &InSessionGui::set_background_windows_cursor_visibility_signal, this,
            &InSessionGui::set_background_windows_cursor_visibility_slot);
    connect(this, &InSessionGui::enable_background_windows_cursor_display_signal, this,
            &InSessionGui::enable_background_windows_cursor_display_slot);
    connect(this, &InSessionGui::set_background_windows_cursor_signal, this,
            &InSessionGui::set_background_windows_cursor_slot);
    connect(this, &InSessionGui::set_background_windows_cursor_masked_signal, this,
            &InSessionGui::set_background_windows_cursor_masked_slot);
    connect(this, &InSessionGui::set_background_windows_qcursor_signal, this,
            &InSessionGui::set_background_windows_qcursor_slot);
    connect(this, &InSessionGui::set_background_windows_cursor_shape_signal, this,
            &InSessionGui::set_background_windows_cursor_shape_slot);
    connect(this, &InSessionGui::set_kbd_status_signal, this, &InSessionGui::set_kbd_status_slot);
    connect(this, &InSessionGui::fill_signal, this, &InSessionGui::fill_slot);
    connect(this, &InSessionGui::create_about_interaction_signal, this, &InSessionGui::create_about_interaction_slot);
}

InSessionGui::~InSessionGui()
{
    // The windows' callbacks hold a plain pointer to this object, so the windows go while its
    // members still exist.
    release_windows();
    m_about.reset();
    // handleWindowActiveChangedEvent gave the interceptor this object as its listener; that
    // pointer must be dropped before the object is gone.
    KeyboardInterceptor* interceptor = KeyboardInterceptor::getInstance();
    interceptor->deactivate();
    interceptor->forgetListener(this);
}

// ------------------------------------------------------------ operations

void InSessionGui::create_background_windows(bool native, bool allScreens)
{
    emit create_background_windows_signal(native, allScreens);
}

void InSessionGui::close_background_windows()
{
    emit close_background_windows_signal();
}

void InSessionGui::exit_gui()
{
    emit exit_gui_signal();
}

void InSessionGui::refresh_background_window(int index, int x, int y, int width, int height)
{
    emit refresh_background_window_signal(index, x, y, width, height);
}

void InSessionGui::set_direct_display_buffer_mode(bool direct)
{
    emit set_direct_display_buffer_mode_signal(direct);
}

void InSessionGui::set_background_windows_cursor_visibility(bool visible)
{
    emit set_background_windows_cursor_visibility_signal(visible);
}

void InSessionGui::enable_background_windows_cursor_display(bool enable)
{
    emit enable_background_windows_cursor_display_signal(enable);
}

void InSessionGui::set_background_windows_cursor(const QImage& image, const QImage* mask, int hotX, int hotY)
{
    // A signal argument cannot stay a pointer into the caller's data, so the mask is copied by
    // value and a missing mask takes a signal of its own.
    if (mask == nullptr)
        emit set_background_windows_cursor_signal(image, hotX, hotY);
    else
        emit set_background_windows_cursor_masked_signal(image, *mask, hotX, hotY);
}

void InSessionGui::set_background_windows_cursor(const QCursor& cursor)
{
    emit set_background_windows_qcursor_signal(cursor);
}

void InSessionGui::set_background_windows_cursor_shape(const CursorShapeData& shape)
{
    emit set_background_windows_cursor_shape_signal(shape);
}

void InSessionGui::set_kbd_status(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state)
{
    emit set_kbd_status_signal(state);
}

// The window's image belongs to the GUI thread, so filling it is queued like
// every other change to a window.
void InSessionGui::fill(int displayId, Qt::GlobalColor colour)
{
    // The colour travels as a plain int and fill_slot casts it back.
    emit fill_signal(displayId, int(colour));
}

void InSessionGui::wait_on_background_windows_creation()
{
    std::unique_lock<std::mutex> lock(m_creationLock);
    // The condition is tested before sleeping, so a call made after creation returns at once.
    // Never call this on the GUI thread: the slot that fills the list runs there and could not
    // start. A return may also mean m_ending, with no windows at all.
    m_created.wait(lock, [this] { return !m_windows.empty() || m_ending; });
}

// ----------------------------------------------------------------- slots

void InSessionGui::create_background_windows_slot(bool native, bool allScreens)
{
    m_view.restore_cursor();
    m_allScreens = allScreens;
    const QList<QScreen*> screens = QGuiApplication::screens();
    {
        // Held until the last window is shown, so a waiting thread cannot see a half-filled list.
        // The mutex is not recursive: nothing reached from this block may call
        // retire_listed_windows or release_windows.
        std::lock_guard<std::mutex> lock(m_creationLock);
        // A creation request still queued when the GUI ended must not bring windows back; m_ending
        // is never reset.
        if (m_ending)
            return;
        // With three screens, allScreens gives three windows, one per screen; otherwise there is a
        // single window whatever the number of screens.
        const int count = allScreens ? int(screens.size()) : 1;
        clearBackgroundWindows();
        for (int i = 0; i < count; ++i)
            m_windows.push_back(new BackgroundWindow(i, native, allScreens, m_showMultimonitor,
                                                     QString::fromStdString(m_applicationName), nullptr, &m_title));
        for (int i = 0; i < count; ++i) {
            BackgroundWindow* window = m_windows[size_t(i)];
            // Set before the callbacks are bound, because mouse_topology_convertor adds this
            // rectangle's corner to each position. A single window gets the corner 0,0, which
            // leaves positions unchanged.
            window->setScreenRect(allScreens ? screens[i]->geometry() : QRect(0, 0, window->width(), window->height()));
            // The bound number has to equal the window's place in m_windows, since mouse events
            // look the window up by it.
            bindWindow(*window, unsigned(i));
        }
        // Reset before showing, so that activations reported by the new windows count up from zero
        // and the first one activates the interceptor.
        m_activeWindows = 0;
        for (BackgroundWindow* window : m_windows) {
            if (!allScreens) {
                window->show();
            } else {
                // Placed on its screen first: moving or resizing a window
                // that is already full screen makes it a normal window again.
                window->setGeometry(window->screenRect());
                window->showFullScreen();
                window->setFocus();
            }
            window->installEventFilter(this);
        }
    }
    // Notified after the lock is released, so a woken thread can take it straight away.
    m_created.notify_all();
}

void InSessionGui::bindWindow(BackgroundWindow& window, unsigned index)
{
    BackgroundWindowCallbacks callbacks;
    // The mouse callback carries the number fixed here, while buffer and close events bring the
    // number the window itself reports.
    callbacks.mouse = [this, index](int x, int y, int wheel, unsigned buttons) {
        mouse_topology_convertor(index, x, y, wheel, buttons);
    };
    callbacks.key = [this](unsigned scanCode, char down) { handle_key_event(scanCode, down); };
    callbacks.buffer = [this](unsigned i, void* buffer, unsigned width, unsigned height, unsigned stride) {
        handle_buffer_event(i, buffer, width, height, stride);
    };
    callbacks.close = [this](unsigned i) { handle_close_event(i); };
    callbacks.changeDisplays = [this](int count, bool allScreens) { handle_change_num_displays_event(count, allScreens); };
    callbacks.about = [this] { handle_about_menu_event(); };
    callbacks.active = [this](bool active) { handleWindowActiveChangedEvent(active); };
    window.setCallbacks(std::move(callbacks));
}

// A window taken out first drops its buffer, so the library stops writing
// into it, then reports nothing more and is hidden. It is deleted on the GUI
// thread before the session phase ends (release_windows), never from inside
// one of its own handlers.
void InSessionGui::retire_listed_windows()
{
    std::vector<BackgroundWindow*> taken;
    {
        std::lock_guard<std::mutex> lock(m_creationLock);
        // Only the swap needs the lock. Retiring reports the dropped buffer to the controller, and
        // that code should not run with the lock held.
        taken.swap(m_windows);
    }
    for (BackgroundWindow* window : taken) {
        window->retire();
        m_retired.push_back(window);
    }
    // Retired windows report no deactivation any more.
    if (m_activeWindows > 0) {
        m_activeWindows = 0;
        KeyboardInterceptor::getInstance()->deactivate();
    }
}

// The list is emptied first: a window being deleted reports its dropped
// buffer, and what that report leads to must not find it listed.
void InSessionGui::clearBackgroundWindows()
{
    // Takes no lock itself: the caller already holds m_creationLock, and locking again would
    // deadlock.
    std::vector<BackgroundWindow*> listed;
    listed.swap(m_windows);
    for (BackgroundWindow* window : listed)
        delete window;
}

void InSessionGui::close_background_windows_slot()
{
    // The list is empty afterwards but m_ending is unchanged, so a later wait blocks until new
    // windows are created or the GUI ends.
    retire_listed_windows();
}

void InSessionGui::exit_gui_slot()
{
    m_about.reset();
    retire_listed_windows();
    {
        std::lock_guard<std::mutex> lock(m_creationLock);
        // Changed under the lock, so a thread that has just tested the condition and is about to
        // sleep cannot miss the notification.
        m_ending = true;
    }
    m_created.notify_all();
    m_view.exit_view();
}

void InSessionGui::release_windows()
{
    std::vector<BackgroundWindow*> listed;
    {
        std::lock_guard<std::mutex> lock(m_creationLock);
        // Both lists are left empty, so the destructor may call this again after an earlier
        // release and find nothing to delete.
        listed.swap(m_windows);
        m_ending = true;
    }
    m_created.notify_all();
    for (BackgroundWindow* window : listed)
        delete window;
    for (BackgroundWindow* window : m_retired)
        delete window;
    m_retired.clear();
}

void InSessionGui::refresh_background_window_slot(int index, int x, int y, int width, int height)
{
    // A refresh may still be on its way for a window that a change of
    // displays has just replaced.
    if (index < 0 || size_t(index) >= m_windows.size())
        return;
    m_windows[size_t(index)]->redraw_image(x, y, width, height);
}

void InSessionGui::set_direct_display_buffer_mode_slot(bool direct)
{
    // Reaches only the windows listed now. The mode is not stored, so windows created later need
    // the call again; the cursor slots below work the same way.
    for (BackgroundWindow* window : m_windows)
        window->set_display_buffer_direct(direct);
}

void InSessionGui::set_background_windows_cursor_visibility_slot(bool visible)
{
    for (BackgroundWindow* window : m_windows)
        window->set_cursor_visibility(visible);
}

void InSessionGui::enable_background_windows_cursor_display_slot(bool enable)
{
    for (BackgroundWindow* window : m_windows)
        window->enable_cursor_display(enable);
}

void InSessionGui::set_background_windows_cursor_slot(QImage image, int hotX, int hotY)
{
    // The signal carries a QImage because a QPixmap belongs to the GUI thread; the conversion
    // therefore waits until here.
    set_background_windows_qcursor_slot(QCursor(QPixmap::fromImage(image), hotX, hotY));
}

void InSessionGui::set_background_windows_cursor_masked_slot(QImage image, QImage mask, int hotX, int hotY)
{
    set_background_windows_qcursor_slot(
        QCursor(QBitmap::fromImage(image), QBitmap::fromImage(mask), hotX, hotY));
}

void InSessionGui::set_background_windows_qcursor_slot(QCursor cursor)
{
    for (BackgroundWindow* window : m_windows)
        window->set_cursor(cursor);
}

void InSessionGui::set_background_windows_cursor_shape_slot(CursorShapeData shape)
{
    QCursor converted;
    if (CursorState::convertShape(shape, converted))
        set_background_windows_qcursor_slot(converted);
}

// This platform neither sets the local lock keys nor repeats keys itself:
// only the repeat values reach the interceptor, which ignores them.
void InSessionGui::set_kbd_status_slot(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state)
{
    if (state.repeat_valid)
        KeyboardInterceptor::getInstance()->setRepeatRateAndDelay(state.repeat_rate, state.repeat_delay);
}

void InSessionGui::fill_slot(int displayId, int colour)
{
    // With two windows only 0 and 1 are accepted. A fill that runs before creation or after
    // closing finds an empty list and is logged too.
    if (m_windows.empty() || displayId < 0 || size_t(displayId) >= m_windows.size()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, kBadDisplayIndex,
                   "InSessionGui::fill( displayid=%d, color ) is not valid for %d displays", displayId,
                   int(m_windows.size()));
        return;
    }
    m_windows[size_t(displayId)]->fill(Qt::GlobalColor(colour));
}

void InSessionGui::create_about_interaction_slot()
{
    // The box has no parent and m_about owns it, so asking again while one is open replaces the
    // old box.
    m_about = std::make_shared<AboutInteraction_Qt>(QString::fromStdString(m_applicationName), nullptr);
    m_about->setFixedSize(m_about->size());
    m_about->show();
}

// --------------------------------------------------- from the windows

void InSessionGui::mouse_topology_convertor(unsigned index, int x, int y, int wheel, unsigned buttons)
{
    if (!m_mouse) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, kNowhereToRoute,
                   "InSessionGui received change mouse event but has nowhere to route it!");
        return;
    }
    // The list may have shrunk or been emptied since the window was bound.
    if (index >= m_windows.size())
        return;
    const QRect rect = m_windows[index]->screenRect();
    // Turns a position in one window into one on the whole desktop: 10,20 in a window whose screen
    // starts at 1920,0 becomes 1930,20.
    m_mouse(x + rect.x(), y + rect.y(), wheel, buttons);
}

void InSessionGui::handle_key_event(unsigned scanCode, char down)
{
    // Window key events and intercepted keys both come through here. The state is updated first,
    // so the test below sees the modifiers as they stand now.
    m_keyboard.setKeyboardEvent(scanCode, down);
    // Ctrl+Alt+Enter puts the first window in full screen, on the press only. The key is still
    // passed on to the controller afterwards.
    if (down && KeyboardStateV1::isEnterKey(scanCode) && m_keyboard.isAltDown() && m_keyboard.isCtrlDown() &&
        !m_windows.empty())
        m_windows.front()->goFullScreen();
    if (m_key)
        m_key(scanCode, down);
}

void InSessionGui::handle_buffer_event(unsigned index, void* buffer, unsigned width, unsigned height,
                                       unsigned stride)
{
    // A single window's rectangle follows the buffer: 1280 by 720 gives 0,0,1280,720. With all
    // screens in use it keeps the screen's geometry, which mouse positions depend on. The list can
    // be empty here, because a window being removed also reports its dropped buffer.
    if (!m_allScreens && !m_windows.empty())
        m_windows.front()->setScreenRect(QRect(0, 0, int(width), int(height)));
    if (!m_buffer) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, kNowhereToRoute,
                   "InSessionGui received buffer event but has nowhere to route it!");
        return;
    }
    m_buffer(index, buffer, width, height, stride);
}

void InSessionGui::handle_close_event(unsigned index)
{
    // Only the first window's close reaches the controller; closing any other is ignored.
    if (index != 0)
        return;
    if (!m_close) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, kNowhereToRoute,
                   "InSessionGui received close event but has nowhere to route it!");
        return;
    }
    m_close(0);
}

// The window whose toggle asked for this is among those replaced: the change
// runs once the toggle has finished with it.
void InSessionGui::handle_change_num_displays_event(int count, bool allScreens)
{
    QMetaObject::invokeMethod(
        this,
        [this, count, allScreens] {
            // The windows may have been closed while this call was queued, and then there is
            // nothing to replace.
            if (m_windows.empty())
                return;
            // Read before the windows are replaced, so the new set keeps the old one's mode.
            const bool native = m_windows.front()->isNative();
            if (m_changeDisplays)
                m_changeDisplays(count, allScreens);
            else
                client_log(HALV_EVENT_CAT_CLIENT, kLogError, kNowhereToRoute,
                           "InSessionGui received change num displays event but has nowhere to route it!");
            // The count goes to the controller only; the slot works out the number of windows from
            // the screens.
            create_background_windows_slot(native, allScreens);
        },
        Qt::QueuedConnection);
}

void InSessionGui::handle_about_menu_event()
{
    emit create_about_interaction_signal();
}

void InSessionGui::handleWindowActiveChangedEvent(bool active)
{
    const int before = m_activeWindows;
    // Held at zero because a late deactivation may follow a reset. At -1 the next activation would
    // only reach 0 and the interceptor would stay off.
    m_activeWindows = std::max(0, m_activeWindows + (active ? 1 : -1));
    // Only the steps between 0 and 1 matter. When focus moves between two windows and the
    // activation arrives first, the count goes 1, 2, 1 and the interceptor is left alone.
    if (before == 0 && m_activeWindows == 1)
        KeyboardInterceptor::getInstance()->activate(this);
    else if (before == 1 && m_activeWindows == 0)
        KeyboardInterceptor::getInstance()->deactivate();
}

// ------------------------------------------------ interceptor listener

void InSessionGui::keyPressEvent(unsigned scanCode)
{
    // Intercepted keys join the path of the windows' own key events, with 1 for a press and 0 for
    // a release.
    handle_key_event(scanCode, 1);
}

void InSessionGui::keyReleaseEvent(unsigned scanCode)
{
    handle_key_event(scanCode, 0);
}
