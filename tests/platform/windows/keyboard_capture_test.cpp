// Keyboard capture on Windows: which scan code each key reaches the session
// as, which keys the local system still sees, and the key-repeat settings a
// session leaves behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "keyboard_test_support.h"
#include "platform/windows/KeyboardInterceptorImpl.h"
#include "platform/windows/KeyboardInterceptorWindows.h"
#include "platform/windows/KeyboardState.h"
#include "platform/windows/keyboard_input_win.h"
#include "platform/windows/lock_keys_win.h"
#include "tests/fixtures/patience.h"

namespace {

using windows_test::ClientLogCapture;
using windows_test::KeyCall;
using windows_test::RecordingListener;

// A scan code no map gives: where it arrives, the system's code was kept.
constexpr DWORD kSystemCode = 0x59;
// Negative, so it cannot be mistaken for a scan code; press_of() turns it into an empty call list.
constexpr int kNotDelivered = -1;

// Builds the record a low-level keyboard hook receives. With the default extra_info of 0 the event
// counts as the user's key; kClientKeyMarker makes it one of the client's own.
KBDLLHOOKSTRUCT key_event(DWORD virtual_key, DWORD scan_code, DWORD flags = 0, ULONG_PTR extra_info = 0)
{
    KBDLLHOOKSTRUCT event{};
    event.vkCode = virtual_key;
    event.scanCode = scan_code;
    event.flags = flags;
    event.dwExtraInfo = extra_info;
    return event;
}

// ---------------------------------------------------------------------------
// Scan codes

struct ScanCodeCase {
    DWORD virtualKey;
    // Bit 0 is the hook's extended-key flag. It separates keys that share a virtual key, such as
    // the two Enter keys of code 13.
    DWORD flags;
    // Where this is kSystemCode, a different code in the next columns proves that a map replaced
    // it, and the same code proves that none did.
    DWORD systemCode;
    // Extended keys carry 0x100 on top of the plain code, so keypad Enter goes from 0x1C to 0x11C.
    int sent;           // by the capture of the session windows
    int sentByOlder;    // by the older windows' capture; kNotDelivered for lock keys
};

// The two captures differ on purpose in this table. For virtual key 160 the first sends 0x2A while
// the older one keeps 0x59, and for 166 it is 0x16A against 0x59. Virtual key 184 is in neither
// map, so both keep the system's code.
const ScanCodeCase kScanCodeCases[] = {
    {13, 0, 0x1C, 0x1C, 0x1C},            // main Enter keeps the system's code
    {13, 1, 0x1C, 0x11C, 0x11C},          // keypad Enter
    {19, 0, 0x45, 0x100, 0x100},          // Pause, which the system reports as Num Lock's code
    {20, 0, kSystemCode, 0x3A, kNotDelivered},
    {33, 1, kSystemCode, 0x149, 0x149},
    {34, 1, kSystemCode, 0x151, 0x151},
    {35, 1, kSystemCode, 0x14F, 0x14F},
    {36, 1, kSystemCode, 0x147, 0x147},
    {37, 1, kSystemCode, 0x14B, 0x14B},
    {38, 1, kSystemCode, 0x148, 0x148},
    {39, 1, kSystemCode, 0x14D, 0x14D},
    {40, 1, kSystemCode, 0x150, 0x150},
    {44, 1, kSystemCode, 0x137, 0x137},
    {45, 1, kSystemCode, 0x152, 0x152},
    {46, 1, kSystemCode, 0x153, 0x153},
    {91, 1, kSystemCode, 0x15B, 0x15B},
    {92, 1, kSystemCode, 0x15C, 0x15C},
    {93, 1, kSystemCode, 0x15D, 0x15D},
    {111, 1, kSystemCode, 0x135, 0x135},
    {144, 0, kSystemCode, 0x45, kNotDelivered},
    {145, 0, kSystemCode, 0x46, kNotDelivered},
    {160, 0, kSystemCode, 0x2A, kSystemCode},
    {161, 0, kSystemCode, 0x36, kSystemCode},
    {162, 0, kSystemCode, 0x1D, kSystemCode},
    {163, 1, kSystemCode, 0x11D, 0x11D},
    {164, 0, kSystemCode, 0x38, kSystemCode},
    {165, 1, kSystemCode, 0x138, 0x138},
    {166, 1, kSystemCode, 0x16A, kSystemCode},
    {167, 1, kSystemCode, 0x169, kSystemCode},
    {168, 1, kSystemCode, 0x167, kSystemCode},
    {169, 1, kSystemCode, 0x168, kSystemCode},
    {170, 1, kSystemCode, 0x165, kSystemCode},
    {171, 1, kSystemCode, 0x166, kSystemCode},
    {172, 1, kSystemCode, 0x132, kSystemCode},
    {173, 1, kSystemCode, 0x120, kSystemCode},
    {174, 1, kSystemCode, 0x12E, kSystemCode},
    {175, 1, kSystemCode, 0x130, kSystemCode},
    {176, 1, kSystemCode, 0x119, kSystemCode},
    {177, 1, kSystemCode, 0x110, kSystemCode},
    {178, 1, kSystemCode, 0x124, kSystemCode},
    {179, 1, kSystemCode, 0x122, kSystemCode},
    {180, 1, kSystemCode, 0x16C, kSystemCode},
    {181, 1, kSystemCode, 0x16D, kSystemCode},
    {182, 1, kSystemCode, 0x16B, kSystemCode},
    {183, 1, kSystemCode, 0x121, kSystemCode},
    {'A', 0, 0x1E, 0x1E, 0x1E},           // the letters keep the system's code
    {184, 0, kSystemCode, int(kSystemCode), kSystemCode},
};

// The calls a listener should have recorded for one key press: none for kNotDelivered, otherwise a
// single press with that code.
std::vector<KeyCall> press_of(int scan_code)
{
    if (scan_code == kNotDelivered)
        return {};
    return {{true, unsigned(scan_code)}};
}

TEST(KeyboardScanCodes, EveryMappedKeyReachesBothCapturesWithItsCode)
{
    KeyboardInterceptorImpl capture;
    // A single shared instance that outlives this test, so each row deactivates it before its
    // local listener goes away.
    KeyboardInterceptorWindows* older = KeyboardInterceptorWindows::getInstance();
    for (const ScanCodeCase& c : kScanCodeCases) {
        SCOPED_TRACE("virtual key " + std::to_string(c.virtualKey) + ", flags " + std::to_string(c.flags));
        const KBDLLHOOKSTRUCT event = key_event(c.virtualKey, c.systemCode, c.flags);

        RecordingListener listener;
        // The capture is never activated here: events are handed to it directly, so no hook is
        // installed and the keys of the machine play no part.
        capture.setListener(&listener);
        capture.handleLowLevelKeyEvent(event, WM_KEYDOWN);
        EXPECT_EQ(listener.calls, press_of(c.sent));

        RecordingListener older_listener;
        older->activate(&older_listener);
        older->handleLowLevelKeyEvent(event, WM_KEYDOWN);
        older->deactivate();
        EXPECT_EQ(older_listener.calls, press_of(c.sentByOlder));
    }
    // The last row's listener no longer exists; the capture must not keep pointing at it.
    capture.setListener(nullptr);
}

// ---------------------------------------------------------------------------
// Hook handling of the session windows' capture

struct HookCase {
    const char* name;
    KBDLLHOOKSTRUCT event;
    WPARAM message;
    bool withListener;
    // The expected return value: true keeps the key from the system, false hands it on.
    bool swallowed;
    // What the listener hears. Being told and being swallowed are separate: Caps Lock is told and
    // still passed on.
    std::vector<KeyCall> told;
    // The log texts in the order they must appear.
    std::vector<std::string> lines;
};

const std::string kNoExtraInfo = "key event extra info 0";

// Printed in hex without a prefix and cut to unsigned: 0x1234 becomes "key event extra info 1234".
std::string extra_info_line(ULONG_PTR extra_info)
{
    char text[64];
    std::snprintf(text, sizeof text, "key event extra info %x", unsigned(extra_info));
    return text;
}

// Three rules show in these rows. Lock keys are told but not swallowed, other keys are told and
// swallowed, and marked events or events without a listener are neither. A lock key logs its own
// line before the extra-information line, and one that was not told ends with "Event was not
// processed."; an untold letter has no such last line.
std::vector<HookCase> hook_cases()
{
    const std::string marked = extra_info_line(kClientKeyMarker);
    return {
        {"Caps Lock down reaches the session and the system", key_event(VK_CAPITAL, 0x3A), WM_KEYDOWN, true,
         false, {{true, 0x3A}}, {"CapsLock key DOWN detected.", kNoExtraInfo}},
        {"Caps Lock up likewise", key_event(VK_CAPITAL, 0x3A), WM_KEYUP, true, false, {{false, 0x3A}},
         {"CapsLock key UP detected.", kNoExtraInfo}},
        {"Num Lock down", key_event(VK_NUMLOCK, 0x45), WM_KEYDOWN, true, false, {{true, 0x45}},
         {"NumLock key DOWN detected.", kNoExtraInfo}},
        {"Scroll Lock as a system key", key_event(VK_SCROLL, 0x46), WM_SYSKEYUP, true, false, {{false, 0x46}},
         {"ScrollLock key UP detected.", kNoExtraInfo}},
        {"A goes to the session alone", key_event('A', 0x1E), WM_KEYDOWN, true, true, {{true, 0x1E}},
         {kNoExtraInfo}},
        {"A released with Alt", key_event('A', 0x1E), WM_SYSKEYUP, true, true, {{false, 0x1E}}, {kNoExtraInfo}},
        {"Alt pressed as a system key", key_event(VK_LMENU, 0x38), WM_SYSKEYDOWN, true, true, {{true, 0x38}},
         {kNoExtraInfo}},
        {"the client's own Num Lock press passes untold", key_event(VK_NUMLOCK, 0, 0, kClientKeyMarker),
         WM_KEYDOWN, true, false, {}, {"NumLock key DOWN detected.", marked, "Event was not processed."}},
        {"a marked letter passes untold", key_event('A', 0x1E, 0, kClientKeyMarker), WM_KEYDOWN, true, false, {},
         {marked}},
        {"another program's extra information is no marker", key_event('A', 0x1E, 0, 0x1234), WM_KEYDOWN, true,
         true, {{true, 0x1E}}, {extra_info_line(0x1234)}},
        {"without a listener a letter passes", key_event('A', 0x1E), WM_KEYDOWN, false, false, {},
         {kNoExtraInfo}},
        {"without a listener a lock key passes", key_event(VK_CAPITAL, 0x3A), WM_KEYUP, false, false, {},
         {"CapsLock key UP detected.", kNoExtraInfo, "Event was not processed."}},
        {"another message is not a key", key_event('A', 0x1E), WM_CHAR, true, false, {}, {kNoExtraInfo}},
    };
}

TEST(KeyboardHook, EachEventIsToldSwallowedAndLoggedAsItShouldBe)
{
    KeyboardInterceptorImpl capture;
    for (const HookCase& c : hook_cases()) {
        SCOPED_TRACE(c.name);
        // New for each case, so calls from an earlier event cannot leak into the comparison.
        RecordingListener listener;
        capture.setListener(c.withListener ? &listener : nullptr);
        // Created after setListener(), so the lines compared are those of the event alone.
        ClientLogCapture log;
        EXPECT_EQ(capture.handleLowLevelKeyEvent(c.event, c.message), c.swallowed);
        EXPECT_EQ(listener.calls, c.told);
        EXPECT_EQ(log.texts(), c.lines);
        EXPECT_TRUE(log.all_in_session_category());
    }
    capture.setListener(nullptr);
}

// Activating twice succeeds and only logs "Already active", while deactivating twice returns false
// the second time.
TEST(KeyboardHook, SwitchingTheCaptureOnAndOffIsLogged)
{
    using windows_test::LogLine;
    // Declared outside the block so that it still listens when the capture is destroyed. The third
    // deactivate line in the expected list comes from that destruction, as the body calls
    // deactivate() only twice.
    ClientLogCapture log;
    {
        KeyboardInterceptorImpl capture;
        EXPECT_TRUE(capture.activate());
        EXPECT_TRUE(capture.activate());
        EXPECT_TRUE(capture.deactivate());
        EXPECT_FALSE(capture.deactivate()) << "no hook left to remove";
    }
    const std::vector<LogLine> expected = {{3, "KeyboardInterceptorImpl::activate()"},
                                           {3, "KeyboardInterceptorImpl::activate()"},
                                           {3, "Already active"},
                                           {3, "KeyboardInterceptorImpl::deactivate()"},
                                           {3, "KeyboardInterceptorImpl::deactivate()"},
                                           {3, "KeyboardInterceptorImpl::deactivate()"}};
    EXPECT_EQ(log.lines(), expected);
    EXPECT_TRUE(log.all_in_session_category());
}

// The hook procedure is static and has to find the capture by itself. This checks that it does so
// while one lives, and that it no longer reaches for it once the object is gone.
TEST(KeyboardHook, TheProcedurePassesKeysOnWhenNoCaptureExists)
{
    KBDLLHOOKSTRUCT letter = key_event('A', 0x1E);
    // Outlives the capture, so a call made after the capture's end would still be recorded and
    // show up below.
    RecordingListener listener;
    {
        KeyboardInterceptorImpl capture;
        capture.setListener(&listener);
        // A nonzero result tells Windows to drop the key; 0 lets it go on.
        EXPECT_NE(KeyboardInterceptorImpl::lowLevelKeyboardProc(HC_ACTION, WM_KEYDOWN, LPARAM(&letter)), 0);
        // A negative code is the system's, not an event to handle.
        EXPECT_EQ(KeyboardInterceptorImpl::lowLevelKeyboardProc(-1, WM_KEYDOWN, LPARAM(&letter)), 0);
    }
    EXPECT_EQ(KeyboardInterceptorImpl::lowLevelKeyboardProc(HC_ACTION, WM_KEYDOWN, LPARAM(&letter)), 0);
    // Three calls, one entry: neither the negative code nor the call after the capture's end
    // reached the listener.
    EXPECT_EQ(listener.calls, (std::vector<KeyCall>{{true, 0x1E}}));
}

// Key down, system key down, system key up and key up are told and swallowed. Another message, a
// lock key, and any key after deactivate() pass untold.
TEST(KeyboardHook, TheOlderCaptureTellsAllFourKindsAndSwallowsOnlyWhatItTold)
{
    KeyboardInterceptorWindows* older = KeyboardInterceptorWindows::getInstance();
    RecordingListener listener;
    ASSERT_TRUE(older->activate(&listener));
    const KBDLLHOOKSTRUCT letter = key_event('A', 0x1E);
    EXPECT_TRUE(older->handleLowLevelKeyEvent(letter, WM_KEYDOWN));
    EXPECT_TRUE(older->handleLowLevelKeyEvent(letter, WM_SYSKEYDOWN));
    EXPECT_TRUE(older->handleLowLevelKeyEvent(letter, WM_SYSKEYUP));
    EXPECT_TRUE(older->handleLowLevelKeyEvent(letter, WM_KEYUP));
    EXPECT_FALSE(older->handleLowLevelKeyEvent(letter, WM_CHAR));
    // Unlike the newer capture, this one does not tell the session about lock keys, which is why
    // the table above has kNotDelivered for them.
    EXPECT_FALSE(older->handleLowLevelKeyEvent(key_event(VK_NUMLOCK, 0x45), WM_KEYDOWN));
    EXPECT_TRUE(older->deactivate());
    EXPECT_FALSE(older->handleLowLevelKeyEvent(letter, WM_KEYDOWN));
    EXPECT_EQ(listener.calls, (std::vector<KeyCall>{{true, 0x1E}, {true, 0x1E}, {false, 0x1E}, {false, 0x1E}}));
}

// ---------------------------------------------------------------------------
// A real hook fed with synthetic input

struct SeenKey {
    DWORD virtualKey;
    bool up;
    // Tells the client's own Num Lock events, which carry the marker, from the ones sent by the
    // test, which carry 0. It is part of the comparison, so a wait for one kind is not ended by
    // the other.
    ULONG_PTR extraInfo;
    bool operator==(const SeenKey& other) const
    {
        return virtualKey == other.virtualKey && up == other.up && extraInfo == other.extraInfo;
    }
};

// A hook procedure gets no pointer of its own, so what it sees has to go to a global. The test
// that uses it clears it first.
std::vector<SeenKey> g_seen_by_system;

// Installed before the capture, so it is called after it: it sees what the
// capture hands on to the system.
LRESULT CALLBACK system_side(int code, WPARAM message, LPARAM event)
{
    // Windows asks hook procedures to pass negative codes on without looking at the event.
    if (code == HC_ACTION) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(event);
        g_seen_by_system.push_back({key->vkCode, message == WM_KEYUP || message == WM_SYSKEYUP, key->dwExtraInfo});
    }
    // The key is only observed, never held back, so the system's key state changes as it would
    // without this hook.
    return CallNextHookEx(nullptr, code, message, event);
}

