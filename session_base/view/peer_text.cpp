#include "session_base/view/peer_text.h"

#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>
#include <iterator>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "session_base/log/ClientLog.h"

namespace {

using namespace peer_text_bounds;

// How an element takes part in the layout, for the nesting and table rules.
enum class Kind : uint8_t { Inline, Block, Paragraph, Break, Rule, List, ListItem, DefinitionItem, Table, Section, Row, Cell, Caption };

struct ElementInfo
{
    int id;
    Kind kind;
};

// A name of up to ten letters and digits, lower case, in one number: tags
// are looked up without making a string of their name.
constexpr qsizetype kLongestElementName = 10;

quint64 name_key(QStringView name)
{
    quint64 key = 0;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const quint64 code = u >= '0' && u <= '9' ? 27 + (u - '0') : (u | 0x20) - 'a' + 1;
        key = key << 6 | (code & 0x3f);
    }
    return key << 4 | quint64(name.size());
}

constexpr std::pair<const char*, Kind> kElements[] = {
    {"a", Kind::Inline},          {"address", Kind::Block},  {"b", Kind::Inline},       {"big", Kind::Inline},
    {"blockquote", Kind::Block},  {"body", Kind::Block},     {"br", Kind::Break},       {"caption", Kind::Caption},
    {"center", Kind::Block},      {"cite", Kind::Inline},    {"code", Kind::Inline},    {"dd", Kind::DefinitionItem},
    {"del", Kind::Inline},        {"dfn", Kind::Inline},     {"div", Kind::Block},      {"dl", Kind::List},
    {"dt", Kind::DefinitionItem}, {"em", Kind::Inline},      {"font", Kind::Inline},    {"h1", Kind::Block},
    {"h2", Kind::Block},          {"h3", Kind::Block},       {"h4", Kind::Block},       {"h5", Kind::Block},
    {"h6", Kind::Block},          {"hr", Kind::Rule},        {"html", Kind::Block},     {"i", Kind::Inline},
    {"ins", Kind::Inline},        {"kbd", Kind::Inline},     {"li", Kind::ListItem},    {"nobr", Kind::Inline},
    {"ol", Kind::List},           {"p", Kind::Paragraph},    {"pre", Kind::Block},      {"q", Kind::Inline},
    {"s", Kind::Inline},          {"samp", Kind::Inline},    {"small", Kind::Inline},   {"span", Kind::Inline},
    {"strike", Kind::Inline},     {"strong", Kind::Inline},  {"sub", Kind::Inline},     {"sup", Kind::Inline},
    {"table", Kind::Table},       {"tbody", Kind::Section},  {"td", Kind::Cell},        {"tfoot", Kind::Section},
    {"th", Kind::Cell},           {"thead", Kind::Section},  {"tr", Kind::Row},         {"tt", Kind::Inline},
    {"u", Kind::Inline},          {"ul", Kind::List},        {"var", Kind::Inline}};
constexpr int kElementCount = int(std::size(kElements));

// Elements that only format: kept, with their allowed attributes.
const ElementInfo* formatting_element(QStringView name)
{
    static const QHash<quint64, ElementInfo> kKnown = [] {
        QHash<quint64, ElementInfo> known;
        for (int id = 0; id < kElementCount; ++id)
            known.insert(name_key(QString::fromLatin1(kElements[id].first)), ElementInfo{id, kElements[id].second});
        return known;
    }();
    if (name.size() > kLongestElementName)
        return nullptr;
    const auto found = kKnown.constFind(name_key(name));
    return found == kKnown.constEnd() ? nullptr : &found.value();
}

int element_id(const char* name)
{
    return formatting_element(QString::fromLatin1(name))->id;
}

QStringView element_name(int id)
{
    static const std::vector<QString> kNames = [] {
        std::vector<QString> names;
        for (const auto& element : kElements)
            names.push_back(QString::fromLatin1(element.first));
        return names;
    }();
    return kNames[size_t(id)];
}

// Elements whose content is no text to show: dropped with it.
bool dropped_whole(QStringView name)
{
    static const QSet<quint64> kDropped = [] {
        QSet<quint64> dropped;
        for (const char* element : {"head", "style", "script", "title", "object", "embed", "iframe", "svg", "math",
                                    "applet", "template"})
            dropped.insert(name_key(QString::fromLatin1(element)));
        return dropped;
    }();
    return name.size() <= kLongestElementName && kDropped.contains(name_key(name));
}

// Attributes that only format. "src", "background" and the like are absent.
constexpr std::array<const char*, 20> kAttributes = {"align",  "bgcolor", "border", "cellpadding", "cellspacing",
                                                     "color",  "colspan", "dir",    "face",        "height",
                                                     "href",   "name",    "rowspan", "size",       "start",
                                                     "style",  "type",    "valign", "value",       "width"};
constexpr int kBorder = 2;
constexpr int kCellpadding = 3;
constexpr int kCellspacing = 4;
constexpr int kColspan = 6;
constexpr int kHeight = 9;
constexpr int kHref = 10;
constexpr int kRowspan = 12;
constexpr int kSize = 13;
constexpr int kStyle = 15;
constexpr int kWidth = 19;
constexpr qsizetype kLongestName = 11;

int attribute_id(QStringView key)
{
    if (key.size() > kLongestName)
        return -1;
    for (int id = 0; id < int(kAttributes.size()); ++id)
        if (key.compare(QLatin1String(kAttributes[id]), Qt::CaseInsensitive) == 0)
            return id;
    return -1;
}

