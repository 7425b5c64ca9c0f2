/*
 * Carries keyboard state both ways between X and the base class. init() loads the held keys and
 * lock indicators from X; setLockKey() changes the base's lock status and then sets the matching
 * lock on X.
 */
#include "in_session/view/KeyboardStateX11.h"

#include "in_session/view/KeyboardMapperUSB.h"
#include "in_session/view/XKeyboardAccess.h"
#include "in_session/view/XKeycodeToUsb.h"
#include "session_base/log/ClientLog.h"

namespace
{
const char* lockName(KeyboardStateBase::Lock lock)
{
    switch (lock) {
    case KeyboardStateBase::Num: return "NumLock";
    case KeyboardStateBase::Caps: return "CapsLock";
    case KeyboardStateBase::Scroll: return "ScrollLock";
    case KeyboardStateBase::Kana: return "KanaLock";
    }
    return "";
}

const char* onOff(bool on)
{
    return on ? "ON" : "OFF";
}
}  // namespace

KeyboardStateX11::KeyboardStateX11(std::unique_ptr<XKeyboardAccess> x) : m_x(x ? std::move(x) : XKeyboardAccess::none())
{
}

KeyboardStateX11::~KeyboardStateX11() = default;

void KeyboardStateX11::init()
{
    // Starting from empty lets init() run again without keeping keys released since the last time.
    clearPressedKeys();
    for (unsigned keycode : m_x->heldKeycodes()) {
        const int code = KeyboardMapperUSB::mapToPCKeycode(XKeycodeToUsb::usageForXKeycode(keycode));
        // The mapper gives -1 for a key without a code; cast to unsigned, that would become a huge
        // code.
        if (code >= 0)
            setKeyboardEvent(unsigned(code), Down);
    }
    // After the held keys, whose lock keys toggled the byte as presses would.
    setLockStatus(m_x->lockIndicators());
}

void KeyboardStateX11::setLockKey(Lock lock, bool on)
{
    switch (lock) {
    case Num:
    case Caps:
    case Scroll:
    case Kana:
        break;
    default:
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Lock key %d (0x%x) not supported.", int(lock), unsigned(lock));
        return;
    }
    // Each Lock value serves as a mask into the status, and the comparison makes it a bool that
    // can be held against on.
    const bool current = (lockStatus() & lock) != 0;
    if (current == on) {
        if (lock != Kana)
            client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s is already %s", lockName(lock), onOff(on));
        return;
    }
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Turning %s %s", lockName(lock), onOff(on));
    // A toggle gives the requested state only because equal states returned above.
    toggleLockStatus(lock);
    // Set as a lock, not pressed: no key event reaches the capture, so
    // nothing goes back to the host.
    switch (lock) {
    case Caps: m_x->setCapsLock(on); break;
    case Num: m_x->setNumLock(on); break;
    case Scroll: m_x->setScrollLock(on); break;
    // Kana ends here: its status was toggled, but no lock is set on X.
    default: break;
    }
}
