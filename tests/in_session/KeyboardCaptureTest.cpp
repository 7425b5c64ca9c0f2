// Keyboard capture on X11 as the host sees it: X keycodes to set-1 codes,
// the remaps, the capture's own key repeat, which keys the widgets still get,
// and the keyboard source around it. Offscreen, keys arrive as the toolkit's
// key events carrying the X keycode, as they do under X.
#include "in_session/controller/IKeyboardEventListener.h"
#include "in_session/view/EventSourceQt.h"
#include "in_session/view/KeyRepeatTimer.h"
#include "in_session/view/KeyboardInterceptorX11.h"
#include "in_session/view/XKeyboardAccess.h"
#include "session_base/settings/SettingsManager.h"
#include "tests/in_session/GuiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr unsigned kXOffset = 8;

// A timer the test fires by hand.
class ManualTimer : public KeyRepeatTimer
{
public:
    explicit ManualTimer(int interval) : m_interval(interval) {}
    void setInterval(int milliseconds) override { m_interval = milliseconds; }
    int interval() const override { return m_interval; }
    void start() override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    void setTimeoutHandler(std::function<void()> handler) override { m_handler = std::move(handler); }
    // Fires as the real timer would: only while running; a single-shot stops.
    void fire(bool singleShot)
    {
        ASSERT_TRUE(m_active);
        if (singleShot)
            m_active = false;
        m_handler();
    }

private:
    int m_interval;
    bool m_active = false;
    std::function<void()> m_handler;
};

// An X keyboard with a repeat setting, as XKB reports it.
class RepeatOnlyX : public XKeyboardAccess
{
public:
    RepeatOnlyX(int rate, int delay) : m_rate(rate), m_delay(delay) {}
    std::vector<unsigned> heldKeycodes() override { return {}; }
    int lockIndicators() override { return 0; }
    void setCapsLock(bool) override {}
    void setNumLock(bool) override {}
    void setScrollLock(bool) override {}
    bool repeatRateAndDelay(int& rate, int& delay) override
    {
        rate = m_rate;
        delay = m_delay;
        return true;
    }

private:
    int m_rate, m_delay;
};

struct Key
{
    unsigned code;
    bool down;
    bool operator==(const Key& other) const { return code == other.code && down == other.down; }
};

std::ostream& operator<<(std::ostream& out, const Key& key)
{
    return out << key.code << (key.down ? " down" : " up");
}

class RecordingKeyListener : public IKeyboardEventListener
{
public:
    void keyboardEvent(int scanCode, bool down) override { keys.push_back({unsigned(scanCode), down}); }
    std::vector<Key> keys;
};

// Counts the keys that reach it.
class KeyWidget : public QWidget
{
public:
    int received = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++received; }
    void keyReleaseEvent(QKeyEvent*) override { ++received; }
};

class CaptureTest : public ::testing::Test
{
protected:
    gui_test::Application app;

    void SetUp() override
    {
        widget = std::make_unique<KeyWidget>();
        makeCapture(false, "en_GB", XKeyboardAccess::none());
    }

    void makeCapture(bool remapCommand, const char* locale, std::unique_ptr<XKeyboardAccess> x)
    {
        source.reset();
        KeyboardInterceptorX11::Parts parts;
        parts.x = std::move(x);
        auto delay = std::make_unique<ManualTimer>(KeyboardInterceptorX11::kDefaultDelayMs);
        auto repeat = std::make_unique<ManualTimer>(KeyboardInterceptorX11::kDefaultRepeatMs);
        delayTimer = delay.get();
        repeatTimer = repeat.get();
        parts.delayTimer = std::move(delay);
        parts.repeatTimer = std::move(repeat);
        auto owned = std::make_unique<KeyboardInterceptorX11>(remapCommand, locale, std::move(parts));
        interceptor = owned.get();
        source = std::make_unique<EventSourceQt>(std::move(owned));
        source->setKeyboardListener(&listener);
        listener.keys.clear();
    }