bool is_letter(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_character(QChar c)
{
    return is_letter(c) || (c >= '0' && c <= '9');
}

constexpr QChar kZeroWidthSpace(0x200B);

bool is_no_break_space(char32_t c)
{
    return c == 0x00A0 || c == 0x2007 || c == 0x202F;
}

// Where a line may break: a run of other clusters longer than
// kMaxUnbrokenRun gets a zero-width space.
bool offers_a_break(char32_t c)
{
    return (QChar::isSpace(c) && !is_no_break_space(c)) || c == kZeroWidthSpace.unicode();
}

// Follows the characters shown, in order: where a zero-width space goes
// (at a grapheme cluster's start only), and which characters go because
// their cluster or the isolates open are past their bounds. Cluster
// boundaries come from Qt's own rules, over the text as shown: the cluster
// shown so far, then a window of the input that is shown as it stands.
// Over the whole of a large input, Qt's finder would first list its script
// runs, one for each character of alternating scripts; over the input past
// a dropped tag or character, it would pair flags and join emoji sequences
// other than the text shown does, and the same text rebuilt again would
// break elsewhere. A window starts in the script of the text shown before
// it: Qt finds clusters of some scripts by their syllables, a run takes its
// script from its first character of one, and a mark keeps the run's.
class ClusterBreaker
{
public:
    enum class Shown { Dropped, Kept, KeptAfterBreak };

    explicit ClusterBreaker(QStringView text) : m_text(text) {}

    // `c` is shown for the input at `at`, which spells it literally or as a reference.
    Shown next(char32_t c, qsizetype at, bool literal)
    {
        const bool starts = startsCluster(c, at, literal);
        const int units = c > 0xFFFF ? 2 : 1;
        if (!starts && m_cluster + units > kMaxClusterLength)
            return dropped();
        if (c >= 0x2066 && c <= 0x2068) {
            if (m_isolates >= kMaxOpenIsolates)
                return dropped();
            ++m_isolates;
        } else if (c == 0x2069) {
            m_isolates = std::max(0, m_isolates - 1);
        } else if (c == '\n' || c == '\r' || c == 0x2029) {
            m_isolates = 0;
        }
        shown(c, at, literal, starts);
        if (offers_a_break(c)) {
            m_run = 0;
            return Shown::Kept;
        }
        if (!starts)
            return Shown::Kept;
        if (m_run >= kMaxUnbrokenRun) {
            m_run = 1;
            return Shown::KeptAfterBreak;
        }
        ++m_run;
        return Shown::Kept;
    }

    // A new paragraph starts: no isolate reaches into it.
    void startParagraph() { m_isolates = 0; }
    // A new line starts: a run ends.
    void startLine() { m_run = 0; }

    bool droppedAny() const { return m_droppedAny; }

private:
    static constexpr qsizetype kWindow = 64 * 1024;
    static constexpr qsizetype kFirstWindow = 64;

    // A character that goes leaves the input's context no longer the one
    // shown: the next character is decided as after a gap.
    Shown dropped()
    {
        m_droppedAny = true;
        m_next = -1;
        return Shown::Dropped;
    }

    // Only what is shown is context for the characters after it.
    void shown(char32_t c, qsizetype at, bool literal, bool starts)
    {
        if (starts) {
            m_cluster = 0;
            // Qt's finder pairs regional indicators after a pictograph
            // otherwise than at the text's start: the character before the
            // cluster goes with it, but for an indicator, after which a
            // cluster starts as at the text's start.
            m_context.resize(0);  // keeps its capacity
            if (m_previous != 0 && !(m_previous >= 0x1F1E6 && m_previous <= 0x1F1FF))
                m_context.append(m_lastShown.units, m_lastShown.size);
            m_clusterStart = m_context.size();
        }
        m_cluster += c > 0xFFFF ? 2 : 1;
        followScript(c);
        m_lastShown = spelling(c, at, literal);
        m_context.append(m_lastShown.units, m_lastShown.size);
        m_previous = c;
        m_next = literal ? at + (c > 0xFFFF ? 2 : 1) : -1;
    }

    // The script run the text shown so far ends in, as Qt's finder tells
    // runs: characters of no script (or inherited) and marks stay in the
    // run, any other character starts its script's run. The text shown
    // starts in a Latin run, as every window does while no character of
    // another script was shown: there Qt would give the characters the
    // script of the first one after them, unknown yet, and a script that
    // finds clusters by syllables makes each character of no script, and
    // each of its marks without a base, a cluster of its own, so a boundary
    // of a Latin run is one of theirs too.
    void followScript(char32_t c)
    {
        const QChar::Script script = QChar::script(c);
        if (script == m_script || script <= QChar::Script_Common || is_mark(c))
            return;
        m_script = script;
        const Spelling letter = spelling(c, 0, false);
        m_scriptContext.resize(0);  // keeps its capacity
        m_scriptContext.append(letter.units, letter.size);
        m_scriptContext.append(QLatin1Char('\n'));
    }

    static bool is_mark(char32_t c)
    {
        const QChar::Category category = QChar::category(c);
        return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
               category == QChar::Mark_Enclosing;
    }

    // Held in place, not in a string: every shown character is spelled.
    struct Spelling
    {
        QChar units[2];
        qsizetype size = 0;
    };

    // The character as the input spells it where it is literal (a line end
    // shown as a space stays a line end to the finder, as it does when the
    // rebuilt text is read again).
    Spelling spelling(char32_t c, qsizetype at, bool literal) const
    {
        Spelling spelling;
        if (literal) {
            spelling.size = c > 0xFFFF ? 2 : 1;
            for (qsizetype i = 0; i < spelling.size; ++i)
                spelling.units[i] = m_text[at + i];
        } else if (c > 0xFFFF) {
            spelling.units[0] = QChar(QChar::highSurrogate(c));
            spelling.units[1] = QChar(QChar::lowSurrogate(c));
            spelling.size = 2;
        } else {
            // As QString::fromUcs4 spells it: a lone surrogate is no character.
            spelling.units[0] = QChar::isSurrogate(c) ? QChar(QChar::ReplacementCharacter) : QChar(char16_t(c));
            spelling.size = 1;
        }
        return spelling;
    }

    QString spelled(char32_t c, qsizetype at, bool literal) const
    {
        const Spelling units = spelling(c, at, literal);
        return QString(units.units, units.size);
    }

    bool startsCluster(char32_t c, qsizetype at, bool literal)
    {
        // A window holds the input as shown only while the input goes on
        // as it stands.
        if (!literal || at != m_next)
            m_finder.reset();
        if (c < 0x300 && m_previous < 0x300 && !(m_previous == '\r' && c == '\n'))
            return true;
        // A mark joins any cluster but a control's, and a full one holds no
        // control: the marks past a full cluster go without a look-up each.
        if (m_cluster + (c > 0xFFFF ? 2 : 1) > kMaxClusterLength && is_combining_mark(c))
            return false;
        if (!m_finder)
            return startsClusterAfterGap(c, at, literal);
        if (at >= m_windowEnd)
            openWindow(at);
        m_finder->setPosition(at - m_windowStart);
        return m_finder->isAtBoundary();
    }

    static bool is_combining_mark(char32_t c)
    {
        const QChar::Category category = QChar::category(c);
        return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
    }

    // Past a gap (a tag, a reference or a character that went): the cluster
    // shown so far decides, and a window opens for the input that goes on
    // as it stands after this character.
    bool startsClusterAfterGap(char32_t c, qsizetype at, bool literal)
    {
        const bool starts = startsAfter(c, at, literal);
        if (literal) {
            m_windowLength = 0;
            m_windowEnd = at;  // opened when the next character needs it
            m_finder.emplace();
        }
        return starts;
    }

    bool startsAfter(char32_t c, qsizetype at, bool literal) const
    {
        if (m_context.size() == m_clusterStart)
            return true;
        const QString shown = m_scriptContext + m_context + spelled(c, at, literal);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, shown);
        finder.setPosition(m_scriptContext.size() + m_context.size());
        return finder.isAtBoundary();
    }

    // The cluster shown so far (it starts at a boundary, and holds every
    // regional indicator and emoji a rule looks back to) with the character
    // before it, then the input from `at`. After a gap the window is short
    // and doubles each time the input goes on past it, so that the windows
    // cost no more than the input they cover and the gaps, however many.
    void openWindow(qsizetype at)
    {
        m_windowLength = std::clamp(2 * m_windowLength, kFirstWindow, kWindow);
        qsizetype end = std::min(m_text.size(), at + m_windowLength);
        if (end < m_text.size() && m_text[end].isLowSurrogate())
            ++end;
        m_windowStart = at - m_scriptContext.size() - m_context.size();
        m_windowEnd = end;
        m_finder.emplace(QTextBoundaryFinder::Grapheme,
                         m_scriptContext + m_context + m_text.mid(at, end - at).toString());
    }

    QStringView m_text;
    std::optional<QTextBoundaryFinder> m_finder;
    qsizetype m_windowStart = 0;  // where the window would start in the input
    qsizetype m_windowEnd = 0;
    qsizetype m_windowLength = 0;
    char32_t m_previous = 0;
    qsizetype m_next = -1;  // where the input spells the character after the last one shown
    QString m_context;            // the character shown before the cluster, and the cluster so far
    qsizetype m_clusterStart = 0;  // where the cluster starts in m_context
    Spelling m_lastShown;
    // A character of the script the text shown ends in, then a line end,
    // after which clusters start as at a text's start.
    QString m_scriptContext = QStringLiteral("a\n");
    QChar::Script m_script = QChar::Script_Latin;
    int m_cluster = 0;   // UTF-16 units of the cluster so far
    int m_run = 0;       // clusters since the last break opportunity
    int m_isolates = 0;  // isolates open in this paragraph
    bool m_droppedAny = false;
};

