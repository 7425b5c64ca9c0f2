#include "session_base/view/peer_markup_rebuild.h"

#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

#include "session_base/view/peer_css_lengths.h"
#include "session_base/view/peer_markup_tags.h"
#include "session_base/view/peer_text_clusters.h"
#include "session_base/view/peer_text_cost.h"

namespace
{
using namespace peer_text_bounds;
using namespace markup_tags;
using css_lengths::LengthUse;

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

// Appends `c` as the layout gets it.
void append_character(QString& text, char32_t c)
{
    if (c > 0xFFFF) {
        text += QChar(QChar::highSurrogate(c));
        text += QChar(QChar::lowSurrogate(c));
    } else {
        // As QString::fromUcs4 spells it: a lone surrogate is no character.
        text += QChar::isSurrogate(c) ? QChar(QChar::ReplacementCharacter) : QChar(char16_t(c));
    }
}

// The most budget a rebuild holds to, whatever it is given: far past any
// text a peer may send, and small enough for a paragraph's record to count
// in 32 bits.
constexpr qsizetype kMostBudget = qsizetype(1) << 30;

class MarkupRebuilder
{
public:
    MarkupRebuilder(const QString& text, qsizetype budget, int maxNesting)
        : m_text(text), m_budget(std::min(budget, kMostBudget)), m_maxNesting(maxNesting), m_tags(m_text, m_result.steps),
          m_ghosts(size_t(element_count()), 0)
    {
        m_result.markup.reserve(std::min(m_text.size(), m_budget) + 64);
        // A paragraph holds at most what the budget reads: kept once, it
        // grows without copying what it holds, and only the part used is
        // ever touched.
        const qsizetype most = std::min(m_text.size(), m_budget) + 1;
        m_pieces.reserve(size_t(most));
        m_pending.reserve(most);
        m_paragraph.reserve(most);
    }

    RebuiltMarkup run()
    {
        qsizetype i = 0;
        while (i < m_text.size() && !m_stopped)
            i = readFrom(i);
        flush();
        while (!m_stack.empty())
            closeTop();
        flush();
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
        int serial;           // elements are numbered as they open
    };