    // A key as X delivers it: the keycode is the kernel's input code plus 8.
    // True when the widget received it.
    bool send(unsigned inputCode, bool down, bool autoRepeat = false)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier,
                        inputCode + kXOffset, 0, 0, QString(), autoRepeat);
        const int before = widget->received;
        QApplication::sendEvent(widget.get(), &event);
        return widget->received != before;
    }

    std::vector<Key> press(unsigned inputCode)
    {
        listener.keys.clear();
        send(inputCode, true);
        send(inputCode, false);
        return listener.keys;
    }

    RecordingKeyListener listener;
    std::unique_ptr<KeyWidget> widget;
    std::unique_ptr<EventSourceQt> source;
    KeyboardInterceptorX11* interceptor = nullptr;
    ManualTimer* delayTimer = nullptr;
    ManualTimer* repeatTimer = nullptr;
};

// Every key the USB table knows, by the kernel's name for it, and the code
// the host must get.
TEST_F(CaptureTest, EveryXKeycodeReachesTheHostAsItsSetOneCode)
{
    const std::pair<unsigned, unsigned> table[] = {
        {KEY_A, 30}, {KEY_B, 48}, {KEY_C, 46}, {KEY_D, 32}, {KEY_E, 18}, {KEY_F, 33}, {KEY_G, 34},
        {KEY_H, 35}, {KEY_I, 23}, {KEY_J, 36}, {KEY_K, 37}, {KEY_L, 38}, {KEY_M, 50}, {KEY_N, 49},
        {KEY_O, 24}, {KEY_P, 25}, {KEY_Q, 16}, {KEY_R, 19}, {KEY_S, 31}, {KEY_T, 20}, {KEY_U, 22},
        {KEY_V, 47}, {KEY_W, 17}, {KEY_X, 45}, {KEY_Y, 21}, {KEY_Z, 44},
        {KEY_1, 2}, {KEY_2, 3}, {KEY_3, 4}, {KEY_4, 5}, {KEY_5, 6}, {KEY_6, 7}, {KEY_7, 8}, {KEY_8, 9},
        {KEY_9, 10}, {KEY_0, 11},
        {KEY_ENTER, 28}, {KEY_ESC, 1}, {KEY_BACKSPACE, 14}, {KEY_TAB, 15}, {KEY_SPACE, 57},
        {KEY_MINUS, 12}, {KEY_EQUAL, 13}, {KEY_LEFTBRACE, 26}, {KEY_RIGHTBRACE, 27},
        {KEY_BACKSLASH, 43},
        {KEY_SEMICOLON, 39}, {KEY_APOSTROPHE, 40}, {KEY_GRAVE, 41}, {KEY_COMMA, 51}, {KEY_DOT, 52},
        {KEY_SLASH, 53}, {KEY_CAPSLOCK, 58},
        {KEY_F1, 59}, {KEY_F2, 60}, {KEY_F3, 61}, {KEY_F4, 62}, {KEY_F5, 63}, {KEY_F6, 64}, {KEY_F7, 65},
        {KEY_F8, 66}, {KEY_F9, 67}, {KEY_F10, 68}, {KEY_F11, 87}, {KEY_F12, 88},
        {KEY_SYSRQ, 311}, {KEY_SCROLLLOCK, 70}, {KEY_PAUSE, 256},
        {KEY_INSERT, 338}, {KEY_HOME, 327}, {KEY_PAGEUP, 329}, {KEY_DELETE, 339}, {KEY_END, 335},
        {KEY_PAGEDOWN, 337}, {KEY_RIGHT, 333}, {KEY_LEFT, 331}, {KEY_DOWN, 336}, {KEY_UP, 328},
        {KEY_NUMLOCK, 69}, {KEY_KPSLASH, 309}, {KEY_KPASTERISK, 55}, {KEY_KPMINUS, 74}, {KEY_KPPLUS, 78},
        {KEY_KPENTER, 284},
        {KEY_KP1, 79}, {KEY_KP2, 80}, {KEY_KP3, 81}, {KEY_KP4, 75}, {KEY_KP5, 76}, {KEY_KP6, 77},
        {KEY_KP7, 71}, {KEY_KP8, 72}, {KEY_KP9, 73}, {KEY_KP0, 82}, {KEY_KPDOT, 83},
        {KEY_102ND, 86}, {KEY_COMPOSE, 349},
        {KEY_POWER, 100}, {KEY_KPEQUAL, 101}, {KEY_F13, 102}, {KEY_F14, 103}, {KEY_F15, 104},
        {KEY_F16, 105}, {KEY_F17, 106}, {KEY_F18, 107}, {KEY_F19, 108}, {KEY_F20, 109}, {KEY_F21, 110},
        {KEY_F22, 118}, {KEY_ZENKAKUHANKAKU, 118},
        {KEY_MUTE, 288}, {KEY_VOLUMEUP, 304}, {KEY_VOLUMEDOWN, 302},
        {KEY_RO, 115}, {KEY_KATAKANAHIRAGANA, 112}, {KEY_YEN, 125}, {KEY_HENKAN, 121}, {KEY_MUHENKAN, 123},
        {KEY_HANGEUL, 242}, {KEY_HANJA, 241}, {KEY_KATAKANA, 120}, {KEY_HIRAGANA, 119},
        {KEY_LEFTCTRL, 29}, {KEY_LEFTSHIFT, 42}, {KEY_LEFTALT, 56}, {KEY_LEFTMETA, 347},
        {KEY_RIGHTCTRL, 285}, {KEY_RIGHTSHIFT, 54}, {KEY_RIGHTALT, 312}, {KEY_RIGHTMETA, 348},
    };
    source->activateKeyboardIntercept(true);
    for (const auto& [inputCode, scanCode] : table) {
        SCOPED_TRACE(testing::Message() << "input code " << inputCode);
        EXPECT_EQ((std::vector<Key>{{scanCode, true}, {scanCode, false}}), press(inputCode));
    }
    // Keys without a host code, and keycodes below X's offset, send nothing.
    for (unsigned unknown : {unsigned(KEY_STOP), unsigned(KEY_BRIGHTNESSUP), 0u}) {
        listener.keys.clear();
        QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, unknown == 0 ? 3 : unknown + kXOffset, 0,
                        0);
        QApplication::sendEvent(widget.get(), &event);
        EXPECT_TRUE(listener.keys.empty()) << "input code " << unknown;
    }
}

