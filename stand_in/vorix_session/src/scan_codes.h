// What the simulated host makes of the keys it receives (PC scan code set 1,
// US layout): the character shown on the test pattern and the lock keys.
#pragma once

#include <cstdint>

namespace vorix_standin {

// The character of a key, or 0 for a key that shows nothing.
char key_character(uint32_t scan_code);
// HALV_VORIX_CLIENT_LOCK_* bit a key toggles, or 0.
uint8_t lock_bit_of(uint32_t scan_code);

constexpr uint32_t kScanBackspace = 0x0E;

}  // namespace vorix_standin