// The character a reference ("&amp;", "&#769;") stands for, as far as
// clusters, breaks and runs go: named references other than a few spaces
// and the escapes this rebuild writes count as a letter. An escape is its sign, as
// the character it escapes was, so that rebuilding again finds the same
// script runs.
char32_t referenced_character(QStringView reference)
{
    const QStringView inner = reference.mid(1, reference.size() - 2);
    if (inner.startsWith('#')) {
        const bool hex = inner.size() > 1 && (inner[1] == 'x' || inner[1] == 'X');
        bool ok = false;
        const uint code = inner.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        return ok && code <= 0x10FFFF ? char32_t(code) : char32_t(0xFFFD);
    }
    if (inner == QLatin1String("nbsp"))
        return 0x00A0;
    for (const auto& [escape, sign] : {std::pair{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}})
        if (inner == QLatin1String(escape))
            return char32_t(sign);
    if (inner == QLatin1String("ensp") || inner == QLatin1String("emsp") || inner == QLatin1String("thinsp"))
        return 0x2002;
    return 'a';
}

// Length bounds of style properties and attributes.
enum class LengthUse : uint8_t { Any, Font, FontShorthand, LineHeight, Cell, Indent, Weight };

// The CSS pixels a length stands for; a negative number when the unit
// has no place here.
double length_pixels(double number, QStringView unit, LengthUse use)
{
    const auto is = [&](const char* name) { return unit.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (use == LengthUse::Weight || (use == LengthUse::FontShorthand && unit.isEmpty()))
        return number <= 1000 ? 0 : -1;
    if (use == LengthUse::Indent)
        return unit.isEmpty() ? number * 40 : -1;
    if (use == LengthUse::Font || use == LengthUse::FontShorthand) {
        if (is("px"))
            return number;
        if (is("pt") || unit.isEmpty())
            return number * 4 / 3;
        return -1;
    }
    double factor = -1;
    if (unit.isEmpty())
        factor = use == LengthUse::LineHeight ? kMaxFontPixels : use == LengthUse::Indent ? 40 : 1;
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

// The pixels of all the lengths in `value`, or a negative number when one
// is past its bound or unreadable. Words (names, "#rrggbb" colours) hold no length.
double bounded_lengths(QStringView value, LengthUse use)
{
    double pixels = 0;
    qsizetype i = 0;
    const qsizetype n = value.size();
    const auto is_digit = [&](qsizetype at) { return at < n && (value[at].isDigit() || value[at] == '.'); };
    while (i < n) {
        const QChar c = value[i];
        if (is_letter(c) || c == '#' || c == '_') {
            while (i < n && (is_name_character(value[i]) || value[i] == '-' || value[i] == '_' || value[i] == '#'))
                ++i;
            continue;
        }
        if (!is_digit(i) && !((c == '+' || c == '-') && is_digit(i + 1))) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (is_digit(j))
            ++j;
        bool ok = false;
        const double number = std::fabs(value.mid(i, j - i).toDouble(&ok));
        const qsizetype unit = j;
        while (j < n && (is_letter(value[j]) || value[j] == '%'))
            ++j;
        if (!ok || is_digit(j))
            return -1;
        const double length = length_pixels(number, value.mid(unit, j - unit), use);
        if (!(length >= 0 && length <= length_bound(use)))
            return -1;
        pixels += length;
        i = j;
    }
    return pixels;
}

// A length attribute holds one length and nothing else ("120", "50%",
// " 3px "); the toolkit reads a leading number out of anything longer, so a
// value with more in it is not kept.
bool is_one_length(QStringView value)
{
    value = value.trimmed();
    qsizetype i = 0;
    const qsizetype n = value.size();
    if (i < n && (value[i] == '+' || value[i] == '-'))
        ++i;
    const qsizetype digits = i;
    while (i < n && (value[i].isDigit() || value[i] == '.'))
        ++i;
    if (i == digits)
        return false;
    while (i < n && (is_letter(value[i]) || value[i] == '%'))
        ++i;
    return i == n;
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
    if (property.startsWith(QLatin1String("-qt-"), Qt::CaseInsensitive) &&
        property.contains(QLatin1String("indent"), Qt::CaseInsensitive))
        return LengthUse::Indent;
    return LengthUse::Any;
}

// A style's declarations whose lengths keep their bounds, as written; the
// pixels they ask for go to `pixels`. Whether one asks for preformatted
// text goes to `preformatted`.
QString bounded_style(QStringView style, double& pixels, bool& preformatted)
{
    QString kept;
    qsizetype from = 0;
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
        if (asked < 0)
            continue;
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

// A font's size attribute as Qt reads it: 1 to 7, or a step up or down.
bool font_size_is_bounded(QStringView value)
{
    const QStringView size = value.trimmed();
    const QStringView digits = size.startsWith('+') || size.startsWith('-') ? size.mid(1) : size;
    return digits.size() == 1 && digits[0] >= '1' && digits[0] <= '7';
}

// The length of a character reference ("&amp;", "&#60;", "&#x3c;") at i, else 0.
int reference_length(QStringView text, qsizetype i)
{
    qsizetype j = i + 1;
    if (j < text.size() && text[j] == '#') {
        ++j;
        const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
        if (hex)
            ++j;
        const qsizetype digits = j;
        while (j < text.size() && (hex ? text[j].isLetterOrNumber() : text[j].isDigit()) && j - digits < 8)
            ++j;
        if (j == digits)
            return 0;
    } else {
        const qsizetype letters = j;
        while (j < text.size() && is_name_character(text[j]) && j - letters < 32)
            ++j;
        if (j == letters)
            return 0;
    }
    return j < text.size() && text[j] == ';' ? int(j + 1 - i) : 0;
}

// Text with '<', '>' and '"' escaped, and every '&' that starts no
// reference: the rebuilt markup holds no element it did not write itself.
QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '<')
            out += QLatin1String("&lt;");
        else if (c == '>')
            out += QLatin1String("&gt;");
        else if (c == '"')
            out += QLatin1String("&quot;");
        else if (c == '&' && reference_length(text, i) == 0)
            out += QLatin1String("&amp;");
        else
            out += c;
    }
    return out;
}