TEST_F(CaptureTest, RemapsFollowTheSettingAndTheLocale)
{
    struct RemapCase
    {
        bool remapCommand;
        const char* locale;
        unsigned inputCode;
        unsigned expected;
    };
    const RemapCase cases[] = {
        {true, "en_US", KEY_LEFTMETA, 29},    {true, "en_US", KEY_RIGHTMETA, 285},
        {false, "en_US", KEY_LEFTMETA, 347},  {false, "en_US", KEY_RIGHTMETA, 348},
        {false, "ja_JP", KEY_HANJA, 41},      {false, "ja_JP", KEY_HANGEUL, 112},
        {false, "en_US", KEY_HANJA, 241},     {false, "en_US", KEY_HANGEUL, 242},
        // The euro remap is not built: X reports keys where they are.
        {false, "de_DE", KEY_102ND, 86},      {false, "de_DE", KEY_GRAVE, 41},
    };
    for (const RemapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " remap " << c.remapCommand << " input " << c.inputCode);
        makeCapture(c.remapCommand, c.locale, XKeyboardAccess::none());
        source->activateKeyboardIntercept(true);
        EXPECT_EQ((std::vector<Key>{{c.expected, true}, {c.expected, false}}), press(c.inputCode));
    }
}

// The capture as the session makes it, from the user's settings: the Super
// keys are the host's Windows keys unless an administrator asks for them as
// Control, as a Mac's Command key.
TEST_F(CaptureTest, TheSuperKeysAreTheHostsWindowsKeysUnlessTheSettingSaysControl)
{
    struct SuperCase
    {
        std::optional<const char*> stored;
        unsigned left;
        unsigned right;
    };
    const SuperCase cases[] = {
        {std::nullopt, 347, 348}, {"0", 347, 348}, {"1", 29, 285}, {"2", 29, 285}, {"on", 347, 348},
    };
    for (const SuperCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "remap_cmd_to_ctrl " << c.stored.value_or("absent"));
        {
            QSettings store(SettingsManager::kOrganisation, SettingsManager::kClientApplication);
            if (c.stored)
                store.setValue("remap_cmd_to_ctrl", *c.stored);
            else
                store.remove("remap_cmd_to_ctrl");
        }
        source.reset();
        SettingsManager settings;
        source = std::make_unique<EventSourceQt>(settings, "en_US");
        source->setKeyboardListener(&listener);
        source->activateKeyboardIntercept(true);
        EXPECT_EQ((std::vector<Key>{{c.left, true}, {c.left, false}}), press(KEY_LEFTMETA));
        EXPECT_EQ((std::vector<Key>{{c.right, true}, {c.right, false}}), press(KEY_RIGHTMETA));
        // Control stays Control either way.
        EXPECT_EQ((std::vector<Key>{{29, true}, {29, false}}), press(KEY_LEFTCTRL));
    }
}

