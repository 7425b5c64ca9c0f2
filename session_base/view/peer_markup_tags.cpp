/*
 * Recognises HTML tags, attributes and character references in a text and judges which names,
 * styles and links count as formatting. TagReader::read parses the tag at one position and fills a
 * Tag, while visit remembers what was read so that later reads over the same text stop early.
 * Names are packed into numbers by name_key, which both formatting_element and dropped_whole look
 * up. reference_length has to accept a reference before referenced_character can take it apart,
 * and escaped uses the same test to leave existing references alone.
 */
#include "session_base/view/peer_markup_tags.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <utility>

namespace markup_tags
{
namespace
{
// A name of up to ten letters and digits, lower case, in one number: tags
// are looked up without making a string of their name.
constexpr qsizetype kLongestElementName = 10;
constexpr qsizetype kLongestAttributeName = 11;

// Six bits for each character and four for the length: ten characters fill exactly 64 bits, and an
// eleventh would push the first one out. Callers therefore check the length before they trust a
// match. For "h1", h is 8 and 1 is 28, so the key is (8 * 64 + 28) * 16 + 2 = 8642. Upper case
// gives the same key, since 0x20 is set on letters.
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

// An element's position here is its id, so kKnown and element_name agree only because both count
// through this table in order. A name longer than kLongestElementName could never be found.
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
}  // namespace

// The pointer leads into a static table that no longer changes once built, so it stays valid and
// the caller must not delete it. An unknown or empty name gives null.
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

// The name must stand in kElements: the lookup's result is dereferenced without a null check.
int element_id(const char* name)
{
    return formatting_element(QString::fromLatin1(name))->id;
}

// The inverse of element_id. The id must lie between 0 and element_count() - 1, as the index is
// not checked.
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

int element_count()
{
    return kElementCount;
}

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

namespace
{
// Gives the position in kAttributes, whatever the letters' case, or -1 for a key that read should
// parse but not keep.
int attribute_id(QStringView key)
{
    if (key.size() > kLongestAttributeName)
        return -1;
    for (int id = 0; id < int(kAttributes.size()); ++id)
        if (key.compare(QLatin1String(kAttributes[id]), Qt::CaseInsensitive) == 0)
            return id;
    return -1;
}
}  // namespace

bool is_letter(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_character(QChar c)
{
    return is_letter(c) || (c >= '0' && c <= '9');
}

// Expects the '&' at i and counts it and the ';' in the length, so "&#x41;" gives 6. Without the
// ';', without digits or letters, or with more than 8 digits or 32 letters, the result is 0 and
// the '&' is plain text.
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

// An escape is its sign, as the character it escapes was, so that
// rebuilding again finds the same clusters and runs.
char32_t referenced_character(QStringView reference)
{
    // Drops the '&' and the ';', so the reference must be one whose length reference_length found
    // to be above 0.
    const QStringView inner = reference.mid(1, reference.size() - 2);
    if (inner.startsWith('#')) {
        const bool hex = inner.size() > 1 && (inner[1] == 'x' || inner[1] == 'X');
        bool ok = false;
        const uint code = inner.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        // Digits that don't parse, such as "&#xZZ;", and codes past the end of Unicode become the
        // replacement character.
        return ok && code <= 0x10FFFF ? char32_t(code) : char32_t(0xFFFD);
    }
    if (inner == QLatin1String("nbsp"))
        return 0x00A0;
    for (const auto& [escape, sign] : {std::pair{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}})
        if (inner == QLatin1String(escape))
            return char32_t(sign);
    if (inner == QLatin1String("ensp") || inner == QLatin1String("emsp") || inner == QLatin1String("thinsp"))
        return 0x2002;
    // Any other named reference counts as one ordinary letter, whatever sign it stands for.
    return 'a';
}

// Escaping twice changes nothing more: "a<b" becomes "a&lt;b", whose '&' now begins a complete
// reference and is kept. Single quotes stay as they are, so an attribute value made with this
// belongs in double quotes.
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

// Looks for substrings, not for whole properties, so "background-image" fails on "image".
// Backslashes, '&' and comment openers are refused as well, because an escape or a reference could
// spell one of the other words without showing it. An empty style passes.
bool style_is_inert(QStringView style)
{
    for (const char* word : {"url", "image", "@", "\\", "&", "/*", "src", "import", "\"", "<", ">"})
        if (style.contains(QLatin1String(word), Qt::CaseInsensitive))
            return false;
    return true;
}

// Only these three schemes pass; relative and empty links do not. Surrounding white space is
// ignored for the test, but the caller's own text keeps it.
bool link_is_inert(QStringView href)
{
    const QStringView link = href.trimmed();
    return link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           link.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

// The last position of each quote and of '>' is found once here, so read can tell without a search
// that no closing one follows. A character that is absent gives -1, which makes those tests fail
// at once.
TagReader::TagReader(QStringView text, qint64& steps)
    : m_text(text), m_steps(steps), m_lastDouble(text.lastIndexOf(QLatin1Char('"'))),
      m_lastSingle(text.lastIndexOf(QLatin1Char('\''))), m_lastClose(text.lastIndexOf(QLatin1Char('>')))
{
}

// Expects a '<' at i and a fresh Tag: closing is only ever set to true, and a failed read may
// leave the tag partly filled. On success tag.end is the position just past the '>'.
bool TagReader::read(qsizetype i, Tag& tag)
{
    // A tag ends at a '>': past the last one none does, and a text of
    // unended tags is not read to its end once for the first of them.
    if (i >= m_lastClose)
        return false;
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
    // The name needs a letter first, so the '<' in "a < b" or "<3" opens no tag.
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
        // The key is empty only when an '=' stands here, and the branch for '=' below then steps
        // over it, so each round of the loop moves forward.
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
                // A later quote of the same kind must exist, which guarantees that the search
                // below finds one and close is never -1. The value may hold '>' characters.
                if (j >= (quote == '"' ? m_lastDouble : m_lastSingle))
                    return false;
                const qsizetype close = m_text.indexOf(quote, j + 1);
                m_steps += close - j;
                value = m_text.mid(j + 1, close - j - 1);
                j = close + 1;
            } else {
                const qsizetype start = j;
                // A '/' belongs to an unquoted value, as addresses need it, so a value written as
                // x/> ends up as "x/".
                while (j < n && !m_text[j].isSpace() && m_text[j] != '>') {
                    if (!visit(j, kUnquoted))
                        return false;
                    ++j;
                }
                value = m_text.mid(start, j - start);
            }
        }
        // When an attribute is repeated the last one wins, with its own place in the order.
        // Unknown attributes take no number.
        if (attribute >= 0)
            tag.attributes[size_t(attribute)] = {value, order++};
    }
}

// What follows a position depends only on the position and the state, so coming there again in the
// same state would repeat an earlier attempt. In <a <a b="> the first read fails at the unclosed
// quote, and the second stops at b, already seen between attributes. This keeps the work in
// proportion to the text's length. The position must lie inside the text.
bool TagReader::visit(qsizetype i, State state)
{
    ++m_steps;
    // Room for the whole text is taken at once, but filled only as far as
    // the reading goes: a large text whose tags all lie near its start
    // touches no memory for the rest of it, and growing copies nothing.
    if (m_visited.capacity() == 0)
        m_visited.reserve(size_t(m_text.size()));
    // Grows to at least double, with new entries zero, meaning unseen: for a long text the size
    // goes from 0 to 4096, then 12288.
    if (size_t(i) >= m_visited.size())
        m_visited.resize(std::min(size_t(m_text.size()), std::max(size_t(i) + 1, 2 * m_visited.size() + 4096)));
    uint8_t& seen = m_visited[size_t(i)];
    if (seen & state)
        return false;
    seen |= state;
    return true;
}
}  // namespace markup_tags