// The extra information stays 0 from the initialiser, so the capture handles these events as the
// user's keys and not as the client's own.
INPUT keyboard_input(WORD virtual_key, WORD scan_code, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = scan_code;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Hook calls arrive as messages of the installing thread: pump until the
// system side has seen `last` `times` times, however long a loaded machine
// takes; a broken hook chain shows as a wait that says now and then what it
// waits for. The system has taken in every key before `last` by then.
bool pump_until_seen(const SeenKey& last, int times = 1)
{
    const std::string what = "the system side to see virtual key " + std::to_string(last.virtualKey) +
                             (last.up ? " go up " : " go down ") + std::to_string(times) + " time(s)";
    halv_test::WaitReport waiting(what);
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // At least, not exactly: several events may have arrived in one round of pumping. The
        // count runs over everything seen since the list was last cleared, so a second wait for
        // the same key must ask for 2.
        if (std::count(g_seen_by_system.begin(), g_seen_by_system.end(), last) >= times)
            return true;
        waiting.now_and_then();
        // Wakes on input or when the next report is due. MWMO_INPUTAVAILABLE also returns for
        // messages already in the queue; without it, input that was noticed but not removed could
        // leave this waiting.
        MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(waiting.until_next().count()), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

bool is_held_for_the_system(int virtual_key)
{
    // Only the top bit says the key is down now; the lowest bit would report an earlier press.
    return (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

// SendInput returns how many events it took in, so a partly refused batch fails here. The
// assertion leaves only this function, not the test that called it.
void send(std::vector<INPUT> inputs)
{
    ASSERT_EQ(SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
}

// Caps Lock and A are pressed, the client's own Num Lock change follows, and the wait for its
// release proves that the earlier keys have been through both hooks. Only then is the key state
// read. The same pattern repeats for releasing them, and the checks come last, after the hook is
// gone and the locks are back.
TEST(KeyboardHook, ARealHookTakesLettersAndHandsLockKeysOn)
{
    g_seen_by_system.clear();
    HHOOK system_hook = SetWindowsHookExW(WH_KEYBOARD_LL, system_side, GetModuleHandleW(nullptr), 0);
    ASSERT_NE(system_hook, nullptr);

    RecordingListener listener;
    KeyboardInterceptorImpl capture;
    capture.setListener(&listener);
    ASSERT_TRUE(capture.activate());
    EXPECT_TRUE(capture.activate()) << "a second activation keeps the one hook";
    EXPECT_TRUE(capture.isActive());

    // Both keys held while the client mirrors the host's Num Lock with its
    // own press, which the capture hands on.
    send({keyboard_input(VK_CAPITAL, 0x3A, false), keyboard_input('A', 0x1E, false)});
    KeyboardState state;
    const bool num_lock_was_on = state.isNumLockOn();
    // Sends a marked press and release of Num Lock, which appear as own_press and own_release in
    // the list at the end.
    state.setLockKey(KeyboardStateBase::Num, !num_lock_was_on);
    const SeenKey own_release{VK_NUMLOCK, true, kClientKeyMarker};
    // Kept in a variable and checked later: a fatal assertion here would leave both keys down and
    // the system hook installed.
    const bool pressed_seen = pump_until_seen(own_release);
    // Must be read before the keys are released below, or both would show as up whatever the
    // capture did.
    const bool caps_held = is_held_for_the_system(VK_CAPITAL);
    const bool letter_held = is_held_for_the_system('A');

    send({keyboard_input(VK_CAPITAL, 0x3A, true), keyboard_input('A', 0x1E, true)});
    // Switches Num Lock back to how the test found it, which gives a second marked press and
    // release.
    state.setLockKey(KeyboardStateBase::Num, num_lock_was_on);
    // Two, because the release from the first Num Lock change is still in the list.
    const bool released_seen = pump_until_seen(own_release, 2);

    // Needed before Caps Lock is sent again, or the listener would hear that pair too and the call
    // list below would have six entries.
    EXPECT_TRUE(capture.deactivate());
    EXPECT_FALSE(capture.isActive());
    // Caps Lock once more, now past no capture, leaves the display's locks as
    // they were.
    send({keyboard_input(VK_CAPITAL, 0x3A, false), keyboard_input(VK_CAPITAL, 0x3A, true)});
    // The first Caps Lock release was handed on by the capture and is already counted, so the
    // second is the one waited for.
    const bool restored = pump_until_seen({VK_CAPITAL, true, 0}, 2);
    UnhookWindowsHookEx(system_hook);

    ASSERT_TRUE(pressed_seen && released_seen) << "the system side never saw the client's Num Lock release";
    EXPECT_TRUE(restored);
    EXPECT_TRUE(caps_held) << "Caps Lock never reached the system";
    EXPECT_FALSE(letter_held) << "A reached the system";
    EXPECT_FALSE(is_held_for_the_system('A'));
    // Num Lock is missing because the client's marked events are not told to the session;
    // otherwise the host would get back the very change it asked for.
    EXPECT_EQ(listener.calls, (std::vector<KeyCall>{{true, 0x3A}, {true, 0x1E}, {false, 0x3A}, {false, 0x1E}}));
    const SeenKey caps_down{VK_CAPITAL, false, 0};
    const SeenKey caps_up{VK_CAPITAL, true, 0};
    const SeenKey own_press{VK_NUMLOCK, false, kClientKeyMarker};
    // A is missing altogether, since the capture swallowed both its press and its release. The
    // last Caps Lock pair comes from the time after deactivate().
    EXPECT_EQ(g_seen_by_system, (std::vector<SeenKey>{caps_down, own_press, own_release, caps_up, own_press,
                                                      own_release, caps_down, caps_up}));
}

// ---------------------------------------------------------------------------
// Key repeat

struct Repeat {
    // In the system's own steps, not milliseconds: 0 is the shortest delay, about 250 ms, and 3
    // the longest, about a second.
    int delay;
    // From 0, the slowest repeat, to 31, the fastest.
    int speed;
    bool operator==(const Repeat& other) const { return delay == other.delay && speed == other.speed; }
};

// GoogleTest finds this by its name and argument type and uses it in failure messages, where it
// would otherwise print raw bytes.
void PrintTo(const Repeat& repeat, std::ostream* out)
{
    *out << "delay " << repeat.delay << ", speed " << repeat.speed;
}

Repeat system_repeat()
{
    DWORD delay = 0;
    DWORD speed = 0;
    SystemParametersInfoW(SPI_GETKEYBOARDDELAY, 0, &delay, 0);
    SystemParametersInfoW(SPI_GETKEYBOARDSPEED, 0, &speed, 0);
    return {int(delay), int(speed)};
}

void set_system_repeat(const Repeat& repeat)
{
    // The final 0 keeps the change out of the user's profile and sends no notice to other windows;
    // it applies to the running session only.
    SystemParametersInfoW(SPI_SETKEYBOARDDELAY, UINT(repeat.delay), nullptr, 0);
    SystemParametersInfoW(SPI_SETKEYBOARDSPEED, UINT(repeat.speed), nullptr, 0);
}

// The user's own settings for each test, and the prefix's back afterwards.
class KeyRepeat : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before anything is changed, as TearDown() writes it back. GoogleTest runs
        // TearDown() even when the assertion below fails.
        m_before = system_repeat();
        set_system_repeat(kUsers);
        ASSERT_EQ(system_repeat(), kUsers) << "the system does not keep keyboard settings";
    }
    void TearDown() override { set_system_repeat(m_before); }

    // Differs from every session value expected in the cases below, so a setting that was not
    // applied and one that was not put back both show.
    const Repeat kUsers{2, 25};

private:
    Repeat m_before{};
};

struct RepeatCase {
    int rate;
    int delay;
    Repeat session;
};

// A larger rate gives a lower speed, as a gap between repeats would: 50 gives 19, 100 gives 8 and
// 400 gives 0, while 30, 0 and -20 all end at 31. Delays fit whole steps of 250 ms less one, held
// between 0 and 3: 750 gives 3 - 1 = 2, 499 gives 1 - 1 = 0, and 5000 stops at 3.
const RepeatCase kSessionCases[] = {
    {50, 500, {1, 19}},
    {100, 750, {2, 8}},
    {400, 1000, {3, 0}},
    {30, 5000, {3, 31}},
    {0, 250, {0, 31}},
    {-20, 499, {0, 31}},
    {50, 0, {0, 19}},     // under 250 ms: the shortest delay the system has
    {50, -40, {0, 19}},
};

TEST_F(KeyRepeat, TheSessionWindowsCaptureSetsTheHostsRepeatAndPutsTheUsersBack)
{
    for (const RepeatCase& c : kSessionCases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", delay " + std::to_string(c.delay));
        KeyboardInterceptorImpl capture;
        capture.setRepeatRateAndDelay(c.rate, c.delay);
        EXPECT_EQ(system_repeat(), c.session);
        // The capture was never activated, so putting the settings back must not depend on a hook
        // having been installed.
        capture.deactivate();
        EXPECT_EQ(system_repeat(), kUsers);
    }
}

// The second call in a session must not save again: it would take the first call's {1, 19} for the
// user's values and bring those back at the end.
TEST_F(KeyRepeat, TheUsersValuesAreKeptOncePerSession)
{
    KeyboardInterceptorImpl capture;
    capture.setRepeatRateAndDelay(50, 500);
    capture.setRepeatRateAndDelay(100, 750);
    EXPECT_EQ(system_repeat(), (Repeat{2, 8}));
    capture.deactivate();
    EXPECT_EQ(system_repeat(), kUsers);

    // The user changes the settings between two sessions.
    const Repeat changed{0, 10};
    // Stands for a change made while no session runs. The next session has to save afresh; a copy
    // kept from the first one would bring back {2, 25} instead of {0, 10}.
    set_system_repeat(changed);
    capture.activate();
    capture.setRepeatRateAndDelay(50, 500);
    EXPECT_EQ(system_repeat(), (Repeat{1, 19}));
    capture.deactivate();
    EXPECT_EQ(system_repeat(), changed);
}

// No deactivate() here: the destructor alone has to restore the settings.
TEST_F(KeyRepeat, EndingTheCapturePutsTheUsersValuesBack)
{
    {
        KeyboardInterceptorImpl capture;
        capture.setRepeatRateAndDelay(50, 500);
    }
    EXPECT_EQ(system_repeat(), kUsers);
}

// 65534 is the largest value taken. One value above it blocks both: with rate 70000 the valid
// delay of 500 is not applied either, and the user's settings stay. The delay 999 gives 3 - 1 = 2,
// as whole steps are rounded down.
TEST_F(KeyRepeat, TheOlderCaptureTakesNoValueAboveFFFE)
{
    const struct {
        int rate;
        int delay;
        Repeat session;
    } cases[] = {
        {50, 500, {1, 19}},
        {50, 0, {0, 19}},
        {65534, 999, {2, 0}},
        {70000, 500, kUsers},
        {50, 65535, kUsers},
    };
    KeyboardInterceptorWindows* older = KeyboardInterceptorWindows::getInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", delay " + std::to_string(c.delay));
        older->setRepeatRateAndDelay(c.rate, c.delay);
        EXPECT_EQ(system_repeat(), c.session);
        // The instance is shared and lives on, so each case must end its session, or the next one
        // would not save the user's values anew.
        older->deactivate();
        EXPECT_EQ(system_repeat(), kUsers);
    }
}

// The first call leaves repeat_valid at 0 from the initialiser, so its numbers must be ignored
// although they are usable. With the flag set, the same numbers give {1, 19}.
TEST_F(KeyRepeat, TheOlderWindowsApplyTheHostsRepeatThroughTheOlderCapture)
{
    sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state{};
    state.repeat_rate = 50;
    state.repeat_delay = 500;
    apply_host_keyboard_state(state);
    EXPECT_EQ(system_repeat(), kUsers) << "repeat values not marked valid";

    state.repeat_valid = 1;
    apply_host_keyboard_state(state);
    EXPECT_EQ(system_repeat(), (Repeat{1, 19}));
    // Reached through the KeyboardInterceptor accessor; that this restores the settings shows the
    // values were applied through that same object.
    KeyboardInterceptor::getInstance()->deactivate();
    EXPECT_EQ(system_repeat(), kUsers);
}

} // namespace
