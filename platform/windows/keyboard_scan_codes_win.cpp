#include "platform/windows/keyboard_scan_codes_win.h"

namespace {

struct KeyCode {
    unsigned virtual_key;
    int scan_code;
};

constexpr unsigned kReturn = 13;
constexpr unsigned kExtendedFlag = 0x01;
constexpr int kKeypadEnter = 0x11C;

// Ascending by virtual key.
constexpr KeyCode kKeys[] = {
    {19, 0x100},                                                    // Pause
    {20, 0x3A},                                                     // Caps Lock
    {33, 0x149}, {34, 0x151}, {35, 0x14F}, {36, 0x147},             // Page Up, Page Down, End, Home
    {37, 0x14B}, {38, 0x148}, {39, 0x14D}, {40, 0x150},             // arrows
    {44, 0x137}, {45, 0x152}, {46, 0x153},                          // Print Screen, Insert, Delete
    {91, 0x15B}, {92, 0x15C}, {93, 0x15D},                          // Windows keys, Application
    {111, 0x135},                                                   // keypad divide
    {144, 0x45}, {145, 0x46},                                       // Num Lock, Scroll Lock
    {160, 0x2A}, {161, 0x36}, {162, 0x1D}, {163, 0x11D},            // Shift and Ctrl keys
    {164, 0x38}, {165, 0x138},                                      // Alt keys
    {166, 0x16A}, {167, 0x169}, {168, 0x167}, {169, 0x168},         // browser keys
    {170, 0x165}, {171, 0x166}, {172, 0x132},
    {173, 0x120}, {174, 0x12E}, {175, 0x130},                       // volume
    {176, 0x119}, {177, 0x110}, {178, 0x124}, {179, 0x122},         // media
    {180, 0x16C}, {181, 0x16D}, {182, 0x16B}, {183, 0x121},         // launch keys
};

} // namespace

int map_vk_to_scancode(unsigned virtual_key, unsigned flags)
{
    // Both Enter keys share one virtual key; only the flag tells the keypad's.
    if (virtual_key == kReturn)
        return (flags & kExtendedFlag) != 0 ? kKeypadEnter : -1;
    for (const KeyCode& key : kKeys)
        if (key.virtual_key == virtual_key)
            return key.scan_code;
    return -1;
}
