/*
 * Holds a shortcuts inhibitor on the followed window while that window is full screen and active.
 * take() and release() both go through follow(), which swaps the watched window and its signal
 * connections; update() then compares the wanted state with m_inhibitor and creates or destroys
 * the inhibitor. The manager is looked up at the first need and kept until destruction. The
 * compositor's answers arrive through the listener callbacks in compositorAnswered(), which logs
 * them and changes no state.
 */
#include "in_session/view/KeyboardGrabWayland.h"

#include "keyboard-shortcuts-inhibit-unstable-v1-client-protocol.h"
#include "session_base/log/ClientLog.h"

#include <QGuiApplication>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <cstring>

namespace
{
void* integrationResource(const char* name)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? native->nativeResourceForIntegration(name) : nullptr;
}

struct ManagerSearch
{
    wl_registry* registry = nullptr;
    zwp_keyboard_shortcuts_inhibit_manager_v1* manager = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* search = static_cast<ManagerSearch*>(data);
    // The first match is kept: a second bind would overwrite the pointer and leak the first
    // manager.
    if (search->manager || std::strcmp(interface, zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name) != 0)
        return;
    search->manager = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
}

// Nothing to do on removal, but the entry must exist, since libwayland aborts when an event has a
// null listener function.
void onGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemoved};

void onActive(void* data, zwp_keyboard_shortcuts_inhibitor_v1*)
{
    static_cast<KeyboardGrabWayland*>(data)->compositorAnswered(true);
}

void onInactive(void* data, zwp_keyboard_shortcuts_inhibitor_v1*)
{
    static_cast<KeyboardGrabWayland*>(data)->compositorAnswered(false);
}

const zwp_keyboard_shortcuts_inhibitor_v1_listener kInhibitorListener = {onActive, onInactive};
}  // namespace

KeyboardGrabWayland::KeyboardGrabWayland() = default;

KeyboardGrabWayland::~KeyboardGrabWayland()
{
    // Ends the inhibitor and the window connections before the manager goes.
    release();
    if (m_manager)
        zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(m_manager);
}

void KeyboardGrabWayland::take(QWidget* focused)
{
    // The inhibitor works on a top-level surface, so a focused child widget is traced up to its
    // window. Without focus, or before the window has a native handle, nothing is followed.
    QWidget* top = focused ? focused->window() : nullptr;
    follow(top ? top->windowHandle() : nullptr);
}

void KeyboardGrabWayland::release()
{
    follow(nullptr);
}

void KeyboardGrabWayland::follow(QWindow* window)
{
    // The inhibitor belongs to the old window's surface, so it ends before the switch. The same
    // window again skips this block, which keeps the signals from being connected twice. A window
    // destroyed meanwhile reads as null in m_window, so follow(nullptr) skips it too, and update()
    // still ends the inhibitor.
    if (window != m_window) {
        endInhibitor();
        disconnect(m_stateChanged);
        disconnect(m_activeChanged);
        m_window = window;
        if (window) {
            m_stateChanged = connect(window, &QWindow::windowStateChanged, this, [this] { update(); });
            m_activeChanged = connect(window, &QWindow::activeChanged, this, [this] { update(); });
        }
    }
    update();
}

void KeyboardGrabWayland::update()
{
    // Leaving full screen makes this false while an inhibitor exists, so it is ended; coming back
    // creates a new one. When the wanted and present states agree, a further signal does nothing.
    const bool wanted = m_window && m_window->isActive() && (m_window->windowStates() & Qt::WindowFullScreen);
    if (wanted && !m_inhibitor)
        inhibit();
    else if (!wanted && m_inhibitor)
        endInhibitor();
}

// The compositor's globals are looked up once, on a queue of our own so that
// the round trip dispatches none of the toolkit's events; the manager then
// joins the toolkit's queue, whose dispatch delivers the inhibitor's answers
// on the GUI thread.
bool KeyboardGrabWayland::findManager()
{
    if (m_looked)
        return m_manager != nullptr;
    // Set before the lookup, so a failure is remembered as well and the search is not repeated.
    m_looked = true;
    auto* display = static_cast<wl_display*>(integrationResource("wl_display"));
    if (!display)
        return false;
    wl_event_queue* queue = wl_display_create_queue(display);
    // Objects created through the wrapper start out on its queue. Moving the registry to our queue
    // after creating it could let its first events land on the toolkit's.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    ManagerSearch search;
    search.registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(search.registry, &kRegistryListener, &search);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(search.registry);
    wl_proxy_wrapper_destroy(wrapper);
    // The manager inherited our queue from the registry. It must leave before that queue is
    // destroyed below; null selects the display's default queue.
    if (search.manager)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(search.manager), nullptr);
    wl_event_queue_destroy(queue);
    m_manager = search.manager;
    if (!m_manager)
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_OK,
                   "The compositor offers no keyboard-shortcuts-inhibit protocol: in full screen its shortcuts stay "
                   "with it");
    return m_manager != nullptr;
}

void KeyboardGrabWayland::inhibit()
{
    if (!findManager())
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", m_window));
    auto* seat = static_cast<wl_seat*>(integrationResource("wl_seat"));
    if (!surface || !seat) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_OK,
                   "The session window has no Wayland surface or seat yet: its shortcuts are not inhibited");
        // m_inhibitor stays null, so the next change of window state or activity tries again.
        return;
    }
    m_inhibitor = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(m_manager, surface, seat);
    zwp_keyboard_shortcuts_inhibitor_v1_add_listener(m_inhibitor, &kInhibitorListener, this);
    // Requests are only buffered until a flush; this sends them now.
    wl_display_flush(static_cast<wl_display*>(integrationResource("wl_display")));
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
               "Asked the compositor to pass its shortcuts to the full-screen session");
}

void KeyboardGrabWayland::endInhibitor()
{
    if (!m_inhibitor)
        return;
    zwp_keyboard_shortcuts_inhibitor_v1_destroy(m_inhibitor);
    m_inhibitor = nullptr;
    if (auto* display = static_cast<wl_display*>(integrationResource("wl_display")))
        wl_display_flush(display);
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "The compositor's shortcuts are its own again");
}

void KeyboardGrabWayland::compositorAnswered(bool active)
{
    if (active)
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
                   "The compositor passes its shortcuts to the session (shortcuts inhibitor active)");
    else
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_OK,
                   "The compositor keeps its shortcuts: it refused or withdrew the shortcuts inhibitor");
}
