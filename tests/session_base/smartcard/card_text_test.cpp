// What a token says about itself is shown on one line, bounded, as valid UTF-8.

#include <gtest/gtest.h>

#include <string>

#include "session_base/smartcard/card_text.h"

namespace {

struct TextCase {
    const char* name;
    std::string in;
    std::size_t limit;
    std::string shown;
};

const std::string kReplacement = "\xEF\xBF\xBD";

class DisplaySafeText : public testing::TestWithParam<TextCase> {};

TEST_P(DisplaySafeText, ShowsTheTextOnOneBoundedLine)
{
    EXPECT_EQ(display_safe_text(GetParam().in, GetParam().limit), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplaySafeText,
    testing::Values(
        TextCase{"plain", "CN = Card User", 512, "CN = Card User"},
        TextCase{"umlauts_kept", "CN = J\xC3\xBCrgen", 512, "CN = J\xC3\xBCrgen"},
        TextCase{"line_break_and_escape", "a\nb\x1b[2Jc\x7f", 512, "a" + kReplacement + "b" + kReplacement + "[2Jc" + kReplacement},
        TextCase{"c1_control_and_line_separator", "a\xC2\x85" "b\xE2\x80\xA8", 512, "a" + kReplacement + "b" + kReplacement},
        TextCase{"invalid_utf8", "a\xC3(b\xF0\x9F", 512, "a" + kReplacement + "(b" + kReplacement + kReplacement},
        TextCase{"overlong_and_surrogate", "\xC0\xAF\xED\xA0\x80", 512,
                 kReplacement + kReplacement + kReplacement + kReplacement + kReplacement},
        TextCase{"exactly_the_limit", std::string(10, 'x'), 10, std::string(10, 'x')},
        TextCase{"cut_with_a_mark", std::string(11, 'x'), 10, std::string(7, 'x') + "..."},
        TextCase{"bound_smaller_than_the_mark", "abcdef", 2, ".."},
        TextCase{"cut_between_characters", std::string(6, 'x') + "\xC3\xBC\xC3\xBC", 9, std::string(6, 'x') + "..."},
        // "CN = alice \u202Ecod.exe card" would read "CN = alice drac exe.doc".
        TextCase{"right_to_left_override", "CN = alice \xE2\x80\xAE" "cod.exe card", 512,
                 "CN = alice <U+202E>cod.exe card"},
        TextCase{"every_bidi_control", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA7"
                 "\xE2\x81\xA8\xE2\x81\xA9\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", 512,
                 "<U+202A><U+202B><U+202C><U+202D><U+2066><U+2067><U+2068><U+2069><U+200E><U+200F><U+061C>"},
        TextCase{"zero_width_and_invisible", "a\xE2\x80\x8B" "b\xE2\x80\x8C" "c\xE2\x80\x8D" "d\xE2\x81\xA0" "e\xEF\xBB\xBF" "f\xC2\xAD" "g", 512,
                 "a<U+200B>b<U+200C>c<U+200D>d<U+2060>e<U+FEFF>f<U+00AD>g"},
        TextCase{"visible_scripts_kept", "CN = \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 512,
                 "CN = \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        TextCase{"a_code_is_never_cut", "ab\xE2\x80\xAE", 9, "ab..."}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(DisplaySafeText, TenKilobytesOfControlCharactersStayWithinTheBound)
{
    std::string hostile;
    for (int i = 0; i < 10 * 1024; ++i)
        hostile.push_back(static_cast<char>(i % 0x20));
    const std::string shown = display_safe_text(hostile);
    EXPECT_LE(shown.size(), kCardTextLimit);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    for (char c : shown)
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << "control character left";
}

}  // namespace