// A style property naming a resource, or hiding what it names behind a
// reference or an escape, takes the whole attribute with it; so does one
// that escaping would change, which a second rebuild would then refuse.
bool style_is_inert(QStringView style)
{
    for (const char* word : {"url", "image", "@", "\\", "&", "/*", "src", "import", "\"", "<", ">"})
        if (style.contains(QLatin1String(word), Qt::CaseInsensitive))
            return false;
    return true;
}

bool link_is_inert(QStringView href)
{
    const QStringView link = href.trimmed();
    return link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           link.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

struct Tag
{
    bool closing = false;
    QStringView name;
    // The last value of each formatting attribute, in the order the tag gave them.
    struct Value
    {
        QStringView text;
        int order = -1;
    };
    std::array<Value, kAttributes.size()> attributes;
    qsizetype end = 0;  // just past the '>'
};

// Reads tags. A tag that never ends is read to the end of the text; the
// '<' is then shown and reading goes on after it, where a later '<' may
// start a tag. Two readings that reach the same place in the same state go
// on alike, so each place and state is read once: a reading that comes to
// one an earlier reading left knows it fails there too.
class TagReader
{
public:
    TagReader(QStringView text, qint64& steps)
        : m_text(text), m_steps(steps), m_lastDouble(text.lastIndexOf(QLatin1Char('"'))),
          m_lastSingle(text.lastIndexOf(QLatin1Char('\'')))
    {
    }

    // Reads the tag at text[i] == '<'; false when no tag starts there.
    bool read(qsizetype i, Tag& tag)
    {
        const qsizetype n = m_text.size();
        qsizetype j = i + 1;
        if (j < n && m_text[j] == '/') {
            tag.closing = true;
            ++j;
        }
        const qsizetype name = j;
        while (j < n && is_name_character(m_text[j]))
            ++j;
        m_steps += j - i;
        if (j == name || !is_letter(m_text[name]))
            return false;
        tag.name = m_text.mid(name, j - name);
        int order = 0;
        while (true) {
            while (j < n && (m_text[j].isSpace() || m_text[j] == '/')) {
                if (!visit(j, kBetween))
                    return false;
                ++j;
            }
            if (j >= n || !visit(j, kBetween))
                return false;
            if (m_text[j] == '>') {
                tag.end = j + 1;
                return true;
            }
            const qsizetype key = j;
            while (j < n && !m_text[j].isSpace() && m_text[j] != '=' && m_text[j] != '>' && m_text[j] != '/') {
                if (!visit(j, kKey))
                    return false;
                ++j;
            }
            const int attribute = attribute_id(m_text.mid(key, j - key));
            while (j < n && m_text[j].isSpace()) {
                if (!visit(j, kAfterKey))
                    return false;
                ++j;
            }
            QStringView value;
            if (j < n && m_text[j] == '=') {
                if (!visit(j, kAfterKey))
                    return false;
                ++j;
                while (j < n && m_text[j].isSpace()) {
                    if (!visit(j, kAfterEquals))
                        return false;
                    ++j;
                }
                if (j < n && (m_text[j] == '"' || m_text[j] == '\'')) {
                    if (!visit(j, kAfterEquals))
                        return false;
                    const QChar quote = m_text[j];
                    if (j >= (quote == '"' ? m_lastDouble : m_lastSingle))
                        return false;
                    const qsizetype close = m_text.indexOf(quote, j + 1);
                    m_steps += close - j;
                    value = m_text.mid(j + 1, close - j - 1);
                    j = close + 1;
                } else {
                    const qsizetype start = j;
                    while (j < n && !m_text[j].isSpace() && m_text[j] != '>') {
                        if (!visit(j, kUnquoted))
                            return false;
                        ++j;
                    }
                    value = m_text.mid(start, j - start);
                }
            }
            if (attribute >= 0)
                tag.attributes[size_t(attribute)] = {value, order++};
        }
    }

private:
    enum State : uint8_t { kBetween = 1, kKey = 2, kAfterKey = 4, kAfterEquals = 8, kUnquoted = 16 };

    // Notes that a reading is at i in `state`; false when one was before.
    bool visit(qsizetype i, State state)
    {
        ++m_steps;
        if (m_visited.empty())
            m_visited.resize(size_t(m_text.size()));
        uint8_t& seen = m_visited[size_t(i)];
        if (seen & state)
            return false;
        seen |= state;
        return true;
    }

    QStringView m_text;
    qint64& m_steps;
    qsizetype m_lastDouble;
    qsizetype m_lastSingle;
    std::vector<uint8_t> m_visited;
};

// The columns of one open table, as Qt places its cells: a cell goes to
// the first column of its row that no cell of an earlier row still spans.
struct TableColumns
{
    struct Span
    {
        int row = 0;
        int column = 0;
        int columns = 1;
        int rows = 1;
    };
    int row = -1;
    int column = 0;
    int width = 0;
    std::array<Span, kMaxTableColumns> spans{};

    void startRow()
    {
        ++row;
        column = 0;
    }
    // The column the next cell goes to; kMaxTableColumns or more when none is left.
    int nextColumn(qint64& steps) const
    {
        int at = column;
        while (at < width) {
            ++steps;
            const Span& span = spans[size_t(at)];
            if (span.row + span.rows <= row)
                break;
            at += span.columns;
        }
        return at;
    }
    void place(int at, int columns, int rows)
    {
        for (int c = at; c < at + columns; ++c)
            spans[size_t(c)] = Span{row, at, columns, rows};
        width = std::max(width, at + columns);
        column = at + columns;
    }
};

// A span attribute as Qt reads it: a number of at least one; 0 when Qt
// would ignore it.
qlonglong span_value(QStringView value)
{
    bool ok = false;
    const qlonglong number = value.trimmed().toLongLong(&ok);
    return ok && number >= 1 ? number : 0;
}

// Where the layout starts a run of its own: Qt itemizes text into runs of
// one script and one bidirectional level, a tab or a direction control
// alone, and shapes each run apart, at the cost of several characters. The
// first run is the text's own; Common and inherited characters (spaces,
// punctuation, marks) join the run they are in, numbers make one after
// right-to-left text.
class RunBoundaries
{
public:
    // Whether `c`, shown next, starts a run after the first.
    bool startsRun(char32_t c)
    {
        const bool alone = c == '\t' || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        bool starts = m_afterAlone || (alone && m_any);
        m_afterAlone = alone;
        m_any = true;
        if (alone)
            return starts;
        const QChar::Script script = QChar::script(c);
        if (script != QChar::Script_Common && script != QChar::Script_Inherited && script != QChar::Script_Unknown) {
            starts = starts || (m_script != QChar::Script_Unknown && script != m_script);
            m_script = script;
        }
        const Direction direction = directionOf(c);
        if (direction != Direction::Neutral) {
            starts = starts || (m_direction != Direction::Neutral && direction != m_direction);
            m_direction = direction;
        }
        return starts;
    }

private:
    enum class Direction : uint8_t { Neutral, Left, Right, Number };

    Direction directionOf(char32_t c)
    {
        switch (QChar::direction(c)) {
        case QChar::DirL:
            m_rightToLeft = false;
            return Direction::Left;
        case QChar::DirR:
        case QChar::DirAL:
            m_rightToLeft = true;
            return Direction::Right;
        case QChar::DirAN:
            return Direction::Number;
        case QChar::DirEN:
            return m_rightToLeft ? Direction::Number : Direction::Left;
        default:
            return Direction::Neutral;
        }
    }

    QChar::Script m_script = QChar::Script_Unknown;
    Direction m_direction = Direction::Neutral;
    bool m_rightToLeft = false;
    bool m_afterAlone = false;
    bool m_any = false;
};

// Where plain text shown ends: within kMaxPlainText characters, each run
// after the first counting kRunCost more, never inside a surrogate pair.
qsizetype plain_text_end(QStringView text)
{
    RunBoundaries runs;
    qsizetype spent = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const qsizetype cost = (pair ? 2 : 1) + (runs.startsRun(c) ? kRunCost : 0);
        if (spent + cost > kMaxPlainText)
            break;
        spent += cost;
        i += pair ? 2 : 1;
    }
    return i;
}

