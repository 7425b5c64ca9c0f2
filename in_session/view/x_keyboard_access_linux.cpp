#include "in_session/view/XKeyboardAccess.h"

#include "in_session/keyboard/KeyboardStateBase.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <mutex>

namespace
{
class NoKeyboardAccess : public XKeyboardAccess
{
public:
    std::vector<unsigned> heldKeycodes() override { return {}; }
    int lockIndicators() override { return 0; }
    void setCapsLock(bool) override {}
    void setNumLock(bool) override {}
    void setScrollLock(bool) override {}
    bool repeatRateAndDelay(int&, int&) override { return false; }
};

// Xlib and XKB over a connection of its own: the lock keys are set from a
// session-library thread while the toolkit uses its own connection on the
// GUI thread, so this one is only ever used under its mutex.
class XlibKeyboardAccess : public XKeyboardAccess
{
public:
    explicit XlibKeyboardAccess(Display* display) : m_display(display) {}
    ~XlibKeyboardAccess() override { XCloseDisplay(m_display); }

    std::vector<unsigned> heldKeycodes() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        std::vector<unsigned> held;
        for (unsigned keycode = 0; keycode < 256; ++keycode)
            if (keys[keycode / 8] & (1 << (keycode % 8)))
                held.push_back(keycode);
        return held;
    }

    int lockIndicators() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return (indicatorOn("Num Lock") ? KeyboardStateBase::Num : 0) |
               (indicatorOn("Caps Lock") ? KeyboardStateBase::Caps : 0) |
               (indicatorOn("Scroll Lock") ? KeyboardStateBase::Scroll : 0);
    }

    void setCapsLock(bool on) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        lockModifier(LockMask, on);
    }

    void setNumLock(bool on) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Num Lock is whichever modifier the keymap binds it to.
        lockModifier(XkbKeysymToModifiers(m_display, XK_Num_Lock), on);
    }

    void setScrollLock(bool on) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Keymaps bind no modifier to Scroll Lock: only its light shows it.
        XkbSetNamedIndicator(m_display, XInternAtom(m_display, "Scroll Lock", False), True, on ? True : False,
                             False, nullptr);
        XSync(m_display, False);
    }

    bool repeatRateAndDelay(int& rate, int& delay) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        XkbDescPtr keyboard = XkbAllocKeyboard();
        if (!keyboard)
            return false;
        const bool read = XkbGetControls(m_display, XkbRepeatKeysMask, keyboard) == Success && keyboard->ctrls;
        if (read) {
            rate = int(keyboard->ctrls->repeat_interval);
            delay = int(keyboard->ctrls->repeat_delay);
        }
        XkbFreeKeyboard(keyboard, 0, True);
        return read;
    }

private:
    bool indicatorOn(const char* name)
    {
        Bool on = False;
        const Atom atom = XInternAtom(m_display, name, True);
        if (atom == None)
            return false;
        return XkbGetNamedIndicator(m_display, atom, nullptr, &on, nullptr, nullptr) && on;
    }

    void lockModifier(unsigned mask, bool on)
    {
        if (mask == 0)
            return;
        XkbLockModifiers(m_display, XkbUseCoreKbd, mask, on ? mask : 0);
        XSync(m_display, False);
    }

    std::mutex m_lock;
    Display* m_display;
};
}  // namespace

std::unique_ptr<XKeyboardAccess> XKeyboardAccess::none()
{
    return std::make_unique<NoKeyboardAccess>();
}

std::unique_ptr<XKeyboardAccess> XKeyboardAccess::connect(const std::string& displayName)
{
    static std::once_flag threadsInitialised;
    std::call_once(threadsInitialised, [] { XInitThreads(); });
    int major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
    Display* display = XkbOpenDisplay(displayName.empty() ? nullptr : const_cast<char*>(displayName.c_str()),
                                      nullptr, nullptr, &major, &minor, &reason);
    if (!display)
        return nullptr;
    return std::make_unique<XlibKeyboardAccess>(display);
}

std::unique_ptr<XKeyboardAccess> XKeyboardAccess::connectForApplication()
{
    // Offscreen and the other platforms have no X keyboard, even when a
    // $DISPLAY happens to be set: the user's own locks are left alone.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return connect(std::string());
}

std::unique_ptr<XKeyboardAccess> XKeyboardAccess::createForApplication()
{
    std::unique_ptr<XKeyboardAccess> access = connectForApplication();
    return access ? std::move(access) : none();
}
