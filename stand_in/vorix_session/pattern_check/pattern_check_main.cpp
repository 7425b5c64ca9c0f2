// vorix_pattern_check: compares a PNG of a client's screen with the stand-in
// host's test pattern.
//
//   vorix_pattern_check --display N --size WxH [--typed TEXT]
//                       [--pointer X,Y [--slack PIXELS]] FILE.png
//
// Prints "MATCH" (and where the pointer cross was found) and exits 0, or
// prints one line per mismatch and exits 1; 2 for a usage error or a file
// that cannot be read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stand_in/vorix_session/pattern_check/pattern_check.h"

namespace {

// Returns the exit code, so main can leave with `return usage()`.
int usage() {
    std::fprintf(stderr,
                 "usage: vorix_pattern_check --display N --size WxH [--typed TEXT] [--pointer X,Y [--slack N]] "
                 "FILE.png\n");
    return 2;
}

// Accepts only a whole number within the limits and leaves `value` alone otherwise. "12a" fails
// because parsing stops at the 'a'. Empty text needs its own test, since strtol then ends on the
// terminator just as it does after a complete number.
bool parse_int(const std::string& text, int low, int high, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

// Splits at the first separator: "1920x1080" gives 1920 and 1080, while "10,20,30" fails because
// "20,30" is no whole number. `first` may already be set when the second half fails.
bool parse_pair(const std::string& text, char separator, int low, int high, int& first, int& second) {
    const size_t at = text.find(separator);
    return at != std::string::npos && parse_int(text.substr(0, at), low, high, first) &&
           parse_int(text.substr(at + 1), low, high, second);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorix_standin;
    PatternExpectation expected;
    std::string file;
    bool display_given = false, size_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option given last without its value matches no branch that needs one and ends as a
        // usage error.
        const bool has_value = i + 1 < argc;
        if (option == "--display" && has_value) {
            if (!parse_int(argv[++i], 0, 63, expected.display)) return usage();
            display_given = true;
        } else if (option == "--size" && has_value) {
            if (!parse_pair(argv[++i], 'x', 1, kMaxPictureSide, expected.width, expected.height)) return usage();
            size_given = true;
        } else if (option == "--typed" && has_value) {
            expected.typed = argv[++i];
        } else if (option == "--pointer" && has_value) {
            int x = 0, y = 0;
            // Negative coordinates are allowed, since a cross centred off the display may still
            // reach into it.
            if (!parse_pair(argv[++i], ',', -kMaxPictureSide, kMaxPictureSide, x, y)) return usage();
            expected.pointer = std::make_pair(x, y);
        } else if (option == "--slack" && has_value) {
            // The limit also bounds the work: slack 16 already means 33 x 33 = 1089 places to try.
            if (!parse_int(argv[++i], 0, 16, expected.pointer_slack)) return usage();
        } else if (option.compare(0, 2, "--") != 0 && file.empty()) {
            // Takes the first plain argument only; a second one is a usage error.
            file = option;
        } else {
            return usage();
        }
    }
    // Display 0 is valid and also the default, so only the flag tells whether it was given.
    if (!display_given || !size_given || file.empty()) return usage();

    Picture picture;
    std::string error;
    if (!read_png(file, picture, error)) {
        std::fprintf(stderr, "vorix_pattern_check: %s\n", error.c_str());
        return 2;
    }
    const PatternVerdict verdict = compare_with_pattern(picture, expected);
    if (!verdict.matches) {
        for (const std::string& line : verdict.mismatches) std::printf("MISMATCH %s\n", line.c_str());
        return 1;
    }
    if (verdict.pointer_found)
        std::printf("MATCH pointer at %d,%d\n", verdict.pointer_found->first, verdict.pointer_found->second);
    else
        std::printf("MATCH\n");
    return 0;
}