class MarkupRebuilder
{
public:
    MarkupRebuilder(const QString& text, qsizetype budget, int maxNesting)
        : m_text(text), m_budget(budget), m_maxNesting(maxNesting), m_tags(m_text, m_result.steps),
          m_ghosts(size_t(kElementCount), 0)
    {
        m_result.markup.reserve(std::min(m_text.size(), budget) + 64);
    }

    RebuiltMarkup run()
    {
        qsizetype i = 0;
        while (i < m_text.size() && !m_stopped)
            i = readFrom(i);
        while (!m_stack.empty())
            closeTop();
        m_result.cost = m_spent;
        return std::move(m_result);
    }

private:
    struct Open
    {
        int id;
        Kind kind;
        QStringView name;
        qsizetype weight;     // what each character inside costs
        qsizetype closeCost;  // reserved for the end tag
        bool preformatted;    // its line ends start lines
    };

    QString& out() { return m_result.markup; }

    qsizetype weight() const { return m_stack.empty() ? 1 : m_stack.back().weight; }

    // Whether `cost` more, and `reserve` more for end tags, still fit; if
    // not, the markup ends before the input's position `at`.
    bool fits(qsizetype cost, qsizetype reserve, qsizetype at)
    {
        if (m_spent + cost + m_reserved + reserve <= m_budget)
            return true;
        m_stopped = true;
        m_result.cutAt = at;
        return false;
    }

    qsizetype readFrom(qsizetype i)
    {
        const QChar c = m_text[i];
        if (c != '<')
            return readText(i);
        if (i + 1 < m_text.size() && (m_text[i + 1] == '!' || m_text[i + 1] == '?'))
            return pastDeclaration(i);
        Tag tag;
        if (!m_tags.read(i, tag)) {
            emitTextUnit(QLatin1String("&lt;"), '<', true, i);
            return i + 1;
        }
        if (dropped_whole(tag.name))
            return tag.closing ? tag.end : pastEndTag(tag.end, tag.name);
        const ElementInfo* element = formatting_element(tag.name);
        if (element == nullptr)
            return tag.end;
        if (tag.closing)
            close(element->id);
        else
            open(*element, tag, i);
        return tag.end;
    }

    qsizetype readText(qsizetype i)
    {
        const qsizetype n = m_text.size();
        while (i < n && m_text[i] != '<' && !m_stopped) {
            ++m_result.steps;
            const QChar c = m_text[i];
            if (c == '&') {
                const int reference = reference_length(m_text, i);
                if (reference > 0) {
                    m_result.steps += reference;
                    const QStringView spelled = QStringView(m_text).mid(i, reference);
                    if (emitTextUnit(spelled, referenced_character(spelled), false, i))
                        i += reference;
                    continue;
                }
                if (emitTextUnit(QLatin1String("&amp;"), '&', true, i))
                    ++i;
            } else if (c == '>') {
                if (emitTextUnit(QLatin1String("&gt;"), '>', true, i))
                    ++i;
            } else if (c == '"') {
                if (emitTextUnit(QLatin1String("&quot;"), '"', true, i))
                    ++i;
            } else if (c == '\n' && m_preformatted > 0) {
                // Every line of preformatted text is a paragraph of its own,
                // and inside a list item each one is numbered again by
                // looking through all the list's paragraphs: there a line
                // break goes in its place. Either costs what a <br> does.
                // A line break (U+2028) keeps its paragraph's isolates.
                if (emitTextUnit(m_listItems > 0 ? QStringView(u"<br>") : QStringView(u"\n"),
                                 m_listItems > 0 ? char32_t(0x2028) : char32_t('\n'), true, i,
                                 kElementCost + (m_listItems > 0 ? 0 : 3)))
                    ++i;
            } else if (c == '\n' || c == '\r') {
                // Outside preformatted text a line end is a space, in the
                // paragraph it is in.
                if (emitTextUnit(QStringView(&m_text.constData()[i], 1), ' ', true, i))
                    ++i;
            } else if (c.isHighSurrogate() && i + 1 < n && m_text[i + 1].isLowSurrogate()) {
                if (emitTextUnit(QStringView(m_text).mid(i, 2), QChar::surrogateToUcs4(c, m_text[i + 1]), true, i))
                    i += 2;
            } else if (emitTextUnit(QStringView(&m_text.constData()[i], 1), c.unicode(), true, i)) {
                ++i;
            }
        }
        return i;
    }

