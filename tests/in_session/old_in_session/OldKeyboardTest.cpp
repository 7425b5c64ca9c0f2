// The older path's key table, held-key state and interceptor.
#include "in_session/old_in_session/KeyboardStateV1.h"
#include "in_session/keyboard/keyboard_interceptor.h"
#include "in_session/old_in_session/keycode_mapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// One expected mapping, checked under three modifier settings. Codes from 0x100 up are distinct
// keys: Return gives 28 (0x1C) on the main block but 0x11C, the same code plus 0x100, with the
// keypad modifier.
struct KeyRow
{
    const char* name;
    int qtKey;
    // Expected both with no modifier and with Shift; 0 means the table has no entry for the key.
    int plain;
    // Repeats the plain value where the modifier makes no difference. The digit 1 does differ: 2
    // on the top row, 79 on the keypad.
    int keypad;
};

// One or more rows from every group of the table, with the keypad column.
const KeyRow kKeyRows[] = {
    {"Escape", Qt::Key_Escape, 1, 1},
    {"F10", Qt::Key_F10, 68, 68},
    {"F11", Qt::Key_F11, 87, 87},
    {"F12", Qt::Key_F12, 88, 88},
    {"F13", Qt::Key_F13, 100, 100},
    {"F24", Qt::Key_F24, 118, 118},
    {"grave", Qt::Key_QuoteLeft, 41, 41},
    {"1", Qt::Key_1, 2, 79},
    {"5", Qt::Key_5, 6, 76},
    {"0", Qt::Key_0, 11, 82},
    {"Minus", Qt::Key_Minus, 12, 74},
    {"Backspace", Qt::Key_Backspace, 14, 14},
    {"Tilde", Qt::Key_AsciiTilde, 41, 41},
    {"Exclam", Qt::Key_Exclam, 2, 2},
    {"Asterisk", Qt::Key_Asterisk, 9, 55},
    {"ParenRight", Qt::Key_ParenRight, 11, 11},
    {"Plus", Qt::Key_Plus, 13, 78},
    {"Tab", Qt::Key_Tab, 15, 15},
    {"P", Qt::Key_P, 25, 25},
    {"Bar", Qt::Key_Bar, 43, 43},
    {"CapsLock", Qt::Key_CapsLock, 58, 58},
    {"L", Qt::Key_L, 38, 38},
    {"Apostrophe", Qt::Key_Apostrophe, 40, 40},
    {"Return", Qt::Key_Return, 28, 0x11C},
    {"Enter", Qt::Key_Enter, 28, 0x11C},
    {"QuoteDbl", Qt::Key_QuoteDbl, 40, 40},
    {"Shift", Qt::Key_Shift, 42, 42},
    {"M", Qt::Key_M, 50, 50},
    {"Period", Qt::Key_Period, 52, 83},
    {"Slash", Qt::Key_Slash, 53, 0x135},
    {"Question", Qt::Key_Question, 53, 53},
    {"Control is Ctrl", Qt::Key_Control, 29, 29},
    {"Alt", Qt::Key_Alt, 56, 56},
    {"Meta is the Windows key", Qt::Key_Meta, 0x15B, 0x15B},
    {"Space", Qt::Key_Space, 57, 57},
    {"Menu", Qt::Key_Menu, 0x15D, 0x15D},
    {"Insert", Qt::Key_Insert, 0x152, 82},
    {"Delete", Qt::Key_Delete, 0x153, 83},
    {"Home", Qt::Key_Home, 0x147, 71},
    {"PageDown", Qt::Key_PageDown, 0x151, 81},
    {"Left", Qt::Key_Left, 0x14B, 0x14B},
    {"Down", Qt::Key_Down, 0x150, 0x150},
    {"SysReq", Qt::Key_SysReq, 84, 84},
    {"Print", Qt::Key_Print, 0x137, 0x137},
    {"Pause", Qt::Key_Pause, 0x100, 0x100},
    {"MediaStop", Qt::Key_MediaStop, 0x124, 0x124},
    {"VolumeDown", Qt::Key_VolumeDown, 0x12E, 0x12E},
    {"Calculator", Qt::Key_Calculator, 0x121, 0x121},
    {"Favorites", Qt::Key_Favorites, 0x166, 0x166},
    {"Backtab is unknown", Qt::Key_Backtab, 0, 0},
};

TEST(OldKeyTableTest, QtKeysMapToScanCodesWithAndWithoutTheKeypadModifier)
{
    for (const KeyRow& row : kKeyRows) {
        EXPECT_EQ(row.plain, qtkey_to_pc_scancode(row.qtKey, Qt::NoModifier)) << row.name;
        // Shift must not change the result, because Qt reports a shifted symbol as a key of its
        // own: Key_Exclam has its own row and gives 2, the same code as Key_1.
        EXPECT_EQ(row.plain, qtkey_to_pc_scancode(row.qtKey, Qt::ShiftModifier)) << row.name;
        EXPECT_EQ(row.keypad, qtkey_to_pc_scancode(row.qtKey, Qt::KeypadModifier)) << row.name;
    }
}

TEST(OldKeyTableTest, HoldsEveryQtKeyOnce)
{
    // The size is pinned, so adding or removing a table entry means updating this number too.
    EXPECT_EQ(136u, g_translation_table_size);
    std::set<int> seen;
    // insert() reports false in second when the key is already in the set, so a duplicate fails
    // here and is printed in hex.
    for (std::size_t i = 0; i < g_translation_table_size; ++i)
        EXPECT_TRUE(seen.insert(g_translation_table[i].qtKey).second) << "Qt key 0x" << std::hex
                                                                      << g_translation_table[i].qtKey;
}

