#include "in_session/view/XKeycodeToUsb.h"

#include <array>
#include <cstdint>

namespace
{
constexpr unsigned kXKeycodeOffset = 8;

// The kernel's HID keyboard table: USB usage (index) to input code; 0 where
// the kernel maps nothing. Its inverse is what an X keycode needs.
constexpr std::array<uint8_t, 256> kUsageToInputCode = {
    0,   0,   0,   0,   30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,   // 0
    50,  49,  24,  25,  16,  19,  31,  20,  22,  47,  17,  45,  21,  44,  2,   3,    // 16
    4,   5,   6,   7,   8,   9,   10,  11,  28,  1,   14,  15,  57,  12,  13,  26,   // 32
    27,  43,  43,  39,  40,  41,  51,  52,  53,  58,  59,  60,  61,  62,  63,  64,   // 48
    65,  66,  67,  68,  87,  88,  99,  70,  119, 110, 102, 104, 111, 107, 109, 106,  // 64
    105, 108, 103, 69,  98,  55,  74,  78,  96,  79,  80,  81,  75,  76,  77,  71,   // 80
    72,  73,  82,  83,  86,  127, 116, 117, 183, 184, 185, 186, 187, 188, 189, 190,  // 96
    191, 192, 193, 194, 134, 138, 130, 132, 128, 129, 131, 137, 133, 135, 136, 113,  // 112
    115, 114, 0,   0,   0,   121, 0,   89,  93,  124, 92,  94,  95,  0,   0,   0,    // 128
    122, 123, 90,  91,  85,  0,   0,   0,   0,   0,   0,   0,   111, 0,   0,   0,    // 144
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 160
    0,   0,   0,   0,   0,   0,   179, 180, 0,   0,   0,   0,   0,   0,   0,   0,    // 176
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 192
    0,   0,   0,   0,   0,   0,   0,   0,   111, 0,   0,   0,   0,   0,   0,   0,    // 208
    29,  42,  56,  125, 97,  54,  100, 126, 164, 166, 165, 163, 161, 115, 114, 113,  // 224
    150, 158, 159, 128, 136, 177, 178, 176, 142, 152, 173, 140, 0,   0,   0,   0,    // 240
};

// Input code to usage. Where several usages give one input code the lowest
// wins: the standard key (backslash over non-US hash, Delete over the
// keyboard's second Delete, the volume keys over their media-page twins).
std::array<uint8_t, 256> invert()
{
    std::array<uint8_t, 256> inverse{};
    for (unsigned usage = kUsageToInputCode.size(); usage-- > 0;)
        if (kUsageToInputCode[usage] != 0)
            inverse[kUsageToInputCode[usage]] = uint8_t(usage);
    return inverse;
}
}  // namespace

unsigned XKeycodeToUsb::usageForXKeycode(unsigned keycode)
{
    static const std::array<uint8_t, 256> inputCodeToUsage = invert();
    if (keycode < kXKeycodeOffset || keycode - kXKeycodeOffset >= inputCodeToUsage.size())
        return 0;
    return inputCodeToUsage[keycode - kXKeycodeOffset];
}
