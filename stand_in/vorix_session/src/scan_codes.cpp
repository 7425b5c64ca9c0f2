/*
 * Maps scan codes to the character they show or the lock bit they toggle, with 0 for the codes
 * neither lookup knows.
 */
#include "stand_in/vorix_session/src/scan_codes.h"

#include "vorix_client.h"

namespace vorix_standin {

char key_character(uint32_t scan_code) {
    static const char* const kRows[] = {
        "1234567890",   // 0x02..0x0B
        "QWERTYUIOP",   // 0x10..0x19
        "ASDFGHJKL",    // 0x1E..0x26
        "ZXCVBNM",      // 0x2C..0x32
    };
    // Each entry is the code of the first key in the same row of kRows, so both tables must stay
    // in step. Code 0x12 is 0x10 + 2, which gives 'E'.
    static const uint32_t kRowStart[] = {0x02, 0x10, 0x1E, 0x2C};
    for (int row = 0; row < 4; ++row) {
        const char* keys = kRows[row];
        for (uint32_t i = 0; keys[i]; ++i)
            if (scan_code == kRowStart[row] + i) return keys[i];
    }
    switch (scan_code) {
    case 0x39: return ' ';
    case 0x0C: return '-';
    case 0x34: return '.';
    case 0x1C: return '>';
    default: return 0;
    }
}

uint8_t lock_bit_of(uint32_t scan_code) {
    switch (scan_code) {
    case 0x3A: return HALV_VORIX_CLIENT_LOCK_CAPS;
    case 0x45: return HALV_VORIX_CLIENT_LOCK_NUM;
    case 0x46: return HALV_VORIX_CLIENT_LOCK_SCROLL;
    default: return 0;
    }
}

}  // namespace vorix_standin