    // One shown character, as written out; false when it did not fit. A
    // character its cluster or the isolates' bound leaves out counts as read.
    template <class Unit>
    bool emitTextUnit(const Unit& unit, char32_t shown, bool literal, qsizetype at, qsizetype extra = 0)
    {
        const ClusterBreaker::Shown verdict = m_breaker.next(shown, at, literal);
        if (verdict == ClusterBreaker::Shown::Dropped) {
            m_result.simplified = true;
            return true;
        }
        const bool spaced = verdict == ClusterBreaker::Shown::KeptAfterBreak;
        // The zero-width space added is a character of the markup, read as
        // one when it is rebuilt again: after a tab or a direction control
        // it starts the run there, and the character after it may start
        // one more. Counted alike both times, the markup is cut alike.
        qsizetype run = spaced && m_runs.startsRun(kZeroWidthSpace.unicode()) ? kRunCost : 0;
        // Outside preformatted text a tab is a space to the layout.
        run += m_runs.startsRun(shown == '\t' && m_preformatted == 0 ? ' ' : shown) ? kRunCost : 0;
        const qsizetype cost = (qsizetype(unit.size()) + extra + (spaced ? 1 : 0) + run) * weight();
        if (!fits(cost, 0, at))
            return false;
        if (spaced)
            out() += kZeroWidthSpace;
        out() += unit;
        m_spent += cost;
        return true;
    }

    // Position just past the end tag of `name` from i on, or the end of the text.
    qsizetype pastEndTag(qsizetype i, QStringView name)
    {
        const qsizetype at = m_text.indexOf(QLatin1String("</") + name.toString(), i, Qt::CaseInsensitive);
        const qsizetype close = at < 0 ? -1 : m_text.indexOf('>', at);
        const qsizetype end = close < 0 ? m_text.size() : close + 1;
        m_result.steps += end - i;
        return end;
    }

    // Position just past the markup declaration, comment or instruction at i.
    qsizetype pastDeclaration(qsizetype i)
    {
        const bool comment = QStringView(m_text).mid(i, 4) == QLatin1String("<!--");
        const qsizetype close = comment ? m_text.indexOf(QLatin1String("-->"), i + 4) : m_text.indexOf('>', i);
        const qsizetype end = close < 0 ? m_text.size() : close + (comment ? 3 : 1);
        m_result.steps += end - i;
        return end;
    }

    // The innermost open element of one of `kinds`, as an index into the
    // stack; -1 when none is open.
    qsizetype innermost(std::initializer_list<Kind> kinds)
    {
        for (qsizetype at = qsizetype(m_stack.size()) - 1; at >= 0; --at) {
            ++m_result.steps;
            if (std::find(kinds.begin(), kinds.end(), m_stack[size_t(at)].kind) != kinds.end())
                return at;
        }
        return -1;
    }

    // Closes the open element at `at` and everything inside it.
    void closeDownTo(qsizetype at)
    {
        while (qsizetype(m_stack.size()) > at)
            closeTop();
    }

    void closeTop()
    {
        ++m_result.steps;
        const Open& top = m_stack.back();
        out() += QLatin1String("</");
        out() += top.name;
        out() += QLatin1Char('>');
        m_spent += top.closeCost;
        m_reserved -= top.closeCost;
        if (top.kind == Kind::Table)
            m_tables.pop_back();
        if (top.kind != Kind::Inline) {
            m_breaker.startParagraph();
            m_breaker.startLine();
        }
        m_preformatted -= top.preformatted ? 1 : 0;
        m_listItems -= top.kind == Kind::ListItem || top.kind == Kind::DefinitionItem ? 1 : 0;
        m_stack.pop_back();
    }

    void close(int id)
    {
        if (m_ghosts[size_t(id)] > 0) {
            --m_ghosts[size_t(id)];
            return;
        }
        for (qsizetype at = qsizetype(m_stack.size()) - 1; at >= 0; --at) {
            ++m_result.steps;
            if (m_stack[size_t(at)].id == id) {
                closeDownTo(at);
                return;
            }
        }
    }

    bool inGhostTable() const { return m_ghosts[size_t(m_table)] > 0; }
    bool inGhostList() const
    {
        return m_ghosts[size_t(m_unordered)] > 0 || m_ghosts[size_t(m_ordered)] > 0 ||
               m_ghosts[size_t(m_definitions)] > 0;
    }

    // Table parts whose table went, and list items whose list went, go too.
    bool ghosted(Kind kind) const
    {
        switch (kind) {
        case Kind::Section:
        case Kind::Caption:
        case Kind::Row:
        case Kind::Cell:
            return inGhostTable();
        case Kind::ListItem:
        case Kind::DefinitionItem:
            return inGhostList();
        default:
            return false;
        }
    }

    // Closes the innermost open element of `kind`, with what is inside it,
    // unless an element of `scope` that is not of `kind` is nearer.
    void closeOpenOfItsKind(Kind kind, std::initializer_list<Kind> scope)
    {
        const qsizetype at = innermost(scope);
        if (at >= 0 && m_stack[size_t(at)].kind == kind)
            closeDownTo(at);
    }

    // The rules by which an open tag ends open elements, as HTML has them
    // for the tags brokers leave open: a list item ends the item before it,
    // a row or cell the row or cell before it, a block the paragraph it is in.
    void closeImplicitly(Kind kind)
    {
        switch (kind) {
        case Kind::ListItem:
            closeOpenOfItsKind(Kind::ListItem, {Kind::ListItem, Kind::List, Kind::Table, Kind::Cell});
            break;
        case Kind::DefinitionItem:
            closeOpenOfItsKind(Kind::DefinitionItem, {Kind::DefinitionItem, Kind::List, Kind::Table, Kind::Cell});
            break;
        case Kind::Row:
            closeOpenOfItsKind(Kind::Row, {Kind::Row, Kind::Section, Kind::Table});
            break;
        case Kind::Cell:
            closeOpenOfItsKind(Kind::Cell, {Kind::Cell, Kind::Row, Kind::Section, Kind::Table});
            break;
        case Kind::Section:
            closeOpenOfItsKind(Kind::Section, {Kind::Section, Kind::Table});
            break;
        case Kind::Inline:
        case Kind::Break:
        case Kind::Caption:
            break;
        default: {
            // A block inside a paragraph ends the paragraph.
            for (qsizetype at = qsizetype(m_stack.size()) - 1; at >= 0; --at) {
                ++m_result.steps;
                if (m_stack[size_t(at)].kind == Kind::Paragraph) {
                    closeDownTo(at);
                    break;
                }
                if (m_stack[size_t(at)].kind != Kind::Inline)
                    break;
            }
        }
        }
    }

