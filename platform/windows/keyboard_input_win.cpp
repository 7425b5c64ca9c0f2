/*
 * Routes synthetic key presses and key-state reads through two replaceable function pointers,
 * which start out as the system's own calls. The press and toggle helpers go through the same
 * pointers, so a replacement affects them too.
 */
#include "platform/windows/keyboard_input_win.h"

#include <atomic>
#include <cstring>

namespace {

UINT system_send(UINT count, INPUT* inputs)
{
    return SendInput(count, inputs, sizeof(INPUT));
}

bool system_read(BYTE* table)
{
    return GetKeyboardState(table) != FALSE;
}

std::atomic<UINT (*)(UINT, INPUT*)> g_send{system_send};
std::atomic<bool (*)(BYTE*)> g_read{system_read};

INPUT key_input(BYTE virtual_key, DWORD flags, ULONG_PTR extra_info)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = 0;
    input.ki.dwFlags = flags;
    input.ki.time = 0;
    input.ki.dwExtraInfo = extra_info;
    return input;
}

} // namespace

KeyboardInputAccess set_keyboard_input_access(KeyboardInputAccess access)
{
    // Each pointer is swapped atomically but not the two together, so a concurrent caller may meet
    // one old and one new.
    KeyboardInputAccess previous{g_send.load(), g_read.load()};
    g_send.store(access.send ? access.send : system_send);
    g_read.store(access.read ? access.read : system_read);
    return previous;
}

UINT send_keyboard_input(UINT count, INPUT* inputs)
{
    return g_send.load()(count, inputs);
}

bool read_key_state_table(BYTE* table)
{
    std::memset(table, 0, 256);
    if (g_read.load()(table))
        return true;
    // A failed reader may have filled part of the table, so it is cleared again.
    std::memset(table, 0, 256);
    return false;
}

void send_key_press(BYTE virtual_key, ULONG_PTR extra_info)
{
    INPUT press[2] = {key_input(virtual_key, 0, extra_info), key_input(virtual_key, KEYEVENTF_KEYUP, extra_info)};
    send_keyboard_input(2, press);
}

bool is_key_toggled(BYTE virtual_key)
{
    BYTE table[256];
    // The result can be ignored: a failed read gives zeros, hence "not toggled".
    read_key_state_table(table);
    return (table[virtual_key] & 0x01) != 0;
}
