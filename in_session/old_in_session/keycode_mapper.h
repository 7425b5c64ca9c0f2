#pragma once

#include <Qt>

#include <cstddef>
#include <unordered_map>

// One row of the Qt-key table: the key's scan code (set 1, extended keys
// 0x100 + code) and the code it has when the keypad modifier is set.
struct QtKeyTranslation
{
    int qtKey;
    int scanCode;
    int keypadScanCode;
};

extern const QtKeyTranslation g_translation_table[];
extern const std::size_t g_translation_table_size;

using translation_hash_t = std::unordered_map<int, const QtKeyTranslation*>;

// The scan code of a Qt key event; 0 for a key the table does not hold.
// Runs on the GUI thread only.
int qtkey_to_pc_scancode(int qtKey, Qt::KeyboardModifiers modifiers);
