/*
 * Listens to the Wayland keyboard beside the toolkit and judges from event serials whether the
 * focus came straight back. create() finds a seat through a private event queue, takes a keyboard
 * from it and attaches the listener, whose callbacks pass enter, leave and key events to the watch
 * given as their data. A leave stores its serial, the next enter is compared with it, and a key or
 * takeReturn() clears the result.
 */
#include "in_session/view/WaylandKeyboardWatch.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

namespace
{
struct SeatSearch
{
    wl_seat* seat = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    // The first seat announced wins; later ones are ignored.
    auto* search = static_cast<SeatSearch*>(data);
    if (!search->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        search->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void onGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemoved};

void onKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t)
{
    // The descriptor belongs to the receiver, so each keymap sent would leak one if it were not
    // closed.
    close(fd);
}

void onEnter(void* data, wl_keyboard*, uint32_t serial, wl_surface*, wl_array*)
{
    static_cast<WaylandKeyboardWatch*>(data)->entered(serial);
}

void onLeave(void* data, wl_keyboard*, uint32_t serial, wl_surface*)
{
    static_cast<WaylandKeyboardWatch*>(data)->left(serial);
}

void onKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t)
{
    static_cast<WaylandKeyboardWatch*>(data)->keyPressed();
}

void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

void onRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboardListener = {onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeatInfo};

// The seat is looked up on a queue of our own, so that the round trip
// dispatches none of the toolkit's events; it then joins the toolkit's queue.
wl_seat* findSeat(wl_display* display)
{
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    // New objects inherit the queue of the proxy that makes them. Setting it on the wrapper puts
    // the registry, and the seat bound from it, on the private queue and leaves the display itself
    // untouched.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    SeatSearch search;
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(registry, &kRegistryListener, &search);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    // The seat outlives this function, so it must leave the private queue before that queue is
    // destroyed; null means the display's default queue. The keyboard made from the seat later
    // inherits that one.
    if (search.seat)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(search.seat), nullptr);
    wl_event_queue_destroy(queue);
    return search.seat;
}
}  // namespace

std::unique_ptr<WaylandKeyboardWatch> WaylandKeyboardWatch::create(std::function<void()> keyPressed)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    wl_seat* seat = display ? findSeat(display) : nullptr;
    if (!seat)
        return nullptr;
    wl_keyboard* keyboard = wl_seat_get_keyboard(seat);
    std::unique_ptr<WaylandKeyboardWatch> watch(new WaylandKeyboardWatch(seat, keyboard, std::move(keyPressed)));
    // The listener keeps the raw pointer; returning the unique_ptr moves only the ownership, so
    // the address stays good.
    wl_keyboard_add_listener(keyboard, &kKeyboardListener, watch.get());
    wl_display_flush(display);
    return watch;
}

WaylandKeyboardWatch::WaylandKeyboardWatch(wl_seat* seat, wl_keyboard* keyboard, std::function<void()> keyPressed)
    : m_seat(seat), m_keyboard(keyboard), m_keyPressed(std::move(keyPressed))
{
}

WaylandKeyboardWatch::~WaylandKeyboardWatch()
{
    // With the keyboard goes the listener that points at this object, so no later event can reach
    // it.
    wl_keyboard_destroy(m_keyboard);
    wl_seat_destroy(m_seat);
}

bool WaylandKeyboardWatch::takeReturn()
{
    const bool returned = m_returned;
    m_returned = false;
    return returned;
}

void WaylandKeyboardWatch::entered(unsigned serial)
{
    // After a leave with serial 41, an enter with 42 counts as a return and one with 43 does not.
    // Without an earlier leave nothing counts.
    m_returned = m_left && serial == m_leftSerial + 1;
}

void WaylandKeyboardWatch::left(unsigned serial)
{
    m_left = true;
    m_leftSerial = serial;
    m_returned = false;
}

void WaylandKeyboardWatch::keyPressed()
{
    // Cleared before the callback, so a takeReturn() made from inside it already gives false.
    m_returned = false;
    if (m_keyPressed)
        m_keyPressed();
}