    // Whether the element may open here: table parts only inside their
    // table, a table not between a table and its cells.
    bool placeable(Kind kind) const
    {
        const Kind parent = m_stack.empty() ? Kind::Block : m_stack.back().kind;
        switch (kind) {
        case Kind::Section:
        case Kind::Caption:
            return parent == Kind::Table;
        case Kind::Row:
            return parent == Kind::Table || parent == Kind::Section;
        case Kind::Cell:
            return parent == Kind::Row;
        case Kind::Table:
            return parent != Kind::Table && parent != Kind::Section && parent != Kind::Row;
        default:
            return true;
        }
    }

    int listsOpen()
    {
        m_result.steps += qint64(m_stack.size());
        int lists = 0;
        for (const Open& open : m_stack)
            lists += open.kind == Kind::List ? 1 : 0;
        return lists;
    }

    void drop(int id)
    {
        ++m_ghosts[size_t(id)];
        m_result.simplified = true;
    }

    // The attributes kept, each length within its bound; the pixels they
    // ask for go to `pixels`.
    QString rebuiltAttributes(QStringView name, const Tag& tag, int columns, int rows, double& pixels,
                              bool& preformatted)
    {
        std::array<std::pair<int, int>, kAttributes.size()> order{};
        int count = 0;
        for (int id = 0; id < int(kAttributes.size()); ++id)
            if (tag.attributes[size_t(id)].order >= 0)
                order[size_t(count++)] = {tag.attributes[size_t(id)].order, id};
        std::sort(order.begin(), order.begin() + count);
        QString out;
        for (int k = 0; k < count; ++k) {
            const int id = order[size_t(k)].second;
            const QStringView value = tag.attributes[size_t(id)].text;
            m_result.steps += value.size() * 12;
            QString shown;
            if (id == kColspan || id == kRowspan) {
                const int span = id == kColspan ? columns : rows;
                if (span <= 0)
                    continue;
                shown = QString::number(span);
            } else if (id == kStyle) {
                if (!style_is_inert(value))
                    continue;
                shown = bounded_style(value, pixels, preformatted);
                m_result.simplified = m_result.simplified || shown != value;
                if (shown.isEmpty())
                    continue;
            } else if (id == kWidth || id == kHeight || id == kBorder || id == kCellpadding || id == kCellspacing) {
                const double asked = !is_one_length(value) ? -1
                                     : bounded_lengths(value, id == kWidth || id == kHeight ? LengthUse::Any
                                                                                            : LengthUse::Cell);
                if (asked < 0) {
                    m_result.simplified = true;
                    continue;
                }
                pixels += asked;
                shown = escaped(value);
            } else if (id == kSize) {
                if (!font_size_is_bounded(value)) {
                    m_result.simplified = true;
                    continue;
                }
                shown = escaped(value);
            } else if (id == kHref) {
                if (name != QLatin1String("a") || !link_is_inert(value))
                    continue;
                shown = escaped(value);
            } else {
                shown = escaped(value);
            }
            out += QLatin1Char(' ') + QLatin1String(kAttributes[size_t(id)]) + QLatin1String("=\"") + shown +
                   QLatin1Char('"');
        }
        return out;
    }

    void open(const ElementInfo& element, const Tag& tag, qsizetype at)
    {
        const QStringView name = element_name(element.id);
        if (ghosted(element.kind)) {
            drop(element.id);
            return;
        }
        closeImplicitly(element.kind);
        if (!placeable(element.kind)) {
            drop(element.id);
            return;
        }
        const bool empty = element.kind == Kind::Break || element.kind == Kind::Rule;
        if (!empty && (m_stack.size() >= size_t(m_maxNesting) ||
                       (element.kind == Kind::Table && m_tables.size() >= size_t(kMaxTableNesting)))) {
            drop(element.id);
            return;
        }
        const qsizetype weight = this->weight() * (element.kind == Kind::Table ? 3 : 1);
        qsizetype extra = 0;
        int columns = 0;
        int rows = 0;
        int column = 0;
        if (element.kind == Kind::Cell) {
            const TableColumns& table = m_tables.back();
            column = table.nextColumn(m_result.steps);
            if (column >= kMaxTableColumns) {
                drop(element.id);
                return;
            }
            const Tag::Value& colspan = tag.attributes[kColspan];
            const Tag::Value& rowspan = tag.attributes[kRowspan];
            const qlonglong wantedColumns = colspan.order >= 0 ? span_value(colspan.text) : 0;
            const qlonglong wantedRows = rowspan.order >= 0 ? span_value(rowspan.text) : 0;
            columns = int(std::min<qlonglong>(wantedColumns, kMaxTableColumns - column));
            rows = int(std::min<qlonglong>(wantedRows, kMaxRowSpan));
            if (wantedColumns > columns || wantedRows > rows)
                m_result.simplified = true;
        }
        extra = kElementCost * weight;
        if (element.kind == Kind::Row || element.kind == Kind::Cell)
            extra += kTableCellCost * weight;
        if (element.kind == Kind::ListItem || element.kind == Kind::DefinitionItem)
            extra += kListItemCost * std::max(1, listsOpen()) * weight;
        double pixels = 0;
        bool preformatted = name == QLatin1String("pre");
        QString written = QLatin1String("<");
        written += name;
        written += rebuiltAttributes(name, tag, columns, rows, pixels, preformatted);
        written += QLatin1Char('>');
        extra += qsizetype(std::ceil(pixels / kLengthPixelsPerCost)) * weight;
        const qsizetype closeCost = empty ? 0 : (name.size() + 3) * weight;
        if (!fits(written.size() * weight + extra, closeCost, at))
            return;
        out() += written;
        m_spent += written.size() * weight + extra;
        if (element.kind != Kind::Inline)
            m_breaker.startLine();
        if (empty)
            return;
        m_reserved += closeCost;
        if (element.kind == Kind::Table)
            m_tables.emplace_back();
        if (element.kind == Kind::Row)
            m_tables.back().startRow();
        if (element.kind == Kind::Cell)
            m_tables.back().place(column, std::max(columns, 1), std::max(rows, 1));
        if (element.kind != Kind::Inline)
            m_breaker.startParagraph();
        m_preformatted += preformatted ? 1 : 0;
        m_listItems += element.kind == Kind::ListItem || element.kind == Kind::DefinitionItem ? 1 : 0;
        m_stack.push_back(Open{element.id, element.kind, QStringView(name), weight, closeCost, preformatted});
    }

    const QString& m_text;
    const qsizetype m_budget;
    const int m_maxNesting;
    RebuiltMarkup m_result;
    TagReader m_tags;
    std::vector<Open> m_stack;
    std::vector<TableColumns> m_tables;
    std::vector<qsizetype> m_ghosts;  // open tags dropped, by element, not yet closed
    const int m_table = element_id("table");
    const int m_unordered = element_id("ul");
    const int m_ordered = element_id("ol");
    const int m_definitions = element_id("dl");
    qsizetype m_spent = 0;
    qsizetype m_reserved = 0;
    ClusterBreaker m_breaker{m_text};
    RunBoundaries m_runs;
    int m_preformatted = 0;  // preformatted elements open
    int m_listItems = 0;     // list items open
    bool m_stopped = false;
};

