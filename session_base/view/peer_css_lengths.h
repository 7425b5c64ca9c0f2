#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace peer_text_bounds
{
// Lengths the rebuilt markup keeps, in CSS pixels, as a page can show
// them: a style declaration or attribute with a length past its bound goes.
// An em counts as kMaxFontPixels, a percentage of a width as a percentage
// of kMaxLengthPixels. A font size is at most kMaxFontPixels (pixels and
// points only: relative sizes grow with nesting), a line height at most
// kMaxLineHeightPixels (or 200 %, 2 em, a factor of 2), table cell padding,
// spacing and borders at most kMaxCellLengthPixels. Every kept length costs
// the budget one character per kLengthPixelsPerCost pixels, so that no page
// of rebuilt markup reaches the height at which Qt's layout stops ending.
constexpr int kMaxLengthPixels = 1024;
constexpr int kMaxFontPixels = 64;
constexpr int kMaxLineHeightPixels = 128;
constexpr int kMaxCellLengthPixels = 64;
constexpr int kLengthPixelsPerCost = 16;
}  // namespace peer_text_bounds

// Lengths in the style declarations and length attributes of a peer's markup.
namespace css_lengths
{
// What a length is for, which decides its units and its bound.
enum class LengthUse : uint8_t { Any, Font, FontShorthand, LineHeight, Cell, Indent, Weight };

// The pixels of all the lengths in `value`, or a negative number when one
// is past its bound or unreadable. Words (names, "#rrggbb" colours) hold no length.
double bounded_lengths(QStringView value, LengthUse use);

// A length attribute holds one length and nothing else ("120", "50%",
// " 3px "); the toolkit reads a leading number out of anything longer, so a
// value with more in it is not kept.
bool is_one_length(QStringView value);

// A style's declarations whose lengths keep their bounds, as written; the
// pixels they ask for go to `pixels`. Whether one asks for preformatted
// text goes to `preformatted`.
QString bounded_style(QStringView style, double& pixels, bool& preformatted);

// A font's size attribute as Qt reads it: 1 to 7, or a step up or down.
bool font_size_is_bounded(QStringView value);
}  // namespace css_lengths
