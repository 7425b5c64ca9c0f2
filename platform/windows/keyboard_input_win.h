// Synthetic key presses and key-state reads of the Windows keyboard code,
// through one replaceable pair of functions so that tests can record what
// would reach the system and script what it reports.
#pragma once

#include <windows.h>

#include <cstdint>

// Put into the extra-information word of every lock-key press the client
// makes for itself, so that its own keyboard hook hands the press to the
// system instead of to the remote desktop. Real keyboards leave the word 0;
// other programs' synthetic input rarely carries this value.
constexpr ULONG_PTR kClientKeyMarker = 0x4B48564Cu;

struct KeyboardInputAccess {
    // Sends `count` inputs as one batch, as SendInput does; the number sent.
    UINT (*send)(UINT count, INPUT* inputs);
    // Fills the 256-entry key-state table, as GetKeyboardState does.
    bool (*read)(BYTE* table);
};

// Replaces the pair (a null member means the system's function) and returns
// the previous pair.
KeyboardInputAccess set_keyboard_input_access(KeyboardInputAccess access);

UINT send_keyboard_input(UINT count, INPUT* inputs);
// False leaves every entry of `table` 0.
bool read_key_state_table(BYTE* table);

// One press of a key: down, then up, in one batch, scan code 0 and no time
// stamp; `extra_info` goes into both.
void send_key_press(BYTE virtual_key, ULONG_PTR extra_info);

// The low bit of a key's entry in a fresh read of the key-state table.
bool is_key_toggled(BYTE virtual_key);
