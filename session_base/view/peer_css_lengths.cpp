/*
 * Measures the lengths in a peer's CSS and drops whatever exceeds its bound. bounded_style splits
 * a style into declarations, picks a use from each property name and has bounded_lengths scan the
 * value; that scan converts every number to pixels and compares it with the bound for the use. A
 * negative result means refusal throughout, while zero is a valid answer for a value without
 * lengths. The accepted pixels are summed so that the caller can charge for them.
 */
#include "session_base/view/peer_css_lengths.h"

#include <cmath>

#include "session_base/view/peer_markup_tags.h"

namespace css_lengths
{
namespace
{
using namespace peer_text_bounds;
using markup_tags::is_letter;
using markup_tags::is_name_character;

// The CSS pixels a length stands for; a negative number when the unit
// has no place here.
double length_pixels(double number, QStringView unit, LengthUse use)
{
    const auto is = [&](const char* name) { return unit.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    // Weights take no room, so "700" costs 0 and 1001 is refused. In a font shorthand a bare
    // number is treated the same way, as in "700 12pt", where only the 12pt counts.
    if (use == LengthUse::Weight || (use == LengthUse::FontShorthand && unit.isEmpty()))
        return number <= 1000 ? 0 : -1;
    // One indent step counts as 40 pixels: 25 steps give 1000 and fit the general bound of 1024,
    // 26 give 1040 and do not.
    if (use == LengthUse::Indent)
        return unit.isEmpty() ? number * 40 : -1;
    if (use == LengthUse::Font || use == LengthUse::FontShorthand) {
        if (is("px"))
            return number;
        // A bare font size is taken as points, so 12 becomes 16 pixels.
        if (is("pt") || unit.isEmpty())
            return number * 4 / 3;
        return -1;
    }
    double factor = -1;
    // A bare line height is a multiple of the font size, assumed to be the largest allowed: 2
    // gives 128, exactly the bound, and 2.1 is refused. Elsewhere a bare number is in pixels.
    if (unit.isEmpty())
        factor = use == LengthUse::LineHeight ? kMaxFontPixels : 1;
    else if (is("px"))
        factor = 1;
    else if (is("pt"))
        factor = 4.0 / 3;
    else if (is("pc"))
        factor = 16;
    else if (is("in"))
        factor = 96;
    else if (is("cm"))
        factor = 96 / 2.54;
    else if (is("mm"))
        factor = 96 / 25.4;
    else if (is("em") || is("ex") || is("rem") || is("ch"))
        factor = kMaxFontPixels;
    else if (is("%"))
        factor = (use == LengthUse::LineHeight ? kMaxFontPixels : kMaxLengthPixels) / 100.0;
    // The factor stays -1 for an unknown unit, which makes the whole value refused.
    return factor < 0 ? -1 : number * factor;
}

double length_bound(LengthUse use)
{
    switch (use) {
    case LengthUse::Font:
    case LengthUse::FontShorthand:
        return kMaxFontPixels;
    case LengthUse::LineHeight:
        return kMaxLineHeightPixels;
    case LengthUse::Cell:
        return kMaxCellLengthPixels;
    default:
        return kMaxLengthPixels;
    }
}

LengthUse length_use_of(QStringView property)
{
    if (property.compare(QLatin1String("font-size"), Qt::CaseInsensitive) == 0)
        return LengthUse::Font;
    if (property.compare(QLatin1String("font"), Qt::CaseInsensitive) == 0)
        return LengthUse::FontShorthand;
    if (property.compare(QLatin1String("font-weight"), Qt::CaseInsensitive) == 0)
        return LengthUse::Weight;
    if (property.compare(QLatin1String("line-height"), Qt::CaseInsensitive) == 0)
        return LengthUse::LineHeight;
    // Matches Qt's own properties such as -qt-list-indent, whose numbers count steps and not
    // pixels.
    if (property.startsWith(QLatin1String("-qt-"), Qt::CaseInsensitive) &&
        property.contains(QLatin1String("indent"), Qt::CaseInsensitive))
        return LengthUse::Indent;
    return LengthUse::Any;
}
}  // namespace

double bounded_lengths(QStringView value, LengthUse use)
{
    double pixels = 0;
    qsizetype i = 0;
    const qsizetype n = value.size();
    const auto is_digit = [&](qsizetype at) { return at < n && (value[at].isDigit() || value[at] == '.'); };
    while (i < n) {
        const QChar c = value[i];
        // Words are skipped whole, so that the digits in "#112233" are not taken for lengths.
        if (is_letter(c) || c == '#' || c == '_') {
            while (i < n && (is_name_character(value[i]) || value[i] == '-' || value[i] == '_' || value[i] == '#'))
                ++i;
            continue;
        }
        // A sign starts a number only when a digit or point follows; spaces, commas and lone signs
        // are passed over.
        if (!is_digit(i) && !((c == '+' || c == '-') && is_digit(i + 1))) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (is_digit(j))
            ++j;
        bool ok = false;
        // The sign is dropped, so "-20px" is bounded and charged like 20px.
        const double number = std::fabs(value.mid(i, j - i).toDouble(&ok));
        const qsizetype unit = j;
        while (j < n && (is_letter(value[j]) || value[j] == '%'))
            ++j;
        // Refuses "1.2.3", which is no number, and a digit straight after the unit: "1e9" would
        // otherwise read as 1 with the unit "e".
        if (!ok || is_digit(j))
            return -1;
        const double length = length_pixels(number, value.mid(unit, j - unit), use);
        // Written as a negated range check so that a NaN is refused too. The bound applies to each
        // length, not to their sum.
        if (!(length >= 0 && length <= length_bound(use)))
            return -1;
        pixels += length;
        i = j;
    }
    return pixels;
}

bool is_one_length(QStringView value)
{
    value = value.trimmed();
    qsizetype i = 0;
    const qsizetype n = value.size();
    if (i < n && (value[i] == '+' || value[i] == '-'))
        ++i;
    // At least one digit or point is required, so "px" or a lone sign fails. "3px 4px" fails at
    // the end, because the scan stops at the inner space.
    const qsizetype digits = i;
    while (i < n && (value[i].isDigit() || value[i] == '.'))
        ++i;
    if (i == digits)
        return false;
    while (i < n && (is_letter(value[i]) || value[i] == '%'))
        ++i;
    return i == n;
}

QString bounded_style(QStringView style, double& pixels, bool& preformatted)
{
    QString kept;
    qsizetype from = 0;
    // When the style ends in ";" the last round sees an empty declaration, which has no colon and
    // is skipped; from then passes the size and the loop ends.
    while (from <= style.size()) {
        qsizetype end = style.indexOf(';', from);
        if (end < 0)
            end = style.size();
        const QStringView declaration = style.mid(from, end - from);
        from = end + 1;
        const qsizetype colon = declaration.indexOf(':');
        if (colon < 0)
            continue;
        const QStringView property = declaration.left(colon).trimmed();
        const QStringView value = declaration.mid(colon + 1);
        const double asked = bounded_lengths(value, length_use_of(property));
        // One refused length drops the whole declaration: "width:2000px;color:red" keeps only
        // "color:red". Dropped declarations add no pixels and cannot turn on preformatted text.
        if (asked < 0)
            continue;
        // The prefix test covers pre, pre-wrap and pre-line alike. The flag is only ever set here,
        // so a value of true from the caller survives.
        if (property.compare(QLatin1String("white-space"), Qt::CaseInsensitive) == 0 &&
            value.trimmed().startsWith(QLatin1String("pre"), Qt::CaseInsensitive))
            preformatted = true;
        pixels += asked;
        if (!kept.isEmpty())
            kept += QLatin1Char(';');
        kept += declaration;
    }
    return kept;
}

bool font_size_is_bounded(QStringView value)
{
    const QStringView size = value.trimmed();
    const QStringView digits = size.startsWith('+') || size.startsWith('-') ? size.mid(1) : size;
    // Exactly one digit may follow the optional sign: "7" and "+2" pass, "0", "10" and an empty
    // value do not.
    return digits.size() == 1 && digits[0] >= '1' && digits[0] <= '7';
}
}  // namespace css_lengths
