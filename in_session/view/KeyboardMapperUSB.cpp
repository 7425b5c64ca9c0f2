/*
 * Translates a USB usage to a set-1 code in two steps: a dense table indexed by usage covers 4 to
 * 101, and a switch takes the scattered rest.
 */
#include "in_session/view/KeyboardMapperUSB.h"

#include <array>

namespace
{
// Usages 4 to 101: the main block, function keys, navigation and keypad.
constexpr std::array<int, 98> kMainBlock = {
    30,  48,  46,  32,  18,  33,  34,  35,  23,  36,  37,  38,  50, 49, 24, 25, 16, 19, 31, 20,   // 4-23
    22,  47,  17,  45,  21,  44,                                                                  // 24-29
    2,   3,   4,   5,   6,   7,   8,   9,   10,  11,                                              // 30-39
    28,  1,   14,  15,  57,  12,  13,  26,  27,                                                   // 40-48
    43,  43,                                                                                      // 49-50
    39,  40,  41,  51,  52,  53,  58,                                                             // 51-57
    59,  60,  61,  62,  63,  64,  65,  66,  67, 68, 87, 88,                                       // 58-69
    311, 70,  256,                                                                                // 70-72
    338, 327, 329, 339, 335, 337, 333, 331, 336, 328,                                             // 73-82
    69,  309, 55,  74,  78,  284,                                                                 // 83-88
    79,  80,  81,  75,  76,  77,  71,  72,  73, 82, 83,                                           // 89-99
    86,  349,                                                                                     // 100-101
};

int mapSparse(unsigned usage)
{
    // These usages run in step with their codes: 102 gives 100 and 112 gives 110.
    if (usage >= 102 && usage <= 112)
        return int(usage) - 2;
    switch (usage) {
    // Two usages share this code, as 49 and 50 share 43 in the table, so a code can't always be
    // traced back to one usage.
    case 113:
    case 148:
        return 118;
    case 127: return 288;
    case 128: return 304;
    case 129: return 302;
    case 135: return 115;
    case 136: return 112;
    case 137: return 125;
    case 138: return 121;
    case 139: return 123;
    case 144: return 242;
    case 145: return 241;
    case 146: return 120;
    case 147: return 119;
    case 224: return 29;
    case 225: return 42;
    case 226: return 56;
    case 227: return 347;
    case 228: return 285;
    case 229: return 54;
    case 230: return 312;
    case 231: return 348;
    default: return -1;
    }
}
}  // namespace

int KeyboardMapperUSB::mapToPCKeycode(unsigned usage)
{
    // The lower bound matters because usage is unsigned: for 0 to 3 the subtraction would wrap to
    // a huge index. Usage 4 reads index 0 and gives 30, 101 reads the last index, 97, and gives
    // 349, and 102 goes on to mapSparse().
    if (usage >= 4 && usage < 4 + kMainBlock.size())
        return kMainBlock[usage - 4];
    return mapSparse(usage);
}