TEST(KeyboardStateV1Test, FollowsHeldKeys)
{
    KeyboardStateV1 state;
    state.init();
    // The second argument is 1 for a press and 0 for a release; 29 is Ctrl and 56 is Alt.
    state.setKeyboardEvent(29, 1);
    state.setKeyboardEvent(56, 1);
    EXPECT_TRUE(state.isCtrlDown());
    EXPECT_TRUE(state.isAltDown());
    EXPECT_FALSE(state.isShiftDown());
    state.setKeyboardEvent(29, 0);
    EXPECT_FALSE(state.isCtrlDown());
    // Releasing a key never pressed changes nothing.
    state.setKeyboardEvent(30, 0);
    // Comparing the whole list also proves that the stray release of 30 did not add an entry.
    EXPECT_EQ(std::vector<int>{56}, state.get_pressed_keys());

    // The right-hand keys count as well.
    state.setKeyboardEvent(0x11D, 1);
    state.setKeyboardEvent(54, 1);
    // Left Alt goes up before right Alt (0x138) goes down, so the isAltDown() check below can pass
    // only through the right-hand key. Left Ctrl was released earlier and left Shift was never
    // pressed.
    state.setKeyboardEvent(56, 0);
    state.setKeyboardEvent(0x138, 1);
    EXPECT_TRUE(state.isCtrlDown());
    EXPECT_TRUE(state.isShiftDown());
    EXPECT_TRUE(state.isAltDown());
    std::vector<int> held = state.get_pressed_keys();
    // Sorting keeps the comparison independent of the order in which get_pressed_keys() lists the
    // keys.
    std::sort(held.begin(), held.end());
    EXPECT_EQ((std::vector<int>{54, 0x11D, 0x138}), held);
}

TEST(KeyboardStateV1Test, NamesItsKeys)
{
    struct Row
    {
        // A plain function pointer fits because the predicates are static members.
        bool (*test)(unsigned);
        // Both yes codes must be accepted; a key with a single code repeats it. The no value is a
        // neighbouring code, which catches an off-by-one: End takes 79 and 0x14F but not 80.
        unsigned yes1, yes2, no;
    };
    const Row rows[] = {
        {&KeyboardStateV1::isEnterKey, 28, 0x11C, 0x1C + 1},
        {&KeyboardStateV1::isEndKey, 79, 0x14F, 80},
        {&KeyboardStateV1::isAKey, 30, 30, 31},
        {&KeyboardStateV1::isBKey, 48, 48, 47},
        {&KeyboardStateV1::isDKey, 32, 32, 33},
        {&KeyboardStateV1::isF12Key, 88, 88, 87},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(row.test(row.yes1)) << row.yes1;
        EXPECT_TRUE(row.test(row.yes2)) << row.yes2;
        EXPECT_FALSE(row.test(row.no)) << row.no;
    }
}

// Writes presses and releases into one list, so a test can check their relative order as well as
// their codes.
class KeyLog : public IKeyboardInterceptListener
{
public:
    void keyPressEvent(unsigned scanCode) override { events.push_back("down " + std::to_string(scanCode)); }
    void keyReleaseEvent(unsigned scanCode) override { events.push_back("up " + std::to_string(scanCode)); }
    std::vector<std::string> events;
};

TEST(KeyboardInterceptorTest, ProcessEventHandsKnownKindsToTheListener)
{
    // The instance is shared by the whole process, so the "no listener yet" check holds only if no
    // earlier test left a listener active.
    KeyboardInterceptor* interceptor = KeyboardInterceptor::getInstance();
    ASSERT_EQ(interceptor, KeyboardInterceptor::getInstance());
    EXPECT_FALSE(interceptor->processEvent(KeyboardInterceptor::SystemKeyDown, 30)) << "no listener yet";

    KeyLog log;
    ASSERT_TRUE(interceptor->activate(&log));
    struct Row
    {
        int kind;
        bool handled;
    };
    // Adding the kind to 30 gives each event its own scan code, so the log shows which kind
    // produced which call. Kind 4 must be refused and leave no entry for 34.
    for (const Row row : {Row{0, true}, Row{1, true}, Row{2, true}, Row{3, true}, Row{4, false}})
        EXPECT_EQ(row.handled, interceptor->processEvent(KeyboardInterceptor::KeyEvent_e(row.kind), 30 + row.kind))
            << row.kind;
    // Kinds 0 and 2 arrive as presses, 1 and 3 as releases.
    EXPECT_EQ((std::vector<std::string>{"down 30", "up 31", "down 32", "up 33"}), log.events);

    // This platform intercepts nothing, so deactivating keeps the listener
    // and repeat values change nothing.
    EXPECT_TRUE(interceptor->deactivate());
    interceptor->setRepeatRateAndDelay(30, 250);
    // A true result shows that the listener is still attached after deactivate().
    EXPECT_TRUE(interceptor->processEvent(KeyboardInterceptor::KeyDown, 57));
    // The interceptor outlives this test while log is a local, so the pointer has to be replaced
    // before log is destroyed.
    interceptor->activate(nullptr);
}

}  // namespace