TEST_F(CaptureTest, AHeldKeyRepeatsAtTheCapturesOwnPace)
{
    source->activateKeyboardIntercept(true);
    send(KEY_A, true);
    EXPECT_EQ((std::vector<Key>{{30, true}}), listener.keys);
    EXPECT_TRUE(delayTimer->isActive());
    EXPECT_EQ(1000, delayTimer->interval());
    // X's own repeats are dropped: marked by the toolkit, or as presses of
    // a key that is down, which is how X repeats for the capture.
    send(KEY_A, true, true);
    send(KEY_A, true);
    EXPECT_EQ(1u, listener.keys.size());
    delayTimer->fire(true);
    EXPECT_TRUE(repeatTimer->isActive());
    EXPECT_EQ(333, repeatTimer->interval());
    repeatTimer->fire(false);
    send(KEY_A, true);
    EXPECT_TRUE(repeatTimer->isActive());
    repeatTimer->fire(false);
    EXPECT_EQ((std::vector<Key>{{30, true}, {30, true}, {30, true}, {30, true}}), listener.keys);
    // A second key ends the first one's repeat and starts its own.
    send(KEY_B, true);
    EXPECT_FALSE(repeatTimer->isActive());
    EXPECT_TRUE(delayTimer->isActive());
    delayTimer->fire(true);
    EXPECT_EQ((Key{48, true}), listener.keys.back());
    send(KEY_B, false);
    send(KEY_A, false);
    EXPECT_FALSE(repeatTimer->isActive());
    EXPECT_FALSE(delayTimer->isActive());
    EXPECT_EQ((Key{30, false}), listener.keys.back());
    // Modifiers are sent once.
    listener.keys.clear();
    send(KEY_LEFTSHIFT, true);
    EXPECT_FALSE(delayTimer->isActive());
    EXPECT_EQ((std::vector<Key>{{42, true}}), listener.keys);
    // Suspended, a key neither goes out nor repeats.
    source->activateKeyboardIntercept(false);
    EXPECT_FALSE(source->keyboardInterceptIsActive());
    listener.keys.clear();
    send(KEY_A, true);
    EXPECT_TRUE(listener.keys.empty());
    EXPECT_FALSE(delayTimer->isActive());
    // A key let go of while the keyboard was elsewhere goes out again when
    // pressed once the capture is back.
    send(KEY_A, false);
    source->activateKeyboardIntercept(true);
    send(KEY_C, true);
    source->activateKeyboardIntercept(false);
    send(KEY_C, false);
    source->activateKeyboardIntercept(true);
    listener.keys.clear();
    send(KEY_C, true);
    EXPECT_EQ((std::vector<Key>{{46, true}}), listener.keys);
}

