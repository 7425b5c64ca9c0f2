#pragma once

#include <memory>
#include <string>
#include <vector>

// What the client asks of the local X keyboard: held keys, the lock states
// and their lights, and the repeat settings. Each instance has its own
// connection; its calls may come from any thread.
class XKeyboardAccess
{
public:
    virtual ~XKeyboardAccess() = default;

    // X keycodes of the keys held now.
    virtual std::vector<unsigned> heldKeycodes() = 0;
    // The lock indicators now: KeyboardStateBase::Lock bits (Num, Caps,
    // Scroll).
    virtual int lockIndicators() = 0;
    virtual void setCapsLock(bool on) = 0;
    virtual void setNumLock(bool on) = 0;
    virtual void setScrollLock(bool on) = 0;
    // Milliseconds between repeats and before the first; false when unknown.
    virtual bool repeatRateAndDelay(int& rate, int& delay) = 0;

    // The X server of the running application, or one that does nothing when
    // it runs on another platform or no server can be reached.
    static std::unique_ptr<XKeyboardAccess> createForApplication();
    // The X server of the running application; null when it has none.
    static std::unique_ptr<XKeyboardAccess> connectForApplication();
    // A connection to that server (empty: $DISPLAY); null when it cannot be
    // reached.
    static std::unique_ptr<XKeyboardAccess> connect(const std::string& displayName);
    static std::unique_ptr<XKeyboardAccess> none();
};
