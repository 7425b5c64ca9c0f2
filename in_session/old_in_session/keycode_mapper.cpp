/*
 * Turns Qt key codes into PC scan codes through a constant table and a hash index built over it.
 * Qt names a key by the character it produces, so the shifted symbols of the US layout have rows
 * of their own that lead back to the same physical key: Key_1 and Key_Exclam both give 2. That
 * also keeps a press and its release on one code when Shift is let go before the digit. Callers
 * use qtkey_to_pc_scancode, which picks one of the row's two codes by the keypad modifier.
 */
#include "in_session/old_in_session/keycode_mapper.h"

#include <iterator>

// Keypad keys arrive as digit, operator, Enter and navigation keys with the
// keypad modifier; the third column is their code then.
//
// The physical Control key must reach the host as Ctrl (29), or the
// Ctrl+Alt hot keys could never be typed; Qt reports it as Key_Control on
// this platform, and the Windows/Super key as Key_Meta.
const QtKeyTranslation g_translation_table[] = {
    {Qt::Key_Escape, 1, 1},
    {Qt::Key_F1, 59, 59}, {Qt::Key_F2, 60, 60}, {Qt::Key_F3, 61, 61}, {Qt::Key_F4, 62, 62},
    {Qt::Key_F5, 63, 63}, {Qt::Key_F6, 64, 64}, {Qt::Key_F7, 65, 65}, {Qt::Key_F8, 66, 66},
    {Qt::Key_F9, 67, 67}, {Qt::Key_F10, 68, 68}, {Qt::Key_F11, 87, 87}, {Qt::Key_F12, 88, 88},
    {Qt::Key_F13, 100, 100}, {Qt::Key_F14, 101, 101}, {Qt::Key_F15, 102, 102}, {Qt::Key_F16, 103, 103},
    {Qt::Key_F17, 104, 104}, {Qt::Key_F18, 105, 105}, {Qt::Key_F19, 106, 106}, {Qt::Key_F20, 107, 107},
    {Qt::Key_F21, 108, 108}, {Qt::Key_F22, 109, 109}, {Qt::Key_F23, 110, 110}, {Qt::Key_F24, 118, 118},
    {Qt::Key_QuoteLeft, 41, 41},
    {Qt::Key_1, 2, 79}, {Qt::Key_2, 3, 80}, {Qt::Key_3, 4, 81}, {Qt::Key_4, 5, 75}, {Qt::Key_5, 6, 76},
    {Qt::Key_6, 7, 77}, {Qt::Key_7, 8, 71}, {Qt::Key_8, 9, 72}, {Qt::Key_9, 10, 73}, {Qt::Key_0, 11, 82},
    {Qt::Key_Minus, 12, 74}, {Qt::Key_Equal, 13, 13}, {Qt::Key_Backspace, 14, 14},
    {Qt::Key_AsciiTilde, 41, 41},
    {Qt::Key_Exclam, 2, 2}, {Qt::Key_At, 3, 3}, {Qt::Key_NumberSign, 4, 4}, {Qt::Key_Dollar, 5, 5},
    {Qt::Key_Percent, 6, 6}, {Qt::Key_AsciiCircum, 7, 7}, {Qt::Key_Ampersand, 8, 8}, {Qt::Key_Asterisk, 9, 55},
    {Qt::Key_ParenLeft, 10, 10}, {Qt::Key_ParenRight, 11, 11},
    {Qt::Key_Underscore, 12, 12}, {Qt::Key_Plus, 13, 78},
    {Qt::Key_Tab, 15, 15},
    {Qt::Key_Q, 16, 16}, {Qt::Key_W, 17, 17}, {Qt::Key_E, 18, 18}, {Qt::Key_R, 19, 19}, {Qt::Key_T, 20, 20},
    {Qt::Key_Y, 21, 21}, {Qt::Key_U, 22, 22}, {Qt::Key_I, 23, 23}, {Qt::Key_O, 24, 24}, {Qt::Key_P, 25, 25},
    {Qt::Key_BracketLeft, 26, 26}, {Qt::Key_BracketRight, 27, 27}, {Qt::Key_Backslash, 43, 43},
    {Qt::Key_BraceLeft, 26, 26}, {Qt::Key_BraceRight, 27, 27}, {Qt::Key_Bar, 43, 43},
    {Qt::Key_CapsLock, 58, 58},
    {Qt::Key_A, 30, 30}, {Qt::Key_S, 31, 31}, {Qt::Key_D, 32, 32}, {Qt::Key_F, 33, 33}, {Qt::Key_G, 34, 34},
    {Qt::Key_H, 35, 35}, {Qt::Key_J, 36, 36}, {Qt::Key_K, 37, 37}, {Qt::Key_L, 38, 38},
    {Qt::Key_Semicolon, 39, 39}, {Qt::Key_Apostrophe, 40, 40},
    {Qt::Key_Return, 28, 0x11C}, {Qt::Key_Enter, 28, 0x11C},
    {Qt::Key_Colon, 39, 39}, {Qt::Key_QuoteDbl, 40, 40},
    {Qt::Key_Shift, 42, 42},
    {Qt::Key_Z, 44, 44}, {Qt::Key_X, 45, 45}, {Qt::Key_C, 46, 46}, {Qt::Key_V, 47, 47}, {Qt::Key_B, 48, 48},
    {Qt::Key_N, 49, 49}, {Qt::Key_M, 50, 50},
    {Qt::Key_Comma, 51, 51}, {Qt::Key_Period, 52, 83}, {Qt::Key_Slash, 53, 0x135},
    {Qt::Key_Less, 51, 51}, {Qt::Key_Greater, 52, 52}, {Qt::Key_Question, 53, 53},
    {Qt::Key_Control, 29, 29},
    {Qt::Key_Alt, 56, 56},
    {Qt::Key_Meta, 0x15B, 0x15B},
    {Qt::Key_Space, 57, 57},
    {Qt::Key_Menu, 0x15D, 0x15D},
    {Qt::Key_Insert, 0x152, 82}, {Qt::Key_Delete, 0x153, 83},
    {Qt::Key_Home, 0x147, 71}, {Qt::Key_End, 0x14F, 79}, {Qt::Key_PageUp, 0x149, 73}, {Qt::Key_PageDown, 0x151, 81},
    {Qt::Key_Left, 0x14B, 0x14B}, {Qt::Key_Up, 0x148, 0x148}, {Qt::Key_Right, 0x14D, 0x14D},
    {Qt::Key_Down, 0x150, 0x150},
    {Qt::Key_NumLock, 69, 69}, {Qt::Key_SysReq, 84, 84}, {Qt::Key_Print, 0x137, 0x137},
    {Qt::Key_ScrollLock, 70, 70}, {Qt::Key_Pause, 0x100, 0x100},
    {Qt::Key_MediaNext, 0x119, 0x119}, {Qt::Key_MediaPrevious, 0x110, 0x110}, {Qt::Key_MediaStop, 0x124, 0x124},
    {Qt::Key_MediaTogglePlayPause, 0x122, 0x122},
    {Qt::Key_VolumeMute, 0x120, 0x120}, {Qt::Key_VolumeUp, 0x130, 0x130}, {Qt::Key_VolumeDown, 0x12E, 0x12E},
    {Qt::Key_LaunchMail, 0x16C, 0x16C}, {Qt::Key_Calculator, 0x121, 0x121}, {Qt::Key_Launch0, 0x16B, 0x16B},
    {Qt::Key_Search, 0x165, 0x165}, {Qt::Key_HomePage, 0x132, 0x132}, {Qt::Key_Back, 0x16A, 0x16A},
    {Qt::Key_Forward, 0x169, 0x169}, {Qt::Key_Stop, 0x168, 0x168}, {Qt::Key_Refresh, 0x167, 0x167},
    {Qt::Key_Favorites, 0x166, 0x166},
};