    // A tag or a shown character of the paragraph not yet written out, with
    // what the markup had spent and reserved once it was read.
    //
    // One is kept for every character of a paragraph, so its fields are as
    // narrow as their bounds let them be: every amount and every place but
    // the input's is within the budget, which is at most kMostBudget.
    struct Piece
    {
        qsizetype inputAt;
        int32_t markupAt;
        int32_t textAt;  // where its character is in the paragraph; -1 for a tag
        int32_t spent;
        int32_t reserved;
        int markupLength;
        int serial;     // the element a tag opens or closes; -1 for a line break
        int closeCost;  // of the element a closing tag closes
        bool closing;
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
            emitTextUnit(QLatin1String("&lt;"), '<', i);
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
                    if (emitTextUnit(spelled, referenced_character(spelled), i))
                        i += reference;
                    continue;
                }
                if (emitTextUnit(QLatin1String("&amp;"), '&', i))
                    ++i;
            } else if (c == '>') {
                if (emitTextUnit(QLatin1String("&gt;"), '>', i))
                    ++i;
            } else if (c == '"') {
                if (emitTextUnit(QLatin1String("&quot;"), '"', i))
                    ++i;
            } else if (c == '\n' && m_preformatted > 0) {
                // Every line of preformatted text is a paragraph of its own,
                // and inside a list item each one is numbered again by
                // looking through all the list's paragraphs: there a line
                // break goes in its place. Either costs what a <br> does.
                // A line break (U+2028) keeps its paragraph's isolates.
                const bool lineBreak = m_listItems > 0;
                if (lineBreak ? emitTextUnit(QStringView(u"<br>"), 0x2028, i, kElementCost) : emitLineEnd(i))
                    ++i;
            } else if (c.isHighSurrogate() && i + 1 < n && m_text[i + 1].isLowSurrogate()) {
                if (emitTextUnit(QStringView(m_text).mid(i, 2), QChar::surrogateToUcs4(c, m_text[i + 1]), i))
                    i += 2;
            } else if (emitTextUnit(QStringView(&m_text.constData()[i], 1), c.unicode(), i)) {
                ++i;
            }
        }
        return i;
    }

    // What the layout shows for `c`: outside preformatted text a line end
    // or a tab is a space.
    char32_t laidOut(char32_t c) const
    {
        return m_preformatted == 0 && (c == '\n' || c == '\r' || c == '\t') ? char32_t(' ') : c;
    }

    // One character read, as written out; false when it did not fit. It
    // costs the budget whether it is shown or not: a character past the
    // isolates' bound goes here, one past its cluster's bound when its
    // paragraph is written out.
    template <class Unit>
    bool emitTextUnit(const Unit& unit, char32_t read, qsizetype at, qsizetype extra = 0)
    {
        const char32_t shown = laidOut(read);
        const qsizetype w = weight();
        if (!m_isolates.keeps(shown)) {
            if (!fits((qsizetype(unit.size()) + extra) * w, 0, at))
                return false;
            m_spent += (qsizetype(unit.size()) + extra) * w;
            m_result.simplified = true;
            // Held against the budget with the spaces the paragraph gets, as a
            // piece that writes nothing.
            m_pieces.push_back(Piece{at, int32_t(m_pending.size()), -1, int32_t(m_spent), int32_t(m_reserved), 0, -1, 0, false});
            return true;
        }
        const qsizetype run = m_runs.startsRun(shown) ? kRunCost : 0;
        const qsizetype cost = (qsizetype(unit.size()) + extra + run) * w;
        if (!fits(cost, 0, at))
            return false;
        m_spent += cost;
        const qsizetype markupAt = m_pending.size();
        m_pending += unit;
        const qsizetype textAt = m_paragraph.size();
        if (read == shown && unit.size() <= 2 && unit[0] != QLatin1Char('&'))
            m_paragraph += unit;  // a literal character, spelled as the input spells it
        else
            append_character(m_paragraph, shown);
        m_pieces.push_back(Piece{at, int32_t(markupAt), int32_t(textAt), int32_t(m_spent), int32_t(m_reserved),
                                 int(m_pending.size() - markupAt), -1, 0, false});
        return true;
    }

    // A line end of preformatted text outside a list item: the end of a paragraph.
    bool emitLineEnd(qsizetype at)
    {
        flush();
        const qsizetype cost = (1 + kElementCost + 3 + (m_runs.startsRun('\n') ? kRunCost : 0)) * weight();
        if (m_stopped || !fits(cost, 0, at))
            return false;
        m_spent += cost;
        out() += QLatin1Char('\n');
        m_isolates.startParagraph();
        return true;
    }

    // A tag inside the paragraph: written out with it.
    void emitInlineTag(QStringView written, int serial, bool closing, qsizetype closeCost, qsizetype at)
    {
        const qsizetype markupAt = m_pending.size();
        m_pending += written;
        m_pieces.push_back(
            Piece{at, int32_t(markupAt), -1, int32_t(m_spent), int32_t(m_reserved), int(written.size()), serial,
                  int(closeCost), closing});
    }

    // The characters that follow the input's position `from` as the
    // paragraph would go on, as far as they decide where a cluster ends;
    // tags read in a window of their own, since this reading is done past
    // where the rebuild stopped.
    QString followingCharacters(qsizetype from) const
    {
        constexpr qsizetype kWindow = 4096;
        constexpr int kMostTags = 64;
        const QStringView window = QStringView(m_text).mid(from, kWindow);
        qint64 steps = 0;
        TagReader tags(window, steps);
        QString next;
        int tagsRead = 0;
        qsizetype i = 0;
        while (i < window.size() && next.size() < shown_clusters::kLookahead && tagsRead < kMostTags) {
            const QChar c = window[i];
            if (c == '<') {
                Tag tag;
                if (i + 1 < window.size() && (window[i + 1] == '!' || window[i + 1] == '?'))
                    break;
                if (!tags.read(i, tag)) {
                    next += c;
                    ++i;
                    continue;
                }
                const ElementInfo* element = formatting_element(tag.name);
                if (dropped_whole(tag.name) || (element && element->kind != Kind::Inline))
                    break;
                ++tagsRead;
                i = tag.end;
                continue;
            }
            if (c == '&') {
                const int reference = reference_length(window, i);
                if (reference > 0) {
                    append_character(next, laidOut(referenced_character(window.mid(i, reference))));
                    i += reference;
                    continue;
                }
            }
            if (c == '\n' && m_preformatted > 0 && m_listItems == 0)
                break;
            if (c == '\n' && m_preformatted > 0)
                next += QChar(0x2028);
            else
                next += c.isSurrogate() ? c : QChar(char16_t(laidOut(c.unicode())));
            ++i;
        }
        return next;
    }

    // Writes the paragraph read so far out: its clusters from Qt's finder
    // over it, the characters past their cluster's bound left out, zero-width
    // spaces between long runs of clusters. Where the spaces take the budget
    // past its end, or where the rebuild stopped inside a cluster, the
    // paragraph ends before that cluster, and the rebuild there.
    void flush()
    {
        if (m_pieces.empty()) {
            m_paragraphStart = {m_spent, m_reserved};
            return;
        }
        qsizetype end = m_paragraph.size();
        if (m_stopped && m_result.cutAt >= 0 && end > 0)
            end = shown_clusters::last_boundary(m_paragraph + followingCharacters(m_result.cutAt), end);
        // Cut shorter, the paragraph is read again: its clusters, and so
        // its spaces, may differ at its new end.
        std::vector<uint8_t> flags = shown_clusters::paragraph_flags(QStringView(m_paragraph).left(end));
        size_t lastTag = m_pieces.size();
        for (Overrun over = firstPastBudget(flags, end); over.found; over = firstPastBudget(flags, end)) {
            if (over.textEnd >= end) {
                lastTag = over.piece;  // a tag after the paragraph's last character
                break;
            }
            end = over.textEnd;
            flags = shown_clusters::paragraph_flags(QStringView(m_paragraph).left(end));
        }
        writeOut(flags, end, lastTag);
    }

    // Where the paragraph's first `end` units must end for the zero-width
    // spaces to fit in the budget: a cluster's start, or the piece of a tag
    // that follows the last character.
    struct Overrun
    {
        bool found = false;
        qsizetype textEnd = 0;
        size_t piece = 0;
    };
    Overrun firstPastBudget(const std::vector<uint8_t>& flags, qsizetype end) const
    {
        const qsizetype w = weight();
        qsizetype spaces = 0;
        qsizetype read = 0;  // units of the paragraph before the piece
        for (size_t k = 0; k < m_pieces.size(); ++k) {
            const Piece& piece = m_pieces[k];
            if (piece.textAt >= end)
                break;
            if (piece.textAt >= 0 && (flags[size_t(piece.textAt)] & shown_clusters::kSpaceBefore))
                spaces += w;
            if (piece.spent + spaces + piece.reserved > m_budget) {
                qsizetype start = piece.textAt >= 0 ? piece.textAt : read;
                if (start >= end)
                    return {true, end, k};
                while (start > 0 && !(flags[size_t(start)] & shown_clusters::kClusterStart))
                    --start;
                return {true, start, k};
            }
            if (piece.textAt >= 0) {
                const bool pair = m_paragraph[piece.textAt].isHighSurrogate() && piece.textAt + 1 < m_paragraph.size() &&
                                  m_paragraph[piece.textAt + 1].isLowSurrogate();
                read = piece.textAt + (pair ? 2 : 1);
            }
        }
        return {};
    }

    void writeOut(const std::vector<uint8_t>& flags, qsizetype end, size_t lastTag)
    {
        const qsizetype w = weight();
        // The first piece not written: the first character past `end` (or
        // the tag `lastTag`), or a tag that opens an element just before it.
        size_t cut = m_pieces.size();
        if (end < m_paragraph.size() || lastTag < m_pieces.size()) {
            cut = 0;
            while (cut < m_pieces.size() && cut < lastTag && (m_pieces[cut].textAt < 0 || m_pieces[cut].textAt < end))
                ++cut;
            while (cut > 0 && m_pieces[cut - 1].textAt < 0 && !m_pieces[cut - 1].closing)
                --cut;
        }
        qsizetype spaces = 0;
        for (size_t k = 0; k < cut; ++k) {
            const Piece& piece = m_pieces[k];
            if (piece.textAt >= 0) {
                const uint8_t unit = flags[size_t(piece.textAt)];
                if (unit & shown_clusters::kSpaceBefore) {
                    out() += QChar(shown_clusters::kZeroWidthSpace);
                    spaces += w;
                }
                if (unit & shown_clusters::kDropped) {
                    m_result.simplified = true;
                    continue;
                }
            }
            out() += QStringView(m_pending).mid(piece.markupAt, piece.markupLength);
        }
        if (cut < m_pieces.size())
            endBefore(cut, spaces);
        else
            m_spent += spaces;
        m_pending.resize(0);
        m_paragraph.resize(0);
        m_pieces.clear();
        m_paragraphStart = {m_spent, m_reserved};
    }

    // The markup ends before piece `cut`: what came after it goes, but the
    // end tags of elements opened before it, and the elements opened after
    // it are no longer open.
    void endBefore(size_t cut, qsizetype spaces)
    {
        m_stopped = true;
        m_result.cutAt = m_pieces[cut].inputAt;
        std::tie(m_spent, m_reserved) =
            cut > 0 ? std::pair<qsizetype, qsizetype>{m_pieces[cut - 1].spent, m_pieces[cut - 1].reserved}
                : m_paragraphStart;
        m_spent += spaces;
        int firstLost = m_nextSerial;
        for (size_t k = cut; k < m_pieces.size(); ++k)
            if (m_pieces[k].serial >= 0 && !m_pieces[k].closing) {
                firstLost = m_pieces[k].serial;
                break;
            }
        for (size_t k = cut; k < m_pieces.size(); ++k) {
            const Piece& piece = m_pieces[k];
            if (piece.closing && piece.serial < firstLost) {
                out() += QStringView(m_pending).mid(piece.markupAt, piece.markupLength);
                m_spent += piece.closeCost;
                m_reserved -= piece.closeCost;
            }
        }
        while (!m_stack.empty() && m_stack.back().serial >= firstLost) {
            m_preformatted -= m_stack.back().preformatted ? 1 : 0;
            m_stack.pop_back();
        }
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
        if (m_stack.back().kind != Kind::Inline)
            flush();
        const Open top = m_stack.back();
        m_stack.pop_back();
        QString written = QLatin1String("</");
        written += top.name;
        written += QLatin1Char('>');
        m_spent += top.closeCost;
        m_reserved -= top.closeCost;
        if (top.kind == Kind::Inline) {
            emitInlineTag(written, top.serial, true, top.closeCost, -1);
        } else {
            out() += written;
            m_paragraphStart = {m_spent, m_reserved};
            m_isolates.startParagraph();
        }
        if (top.kind == Kind::Table)
            m_tables.pop_back();
        m_preformatted -= top.preformatted ? 1 : 0;
        m_listItems -= top.kind == Kind::ListItem || top.kind == Kind::DefinitionItem ? 1 : 0;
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
                shown = css_lengths::bounded_style(value, pixels, preformatted);
                m_result.simplified = m_result.simplified || shown != value;
                if (shown.isEmpty())
                    continue;
            } else if (id == kWidth || id == kHeight || id == kBorder || id == kCellpadding || id == kCellspacing) {
                const double asked =
                    !css_lengths::is_one_length(value)
                        ? -1
                        : css_lengths::bounded_lengths(
                              value, id == kWidth || id == kHeight ? LengthUse::Any : LengthUse::Cell);
                if (asked < 0) {
                    m_result.simplified = true;
                    continue;
                }
                pixels += asked;
                shown = escaped(value);
            } else if (id == kSize) {
                if (!css_lengths::font_size_is_bounded(value)) {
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
        if (m_stopped)
            return;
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
        qsizetype extra = kElementCost * weight;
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
        // A break stays in its paragraph (the layout's line separator); any
        // other element that is no inline one ends it.
        const bool inParagraph = element.kind == Kind::Inline || element.kind == Kind::Break;
        if (!inParagraph) {
            flush();
            if (m_stopped)
                return;
        }
        if (!fits(written.size() * weight + extra, closeCost, at))
            return;
        m_spent += written.size() * weight + extra;
        const int serial = empty ? -1 : m_nextSerial++;
        if (element.kind == Kind::Break) {
            emitInlineTag(written, -1, false, 0, at);
            m_paragraph += QChar(0x2028);
            m_pieces.back().textAt = int32_t(m_paragraph.size() - 1);
            return;
        }
        // What a piece records includes the end tag its element reserves.
        m_reserved += closeCost;
        if (inParagraph)
            emitInlineTag(written, serial, false, 0, at);
        else
            out() += written;
        if (empty) {
            m_paragraphStart = {m_spent, m_reserved};
            return;
        }
        if (!inParagraph) {
            m_paragraphStart = {m_spent, m_reserved};
            m_isolates.startParagraph();
        }
        if (element.kind == Kind::Table)
            m_tables.emplace_back();
        if (element.kind == Kind::Row)
            m_tables.back().startRow();
        if (element.kind == Kind::Cell)
            m_tables.back().place(column, std::max(columns, 1), std::max(rows, 1));
        m_preformatted += preformatted ? 1 : 0;
        m_listItems += element.kind == Kind::ListItem || element.kind == Kind::DefinitionItem ? 1 : 0;
        m_stack.push_back(
            Open{element.id, element.kind, QStringView(name), weight, closeCost, preformatted, serial});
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
    // The paragraph read and not yet written out: its markup, its text as
    // the layout gets it, and its pieces; what was spent and reserved
    // before it.
    QString m_pending;
    QString m_paragraph;
    std::vector<Piece> m_pieces;
    std::pair<qsizetype, qsizetype> m_paragraphStart{0, 0};
    int m_nextSerial = 0;
    shown_clusters::IsolateBound m_isolates;
    layout_cost::LayoutRunEstimate m_runs;
    int m_preformatted = 0;  // preformatted elements open
    int m_listItems = 0;     // list items open
    bool m_stopped = false;
};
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
