#pragma once

#include <QString>

namespace peer_text_bounds
{
// Elements open at once; deeper open and close tags go, their text stays.
constexpr int kMaxNesting = 32;
// Tables open at once, and the columns a table's cells may reach (colspan
// is clamped to the columns left; a cell past the last column loses its tag).
constexpr int kMaxTableNesting = 3;
constexpr int kMaxTableColumns = 64;
constexpr int kMaxRowSpan = 64;
// What the rebuilt markup may ask of a layout, in characters of plain
// paragraph text: every character read counts once (those a cluster's or
// the isolates' bound leaves out too), three times inside a table and again
// three times for each table around that. Every element counts
// kElementCost characters more (Qt Quick goes through its formats again for
// every line), a table row or cell kTableCellCost more and a list item
// kListItemCost more for each list it sits in, all weighed like the
// characters of their table. Markup past the budget is cut at an element or
// at a grapheme cluster's boundary, and every element still open is closed.
constexpr qsizetype kMarkupBudget = 256 * 1024;
constexpr qsizetype kElementCost = 32;
constexpr qsizetype kTableCellCost = 64;
constexpr qsizetype kListItemCost = 16;
}  // namespace peer_text_bounds

// Markup rebuilt from known formatting elements and attributes only: no
// picture, style sheet, link to a style sheet, background, or style
// property that names an address. Text outside elements is escaped; a '<'
// that opens no element is shown as it stands. Comments, declarations and
// the content of head, style and script elements are dropped. The result
// still reads as rich text where the input did. Every element it opens it
// closes, within the bounds above; rebuilding it again gives it unchanged.
struct RebuiltMarkup
{
    QString markup;
    // Where in the input the markup stopped for the budget (-1: it holds it all).
    qsizetype cutAt = -1;
    // Tags past a nesting bound or table column went, spans were clamped,
    // or lengths, marks or isolates past their bounds went.
    bool simplified = false;
    // What the markup asks of a layout, in the budget's units.
    qsizetype cost = 0;
    // The work done, in characters read and open elements looked at: at most
    // kMaxStepsPerCharacter for each character of the input.
    qint64 steps = 0;
    static constexpr qint64 kMaxStepsPerCharacter = 2 * peer_text_bounds::kMaxNesting + 16;
};
RebuiltMarkup rebuild_markup(const QString& text, qsizetype budget = peer_text_bounds::kMarkupBudget);
