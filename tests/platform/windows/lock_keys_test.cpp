// The local lock keys on Windows: what the client reads from the system's
// key-state table, and the presses it sends to bring the locks into the
// host's state.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "keyboard_test_support.h"
#include "platform/windows/KeyboardState.h"
#include "platform/windows/keyboard_input_win.h"
#include "platform/windows/lock_keys_win.h"

namespace {

using windows_test::ClientLogCapture;
using windows_test::InputRecorder;
using windows_test::LogLine;
using windows_test::SentBatch;

// In a Windows key-state table the high bit of an entry says the key is down and the low bit says
// its toggle is on. The two are independent: a lit Caps Lock that is also held reads 0x81.
constexpr BYTE kPressed = 0x80;
constexpr BYTE kToggled = 0x01;

// Down and up form one batch, so a case also fails if the client sends them in two separate calls.
SentBatch press(WORD virtual_key, ULONG_PTR extra_info)
{
    return {{virtual_key, false, extra_info}, {virtual_key, true, extra_info}};
}

// Presses sent by KeyboardState carry kClientKeyMarker as extra info; those of the older functions
// carry 0. Comparing extraInfo therefore also tells which of the two paths sent a press.
SentBatch marked_press(WORD virtual_key)
{
    return press(virtual_key, kClientKeyMarker);
}

SentBatch plain_press(WORD virtual_key)
{
    return press(virtual_key, 0);
}

// The structure is zeroed first, so the two lock fields are the only ones a case sets.
sHALV_VORIX_CLIENT_API_KBD_STATE_DATA host_locks(uint8_t bits, uint8_t valid = 1)
{
    sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state{};
    state.lock_state_valid = valid;
    state.lock_state = bits;
    return state;
}

struct KeyEntry {
    BYTE virtualKey;
    BYTE state;
};

// One row of the table test. locksBefore and locksAfter are sums of Num 1, Caps 2, Scroll 4 and
// Kana 8, so 3 means Num and Caps. The sent batches, in order, and the log lines must match
// exactly, so an empty list means that nothing may be sent or logged.
struct LockCase {
    const char* name;
    std::vector<KeyEntry> system;   // the key-state table, every other entry 0
    int locksBefore;
    std::function<void(KeyboardState&)> act;
    std::vector<SentBatch> sent;
    int locksAfter;
    std::set<unsigned> held;
    std::vector<LogLine> lines;
};

// The lock comes as an int and is cast, so that a row can also pass a value the code must refuse,
// such as 16.
void set_lock(KeyboardState& state, int lock, bool on)
{
    state.setLockKey(KeyboardStateBase::Lock(lock), on);
}

std::vector<LockCase> lock_cases()
{
    using S = KeyboardState;
    // The first seven rows go through setLockKey, the next two through init, the rest through the
    // older functions, which leave the KeyboardState alone and so keep locksAfter at 0. In the
    // first init row the 6 set beforehand is replaced by 1, as only Num Lock is lit in the table.
    // Held keys come out as scan codes, Right Ctrl as 0x11D, while the generic VK_CONTROL, 'A' and
    // Return add nothing. Delete counts as held through its high bit, whatever its toggle bit
    // says.
    return {
        {"Caps turned on", {}, 0, [](S& s) { set_lock(s, S::Caps, true); }, {marked_press(VK_CAPITAL)}, 2, {},
         {{3, "Simulating keypress to turn CapsLock ON"}}},
        {"Caps already on", {}, 2, [](S& s) { set_lock(s, S::Caps, true); }, {}, 2, {},
         {{3, "CapsLock is already ON"}}},
        {"Num turned off beside Caps", {}, 3, [](S& s) { set_lock(s, S::Num, false); }, {marked_press(VK_NUMLOCK)},
         2, {}, {{3, "Simulating keypress to turn NumLock OFF"}}},
        {"Scroll already off", {}, 0, [](S& s) { set_lock(s, S::Scroll, false); }, {}, 0, {},
         {{3, "ScrollLock is already OFF"}}},
        {"Kana turned on", {}, 0, [](S& s) { set_lock(s, S::Kana, true); }, {marked_press(VK_KANA)}, 8, {},
         {{3, "Simulating keypress to turn KanaLock ON"}}},
        {"Kana unchanged says nothing", {}, 8, [](S& s) { set_lock(s, S::Kana, true); }, {}, 8, {}, {}},
        {"lock 16", {}, 0, [](S& s) { set_lock(s, 16, true); }, {}, 0, {},
         {{2, "Lock key 16 (0x10) not supported."}}},
        {"init with Right Ctrl held and Num Lock on",
         {{VK_CONTROL, kPressed}, {VK_RCONTROL, kPressed}, {VK_NUMLOCK, kToggled}, {'A', kPressed}}, 6,
         [](S& s) { s.init(); }, {}, 1, {0x11D}, {}},
        {"init with every lock on and keys held",
         {{VK_NUMLOCK, kToggled}, {VK_CAPITAL, kToggled}, {VK_SCROLL, kToggled}, {VK_KANA, kToggled},
          {VK_LSHIFT, kPressed}, {VK_LWIN, kPressed}, {VK_DELETE, kPressed | kToggled}, {VK_RETURN, kPressed}},
         0, [](S& s) { s.init(); }, {}, 15, {0x2A, 0x153, 0x15B}, {}},
        {"older slot with all bits 0 turns off every lit lock",
         {{VK_CAPITAL, kToggled}, {VK_SCROLL, kToggled | kPressed}}, 0,
         [](S&) { apply_host_keyboard_state(host_locks(0)); }, {plain_press(VK_CAPITAL), plain_press(VK_SCROLL)}, 0,
         {}, {}},
        {"older slot with all bits set: Caps, then Num, then Scroll", {{VK_CAPITAL, kPressed}}, 0,
         [](S&) { apply_host_keyboard_state(host_locks(7)); },
         {plain_press(VK_CAPITAL), plain_press(VK_NUMLOCK), plain_press(VK_SCROLL)}, 0, {}, {}},
        {"older slot without valid lock bits", {{VK_CAPITAL, kToggled}}, 0,
         [](S&) { apply_host_keyboard_state(host_locks(0, 0)); }, {}, 0, {}, {}},
        {"older lock key Caps turned on", {}, 0, [](S&) { set_local_lock_key(true, 1); }, {plain_press(VK_CAPITAL)},
         0, {}, {}},
        {"older lock key Scroll already on", {{VK_SCROLL, kToggled}}, 0, [](S&) { set_local_lock_key(true, 2); },
         {}, 0, {}, {}},
        {"older lock key 3", {}, 0, [](S&) { set_local_lock_key(true, 3); }, {}, 0, {}, {}},
        {"older lock key -1", {}, 0, [](S&) { set_local_lock_key(true, -1); }, {}, 0, {}, {}},
    };
}

TEST(LockKeys, EachCaseSendsReadsAndLogsWhatTheSystemShouldSee)
{
    for (const LockCase& c : lock_cases()) {
        SCOPED_TRACE(c.name);
        // The recorder comes before the KeyboardState and its table is filled first, so whatever
        // the state reads comes from this row and not from the real keyboard.
        InputRecorder recorder;
        for (const KeyEntry& entry : c.system)
            recorder.table[entry.virtualKey] = entry.state;
        KeyboardState state;
        state.setLockStatus(c.locksBefore);
        // Capturing starts after the set-up, so only lines logged by the action are compared.
        ClientLogCapture log;

        c.act(state);

        EXPECT_EQ(recorder.batches, c.sent) << windows_test::describe(recorder.batches);
        EXPECT_TRUE(recorder.all_plain);
        // The shift binds tighter than the bitwise or, so the four answers land on separate bits:
        // Num and Caps on give 1 | 2 = 3.
        EXPECT_EQ(int(state.isNumLockOn()) | int(state.isCapsLockOn()) << 1 | int(state.isScrollLockOn()) << 2
                      | int(state.isKanaLockOn()) << 3,
                  c.locksAfter);
        EXPECT_EQ(state.pressedKeys(), c.held);
        EXPECT_EQ(log.lines(), c.lines);
        EXPECT_TRUE(log.all_in_session_category());
    }
}

// Two keys are put down by events, but the table shows only Left Shift as held. After init the set
// must be exactly 0x2A, which shows that init replaces the set and does not merge into it.
TEST(LockKeys, InitForgetsKeysNoLongerHeld)
{
    InputRecorder recorder;
    KeyboardState state;
    state.setKeyboardEvent(0x1E, KeyboardStateBase::Down);
    state.setKeyboardEvent(0x11D, KeyboardStateBase::Down);
    recorder.table[VK_LSHIFT] = kPressed;
    state.init();
    EXPECT_EQ(state.pressedKeys(), (std::set<unsigned>{0x2A}));
}

TEST(LockKeys, CapsLockIsOnWhenItsToggleBitIs)
{
    const struct {
        BYTE state;
        bool on;
    } cases[] = {{0, false}, {kToggled, true}, {kPressed, false}, {kPressed | kToggled, true}};
    for (const auto& c : cases) {
        InputRecorder recorder;
        recorder.table[VK_CAPITAL] = c.state;
        // Num Lock is lit in all four cases, so a function reading the wrong lock key would fail
        // the two that expect false.
        recorder.table[VK_NUMLOCK] = kToggled;
        EXPECT_EQ(detect_capslock_win(), c.on) << "key state " << int(c.state);
    }
}

} // namespace
