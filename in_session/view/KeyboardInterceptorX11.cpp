/*
 * Turns the toolkit's key events into scan code events while the capture is active, and makes the
 * key repeats itself. The suppressor feeds onKey(), which filters out X's repeats, maps the
 * keycode through its USB usage to a PC code, remaps it and passes it to processEvent(). A press
 * that may repeat arms the delay timer, whose expiry starts the periodic one. Activation and
 * deactivation switch the suppressor and the grab together. After the first activation m_active
 * stays set until destruction, and m_suspended marks the pauses.
 */
#include "in_session/view/KeyboardInterceptorX11.h"

#include "in_session/view/KeyRepeatTimer.h"
#include "in_session/view/KeyboardGrab.h"
#include "in_session/view/KeyboardMapperUSB.h"
#include "in_session/view/KeyboardSuppressor.h"
#include "in_session/view/XDetectableKeyRepeat.h"
#include "in_session/view/XKeyboardAccess.h"
#include "in_session/view/XKeycodeToUsb.h"
#include "session_base/log/ClientLog.h"
#include "session_base/settings/SettingsManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace
{
void logLine(const char* text)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s", text);
}

// Keys the host would misread if the client repeated them: modifiers, locks,
// language keys and keys that act once.
constexpr unsigned kNonRepeating[] = {29,  42,  241, 242, 256, 306, 311, 312, 54,  56,  58,  70,  84,
                                      112, 118, 119, 120, 121, 123, 272, 281, 285, 288, 289, 290, 292,
                                      347, 348, 349, 357, 358, 359, 360, 361, 362, 363, 364, 365};

// Below this a timer would fire without pause.
constexpr int kMinRepeatMs = 16;
}  // namespace

KeyboardInterceptorX11::KeyboardInterceptorX11(bool remapCommandToControl, const char* locale, Parts parts)
    : m_x(parts.x ? std::move(parts.x) : XKeyboardAccess::none()),
      m_delayTimer(parts.delayTimer ? std::move(parts.delayTimer) : KeyRepeatTimer::create(true, kDefaultDelayMs)),
      m_repeatTimer(parts.repeatTimer ? std::move(parts.repeatTimer)
                                      : KeyRepeatTimer::create(false, kDefaultRepeatMs)),
      m_remapCommandToControl(remapCommandToControl),
      m_suppressor(new KeyboardSuppressor([this](const QKeyEvent& event) { onKey(event); }, this)),
      m_japanese(locale && std::strncmp(locale, "ja", 2) == 0),
      m_detectableRepeat(std::make_unique<XDetectableKeyRepeat>())
{
    m_grab = parts.grab ? std::move(parts.grab) : KeyboardGrab::forPlatform(QGuiApplication::platformName());
    m_delayTimer->setTimeoutHandler([this] { beginKeyRepeat(); });
    m_repeatTimer->setTimeoutHandler([this] { sendRepeatedKey(); });
    connect(this, &KeyboardInterceptorX11::triggerActivation, this, &KeyboardInterceptorX11::doActivation);
    connect(this, &KeyboardInterceptorX11::triggerDeactivation, this, &KeyboardInterceptorX11::doDeactivation);
    // Needs both timers in place, as it sets their intervals. If X reports no values, the defaults
    // of 1000 ms and 333 ms stay.
    loadSystemRepeatRateAndDelay();
}

KeyboardInterceptorX11::~KeyboardInterceptorX11()
{
    // The suppressor is a child object, deleted by the QObject base after this class's members are
    // gone. Its event filter must be off by then, or a key could still reach onKey().
    doDeactivation();
    logLine("--> KeyboardInterceptorImpl::doDeactivation");
    m_active = false;
    logLine("--> Deactivation finished.");
    m_delayTimer->setTimeoutHandler(nullptr);
    m_repeatTimer->setTimeoutHandler(nullptr);
}

KeyboardInterceptorV2* KeyboardInterceptorV2::create(SettingsManager& settings, const char* locale)
{
    KeyboardInterceptorX11::Parts parts;
    parts.x = XKeyboardAccess::createForApplication();
    return new KeyboardInterceptorX11(settings.remapCommandToControl(), locale, std::move(parts));
}

bool KeyboardInterceptorX11::activate()
{
    logLine("--> Requesting keyboard activation.");
    doActivation();
    return true;
}

bool KeyboardInterceptorX11::deactivate()
{
    logLine("--> Requesting keyboard deactivation.");
    doDeactivation();
    return true;
}

bool KeyboardInterceptorX11::isActive() const
{
    return m_active && !m_suspended;
}

void KeyboardInterceptorX11::doActivation()
{
    logLine("--> KeyboardInterceptor::doActivation");
    m_suppressor->activate();
    // A suspended capture still has m_active set, so this case is tested first; otherwise resuming
    // would be taken for already active and the grab not taken again.
    if (m_suspended) {
        m_suspended = false;
        grabKeyboard();
        logLine("--> Listener is re-activated");
    } else if (m_active) {
        logLine("--> Listener is already active");
    } else {
        logLine("--> Creating a new keyboard listener.");
        m_active = true;
        grabKeyboard();
        logLine("--> Activation completed.");
    }
}