// The markup with the note that says how much of the text it leaves out.
QString note_for(qsizetype notShown)
{
    return QCoreApplication::translate("PeerText", "… (%1 more characters not shown)").arg(notShown);
}

// Plain text within `limit` characters, long runs given breaks, clusters
// and isolates within their bounds. Whether any went goes to `dropped`.
QString bounded_plain(QStringView text, qsizetype limit, bool& dropped)
{
    qsizetype end = std::min(text.size(), limit);
    if (end < text.size() && end > 0 && text[end].isLowSurrogate())
        --end;
    QString shown;
    shown.reserve(end + end / kMaxUnbrokenRun + 1);
    ClusterBreaker breaker(text.left(end));
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text[i];
        const bool pair = c.isHighSurrogate() && i + 1 < end && text[i + 1].isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(c, text[i + 1]) : c.unicode();
        const ClusterBreaker::Shown verdict = breaker.next(code, i, true);
        if (verdict != ClusterBreaker::Shown::Dropped) {
            if (verdict == ClusterBreaker::Shown::KeptAfterBreak)
                shown += kZeroWidthSpace;
            shown += c;
            if (pair)
                shown += text[i + 1];
        }
        i += pair ? 1 : 0;
    }
    dropped = breaker.droppedAny();
    return shown;
}

void log_dropped_characters(qsizetype size)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_ERR_SUSPICIOUS,
               "Peer text of %lld characters stacks combining marks or isolates past what is shown: those were "
               "dropped",
               static_cast<long long>(size));
}

ShownPeerText shown_plain(const QString& text)
{
    ShownPeerText shown;
    bool dropped = false;
    const qsizetype end = plain_text_end(text);
    shown.text = bounded_plain(text, end, dropped);
    if (dropped)
        log_dropped_characters(text.size());
    shown.notShown = text.size() - end;
    if (shown.notShown > 0)
        shown.text += QLatin1String("\n\n") + note_for(shown.notShown);
    return shown;
}

ShownPeerText shown_rich(const QString& text)
{
    RebuiltMarkup rebuilt = rebuild_markup(text);
    ShownPeerText shown;
    shown.rich = true;
    shown.text = std::move(rebuilt.markup);
    if (rebuilt.cutAt >= 0) {
        shown.notShown = text.size() - rebuilt.cutAt;
        shown.text += QLatin1String("<p><i>") + note_for(shown.notShown).toHtmlEscaped() + QLatin1String("</i></p>");
    }
    if (rebuilt.simplified)
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_ERR_SUSPICIOUS,
                   "Peer text of %lld characters nests, spans, sizes or stacks marks past what is shown: the tags, "
                   "lengths, marks and isolates past the bounds were dropped, the rest of its text kept",
                   static_cast<long long>(text.size()));
    return shown;
}

}  // namespace

RebuiltMarkup rebuild_markup(const QString& text, qsizetype budget)
{
    // Views that tell markup from plain text by its first element must
    // still see markup when the first element was one that went.
    static const QLatin1String kOpen("<span>");
    static const QLatin1String kClose("</span>");
    const bool rich = Qt::mightBeRichText(text);
    RebuiltMarkup rebuilt = MarkupRebuilder(text, budget, kMaxNesting).run();
    if (!rich || Qt::mightBeRichText(rebuilt.markup))
        return rebuilt;
    // The element around it takes a level and its tags from the bounds.
    const qint64 steps = rebuilt.steps;
    const qsizetype wrapping = kOpen.size() + kClose.size() + kElementCost;
    rebuilt = MarkupRebuilder(text, budget - wrapping, kMaxNesting - 1).run();
    rebuilt.steps += steps;
    if (Qt::mightBeRichText(rebuilt.markup))
        return rebuilt;
    rebuilt.markup = kOpen + rebuilt.markup + kClose;
    rebuilt.cost += wrapping;
    return rebuilt;
}

namespace
{
ShownPeerText logged_if_shortened(const QString& text, ShownPeerText shown)
{
    if (shown.notShown > 0)
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_NO_ROOM,
                   "Peer text of %lld characters is shown shortened: its last %lld characters are not shown",
                   static_cast<long long>(text.size()), static_cast<long long>(shown.notShown));
    return shown;
}
}  // namespace

ShownPeerText shown_peer_text(const QString& text)
{
    return logged_if_shortened(text, Qt::mightBeRichText(text) ? shown_rich(text) : shown_plain(text));
}

QString plain_peer_text(const QString& text)
{
    return logged_if_shortened(text, shown_plain(text)).text;
}

QString inert_peer_text(const QString& text)
{
    return shown_peer_text(text).text;
}

void show_peer_text(QLabel& label, const QString& text)
{
    const ShownPeerText shown = shown_peer_text(text);
    label.setTextFormat(shown.rich ? Qt::RichText : Qt::PlainText);
    label.setText(shown.text);
}

QString shown_peer_name(const QString& name)
{
    bool dropped = false;
    QString shown = bounded_plain(name, kMaxNameLength, dropped);
    if (dropped)
        log_dropped_characters(name.size());
    if (name.size() > kMaxNameLength) {
        shown += QChar(0x2026);
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_NO_ROOM,
                   "A desktop name of %lld characters is shown shortened to its first %lld",
                   static_cast<long long>(name.size()), static_cast<long long>(kMaxNameLength));
    }
    return shown;
}

QString copied_peer_text(const QString& original, const QString& shown, qsizetype from, qsizetype length)
{
    // The shown text is the original's first characters with zero-width
    // spaces added (and marks or isolates past their bounds left out), then
    // perhaps a note: walking both, a shown character the original does not
    // have next was added, and original characters skipped to reach the
    // next shown one were left out (and are copied all the same).
    const qsizetype covered = plain_text_end(original);
    const qsizetype to = std::min(shown.size(), from + std::max<qsizetype>(0, length));
    QString copied;
    qsizetype j = 0;
    for (qsizetype i = 0; i < to; ++i) {
        const bool same = j < covered && shown[i] == original[j];
        if (!same && j < covered && shown[i] == kZeroWidthSpace)
            continue;
        while (!same && j < covered && original[j] != shown[i]) {
            if (i > from)
                copied += original[j];
            ++j;
        }
        if (i >= from)
            copied += j < covered ? original[j] : shown[i];
        ++j;
    }
    // Characters left out after the last one shown belong to a selection
    // that reaches the end.
    if (to == shown.size() && to > from && j < covered)
        copied += QStringView(original).mid(j, covered - j);
    return copied;
}