TEST_F(CaptureTest, RepeatSettingsNeverMakeATimerFireWithoutPause)
{
    struct RateCase
    {
        int rate, delay;
        int expectedRepeat, expectedDelay;
        bool ignored;
    };
    const RateCase cases[] = {
        {30, 225, 30, 225, false},
        {30, 250, 30, 250, false},
        // A host rate of 0 keeps the repeat timer at its value.
        {0, 250, 333, 250, false},
        {250, 15, 250, 1000, false},
        {16, 16, 16, 16, false},
        {15, 15, 333, 1000, true},
        {0, 0, 333, 1000, true},
        {-5, 400, 333, 400, false},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " delay " << c.delay);
        makeCapture(false, "en", XKeyboardAccess::none());
        gui_test::LogCapture log;
        source->setKeyboardRepeatRateAndDelay(c.rate, c.delay);
        EXPECT_EQ(c.expectedRepeat, repeatTimer->interval());
        EXPECT_EQ(c.expectedDelay, delayTimer->interval());
        EXPECT_EQ(c.ignored ? 1u : 0u, log.count("Ignoring invalid values for keyboard repeat/delay."));
        EXPECT_EQ(1u, log.count("Setting keyboard rate " + std::to_string(c.rate) + " and delay " +
                                std::to_string(c.delay)));
    }
}

TEST_F(CaptureTest, TheKeyboardSourceCarriesRepeatSettingsToTheGuiThread)
{
    // The local settings: XKB's 40 ms interval and 660 ms delay.
    makeCapture(false, "en", std::make_unique<RepeatOnlyX>(40, 660));
    EXPECT_EQ(40, repeatTimer->interval());
    EXPECT_EQ(660, delayTimer->interval());
    source->setKeyboardRepeatRateAndDelay(30, 250);
    EXPECT_EQ(30, repeatTimer->interval());
    // 65535 in either value selects the local settings again.
    source->setKeyboardRepeatRateAndDelay(65535, 100);
    EXPECT_EQ(40, repeatTimer->interval());
    EXPECT_EQ(660, delayTimer->interval());
    // From a library thread the values wait for the GUI thread.
    std::thread([this] { source->setKeyboardRepeatRateAndDelay(50, 500); }).join();
    EXPECT_EQ(40, repeatTimer->interval());
    QCoreApplication::processEvents();
    EXPECT_EQ(50, repeatTimer->interval());
    EXPECT_EQ(500, delayTimer->interval());
}

TEST_F(CaptureTest, WidgetsGetKeysOnlyWhileNothingIsCaptured)
{
    // A listener set later: keys before it are dropped, not queued.
    source->setKeyboardListener(nullptr);
    source->activateKeyboardIntercept(true);
    EXPECT_FALSE(send(KEY_A, true));
    source->setKeyboardListener(&listener);
    EXPECT_TRUE(listener.keys.empty());

    struct Step
    {
        const char* name;
        bool activate;
        bool widgetGetsKeys;
    };
    const Step steps[] = {{"deactivated", false, true}, {"reactivated", true, false}, {"off again", false, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        source->activateKeyboardIntercept(step.activate);
        EXPECT_EQ(!step.widgetGetsKeys, source->keyboardInterceptIsActive());
        listener.keys.clear();
        EXPECT_EQ(step.widgetGetsKeys, send(KEY_A, true));
        EXPECT_EQ(step.widgetGetsKeys, listener.keys.empty());
        send(KEY_A, false);
    }
    gui_test::LogCapture log;
    source->activateKeyboardIntercept(true);
    source->activateKeyboardIntercept(true);
    EXPECT_EQ(1u, log.count("--> Listener is already active"));
}

}  // namespace
