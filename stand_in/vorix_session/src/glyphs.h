// A small 5 x 7 pixel font for the text of the test pattern: digits,
// capital letters (lower case is shown in capitals) and a few signs.
#pragma once

#include <cstdint>

namespace vorix_standin {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Seven rows, bit 4 is the leftmost column. Unknown characters show as '?'.
const uint8_t* glyph_rows(char c);

}  // namespace vorix_standin