void KeyboardInterceptorX11::doDeactivation()
{
    logLine("--> KeyboardInterceptorImpl::doDeactivation: suspending");
    if (!m_active || m_suspended) {
        logLine("--> Listener not active. Nothing to do.");
        return;
    }
    // m_active is left alone, so the next doActivation() resumes. Stopping both timers keeps a key
    // held at this moment from being repeated while suspended.
    m_suspended = true;
    m_delayTimer->stop();
    m_repeatTimer->stop();
    // Keys let go of meanwhile go elsewhere.
    m_held.clear();
    m_suppressor->deactivate();
    releaseKeyboard();
    logLine("--> Deactivation: suspension finished.");
}

void KeyboardInterceptorX11::grabKeyboard()
{
    // The grab goes with the focused window; without a desktop (offscreen)
    // there is none: the suppressor takes the keys anyway.
    m_grab->take(QApplication::focusWidget());
}

void KeyboardInterceptorX11::releaseKeyboard()
{
    m_grab->release();
}

// Both values are milliseconds: rate is the interval between two repeats, not a frequency.
void KeyboardInterceptorX11::setRepeatRateAndDelay(int rate, int delay)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Setting keyboard rate %d and delay %d", rate, delay);
    // Each value on its own: a host that reports a rate of 0 beside a good
    // delay must not make the repeat timer fire without pause.
    if (delay < kMinRepeatMs && rate < kMinRepeatMs) {
        logLine("Ignoring invalid values for keyboard repeat/delay.");
        return;
    }
    // With a delay of 500 and a rate of 0, the delay timer gets 500 and the repeat timer keeps its
    // interval. 16 is the lowest value accepted.
    if (delay >= kMinRepeatMs)
        m_delayTimer->setInterval(delay);
    if (rate >= kMinRepeatMs)
        m_repeatTimer->setInterval(rate);
}

void KeyboardInterceptorX11::loadSystemRepeatRateAndDelay()
{
    logLine("--> Loading system repeat rate and delay");
    int rate = 0, delay = 0;
    if (m_x->repeatRateAndDelay(rate, delay))
        setRepeatRateAndDelay(rate, delay);
}

// Presses and releases both pass through here, so a key is let go under the code it was pressed
// with. With the Command option on, usage 227 arrives as 347 and leaves as 29, the code usage 224
// has. The two steps don't feed each other: neither 29 nor 285 is an input of the Japanese one.
unsigned KeyboardInterceptorX11::remap(unsigned code) const
{
    if (m_remapCommandToControl) {
        if (code == 347)
            code = 29;
        else if (code == 348)
            code = 285;
    }
    if (m_japanese) {
        if (code == 241)
            code = 41;
        else if (code == 242)
            code = 112;
    }
    return code;
}

bool KeyboardInterceptorX11::isRepeating(unsigned code)
{
    return std::find(std::begin(kNonRepeating), std::end(kNonRepeating), code) == std::end(kNonRepeating);
}

void KeyboardInterceptorX11::onKey(const QKeyEvent& event)
{
    // X repeats a held key by itself; the capture repeats at the host's rate
    // instead. Repeated as presses alone, a press of a key already down is
    // one of X's repeats, which the toolkit does not mark.
    if (event.isAutoRepeat())
        return;
    const bool press = event.type() == QEvent::KeyPress;
    // insert() reports false for a keycode already down. The release erases it, so the next press
    // counts again. Raw keycodes are tracked, before mapping, so keys without a usage are recorded
    // too.
    if (press && !m_held.insert(event.nativeScanCode()).second)
        return;
    if (!press)
        m_held.erase(event.nativeScanCode());
    const unsigned usage = XKeycodeToUsb::usageForXKeycode(event.nativeScanCode());
    // Outside this range lie no usages the mapper knows. Such a key returns before the timers are
    // stopped, so it doesn't interrupt a running repeat.
    if (usage < 4 || usage > 231)
        return;
    // Press or release, a key that gets this far ends the current repeat, even if another key was
    // repeating. Only a repeating press starts a new one below.
    m_delayTimer->stop();
    m_repeatTimer->stop();
    const int mapped = KeyboardMapperUSB::mapToPCKeycode(usage);
    if (mapped < 0 || m_suspended)
        return;
    const unsigned code = remap(unsigned(mapped));
    processEvent(press ? KeyPress : KeyRelease, code);
    // Decided on the remapped code: 241 is in kNonRepeating, but on a Japanese locale it has
    // become 41 and does repeat.
    if (press && isRepeating(code)) {
        m_repeatingScanCode = code;
        m_delayTimer->start();
    }
}

// With the default intervals, a held key is pressed again after 1000 ms here, then by
// sendRepeatedKey() at about 1333 ms, 1666 ms and so on. Repeats are presses alone; the one
// release comes from onKey().
void KeyboardInterceptorX11::beginKeyRepeat()
{
    processEvent(KeyPress, m_repeatingScanCode);
    logLine("send repeated key");
    m_repeatTimer->start();
}

void KeyboardInterceptorX11::sendRepeatedKey()
{
    processEvent(KeyPress, m_repeatingScanCode);
    logLine("send repeated key");
}
