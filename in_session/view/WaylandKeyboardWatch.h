#pragma once

#include <functional>
#include <memory>

struct wl_keyboard;
struct wl_seat;

// The keys the compositor sends a window of the program, and whether it gave
// that window the keyboard back
// with nothing done on the desktop in between: the serial of its enter
// follows that of its leave, so no program set the clipboard meanwhile
// (every such change takes a serial of its own). wlroots compositors send
// the clipboard's selection again with each enter, also when a new input
// device joins the seat; after such a return it is the selection the program
// saw last, not another program's copy.
//
// It watches a keyboard of its own on the toolkit's connection and queue, so
// that its events come in the compositor's order with the toolkit's, on the
// GUI thread.
class WaylandKeyboardWatch
{
public:
    // A watch on Qt's Wayland connection, or none on other platforms or
    // without a seat. `keyPressed` runs on each key, before the toolkit has
    // handled it.
    static std::unique_ptr<WaylandKeyboardWatch> create(std::function<void()> keyPressed);
    ~WaylandKeyboardWatch();

    // True once after such a return, until a key or this call.
    bool takeReturn();

    // For the keyboard's listener.
    void entered(unsigned serial);
    void left(unsigned serial);
    void keyPressed();

private:
    WaylandKeyboardWatch(wl_seat* seat, wl_keyboard* keyboard, std::function<void()> keyPressed);

    wl_seat* m_seat = nullptr;
    wl_keyboard* m_keyboard = nullptr;
    bool m_left = false;
    unsigned m_leftSerial = 0;
    bool m_returned = false;
    std::function<void()> m_keyPressed;
};
