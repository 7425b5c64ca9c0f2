// Compares a picture of a client's screen with the stand-in host's test
// pattern: what the host draws for a display of the picture's size, with the
// keys typed so far and the host's pointer. What changes from frame to frame
// (the moving box's band, the clock line) is not compared.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stand_in/vorix_session/pattern_check/png_image.h"

namespace vorix_standin {

struct PatternExpectation {
    int display = 0;
    int width = 0;  // the size the picture must have
    int height = 0;
    std::string typed;
    // Where the host's pointer cross must be, in the display's pixels; none
    // when the host shows no pointer on this display.
    std::optional<std::pair<int, int>> pointer;
    // How far the cross may be from `pointer` on each axis.
    int pointer_slack = 0;
};

struct PatternVerdict {
    bool matches = false;
    // Readable mismatches: the size, and per part of the picture the number
    // of pixels that differ and the first few of them.
    std::vector<std::string> mismatches;
    // Where the cross was found.
    std::optional<std::pair<int, int>> pointer_found;
};

PatternVerdict compare_with_pattern(const Picture& picture, const PatternExpectation& expected);

}  // namespace vorix_standin
