#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <vector>

// Reading a peer's markup: which elements and attributes only format, how a
// tag is read, and how text outside tags is spelled in the rebuilt markup.
namespace markup_tags
{
// How an element takes part in the layout, for the nesting and table rules.
enum class Kind : uint8_t { Inline, Block, Paragraph, Break, Rule, List, ListItem, DefinitionItem, Table, Section, Row, Cell, Caption };

struct ElementInfo
{
    int id;
    Kind kind;
};

// Elements that only format: kept, with their allowed attributes; nullptr for others.
const ElementInfo* formatting_element(QStringView name);
int element_id(const char* name);
QStringView element_name(int id);
int element_count();
// Elements whose content is no text to show: dropped with it.
bool dropped_whole(QStringView name);

// Attributes that only format, in a fixed order. "src", "background" and the like are absent.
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

bool is_letter(QChar c);
bool is_name_character(QChar c);

// The length of a character reference ("&amp;", "&#60;", "&#x3c;") at i, else 0.
int reference_length(QStringView text, qsizetype i);
// The character a reference stands for, as far as clusters, breaks and runs
// go: named references other than a few spaces and the escapes this rebuild
// writes count as a letter.
char32_t referenced_character(QStringView reference);
// Text with '<', '>' and '"' escaped, and every '&' that starts no
// reference: the rebuilt markup holds no element it did not write itself.
QString escaped(QStringView text);
// A style naming a resource, or hiding what it names behind a reference or
// an escape, goes whole; so does one that escaping would change.
bool style_is_inert(QStringView style);
bool link_is_inert(QStringView href);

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
    TagReader(QStringView text, qint64& steps);

    // Reads the tag at text[i] == '<'; false when no tag starts there.
    bool read(qsizetype i, Tag& tag);

private:
    enum State : uint8_t { kBetween = 1, kKey = 2, kAfterKey = 4, kAfterEquals = 8, kUnquoted = 16 };

    // Notes that a reading is at i in `state`; false when one was before.
    bool visit(qsizetype i, State state);

    QStringView m_text;
    qint64& m_steps;
    qsizetype m_lastDouble;
    qsizetype m_lastSingle;
    qsizetype m_lastClose;
    std::vector<uint8_t> m_visited;
};
}  // namespace markup_tags
