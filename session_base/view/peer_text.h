#pragma once

#include <QString>

class QLabel;

// Text from a peer (a broker's disclaimer, messages, desktop names) is shown,
// never followed. Qt's rich text and Qt Quick's styled text read pictures,
// style sheets and backgrounds from any address they name, local files and
// devices among them, on the GUI thread and without a size limit; no hook
// of theirs refuses it in every view. So the text is rebuilt before it is
// shown: formatting elements stay, everything that names a resource goes.
//
// Neither toolkit bounds what laying the text out costs either: Qt's tables
// lay their cells out again for every table around them, Qt Quick indents
// every list item by its depth, a word without a break opportunity is
// measured again for every line it wraps onto, and every character costs its
// share. So the rebuilt text also stays within bounds of nesting, table
// width and size, chosen so that the largest text a broker may send is on
// screen within two seconds in either view.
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
// paragraph text: every character counts once, three times inside a table
// and again three times for each table around that. Every element counts
// kElementCost characters more (Qt Quick goes through its formats again for
// every line), a table row or cell kTableCellCost more and a list item
// kListItemCost more for each list it sits in, all weighed like the
// characters of their table. Markup past the budget is cut at an element or
// character, and every element still open is closed.
constexpr qsizetype kMarkupBudget = 256 * 1024;
constexpr qsizetype kElementCost = 32;
constexpr qsizetype kTableCellCost = 64;
constexpr qsizetype kListItemCost = 16;
// Characters of plain text shown.
constexpr qsizetype kMaxPlainText = 256 * 1024;
// Characters shown in a row without a break opportunity; a zero-width space
// (U+200B) goes between longer runs, since Qt Quick measures such a run
// again for every line it wraps onto.
constexpr int kMaxUnbrokenRun = 64;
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
    // Tags past a nesting bound or table column went, or spans were clamped.
    bool simplified = false;
    // What the markup asks of a layout, in the budget's units.
    qsizetype cost = 0;
    // The work done, in characters read and open elements looked at: at most
    // kMaxStepsPerCharacter for each character of the input.
    qint64 steps = 0;
    static constexpr qint64 kMaxStepsPerCharacter = 2 * peer_text_bounds::kMaxNesting + 16;
};
RebuiltMarkup rebuild_markup(const QString& text, qsizetype budget = peer_text_bounds::kMarkupBudget);

// What a view shows of a peer's text: rich text rebuilt by rebuild_markup,
// plain text as it is; either within its bounds, and when shortened with a
// note at its end saying how much was left out. The shortening is logged.
struct ShownPeerText
{
    QString text;
    bool rich = false;
    // Characters of the peer's text left out at its end (0: none).
    qsizetype notShown = 0;
};
ShownPeerText shown_peer_text(const QString& text);

// `text` for a view that shows it as plain text, whatever it looks like:
// within the plain-text bounds of shown_peer_text, with its note.
QString plain_peer_text(const QString& text);

// `text` for a view that takes markup where it sees markup: the text of
// shown_peer_text(text); it reads as markup exactly when `text` does.
QString inert_peer_text(const QString& text);

// Shows peer text in a label: rich text rebuilt by rebuild_markup, plain text
// as plain text, both as shown_peer_text gives them.
void show_peer_text(QLabel& label, const QString& text);