// Counted here because the header declares the array without a bound, so code that includes it
// cannot work out the size itself.
const std::size_t g_translation_table_size = std::size(g_translation_table);

namespace {

// Filled from the table on the first key event; a function-local static is
// freed at exit.
const translation_hash_t& translation_hash()
{
    // The lambda runs once, and later calls only read the map. It holds pointers into the table,
    // which stay valid because the table is constant and has static storage.
    static const translation_hash_t hash = [] {
        translation_hash_t filled;
        // emplace leaves an existing entry alone, so if a Qt key were listed twice the earlier row
        // would win.
        for (const QtKeyTranslation& row : g_translation_table)
            filled.emplace(row.qtKey, &row);
        return filled;
    }();
    return hash;
}

}  // namespace

// Key_Slash gives 53 from the main block and 0x135 with the keypad modifier; Key_Insert gives
// 0x152 as the separate key and 82 from the keypad. Left and right Shift both arrive as Key_Shift,
// so both give 42.
int qtkey_to_pc_scancode(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const translation_hash_t& hash = translation_hash();
    const auto found = hash.find(qtKey);
    // No row uses 0 as a code, so it can stand for an unknown key.
    if (found == hash.end())
        return 0;
    // Only the keypad bit is tested; Shift, Ctrl and Alt do not change the code.
    return modifiers.testFlag(Qt::KeypadModifier) ? found->second->keypadScanCode : found->second->scanCode;
}
