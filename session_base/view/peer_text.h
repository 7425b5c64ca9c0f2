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
// Characters of plain text shown, each run after the first counting
// kRunCost more.
constexpr qsizetype kMaxPlainText = 256 * 1024;
// A run of one script and direction, a tab, or a direction control: the
// layout shapes each one apart, so a text that changes script, direction
// or tab at every character costs several times its length. Every run
// after the first counts kRunCost characters more, in the markup budget
// (weighed like the characters around it) and in plain text's.
constexpr qsizetype kRunCost = 4;
// Grapheme clusters shown in a row without a break opportunity; a
// zero-width space (U+200B) goes between longer runs, never inside a
// cluster, since Qt Quick measures such a run again for every line it wraps
// onto. No-break spaces (U+00A0, U+2007, U+202F) offer no break.
constexpr int kMaxUnbrokenRun = 64;
// UTF-16 units of one grapheme cluster (a base and its combining marks):
// the layout shapes a cluster whole, every time it measures it, so the
// marks past this go.
constexpr int kMaxClusterLength = 32;
// Isolates (U+2066-U+2068) open at once in a paragraph: the bidirectional
// algorithm looks for the end of each one to the paragraph's end, so the
// ones past this go.
constexpr int kMaxOpenIsolates = 8;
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
// Characters of a desktop's name shown in a list.
constexpr qsizetype kMaxNameLength = 256;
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

// A desktop's name as a list shows it: plain text within kMaxNameLength
// characters (the rest replaced by "…"), with the cluster and isolate bounds
// of plain text. Shortening is logged.
QString shown_peer_name(const QString& name);

// The text a user copies from a selection of shown plain text: the peer's
// own text for the selected part, without the zero-width spaces that
// shown_plain added. `from` and `length` select in `shown`, which is
// plain_peer_text(original).
QString copied_peer_text(const QString& original, const QString& shown, qsizetype from, qsizetype length);

// Shows peer text in a label: rich text rebuilt by rebuild_markup, plain text
// as plain text, both as shown_peer_text gives them.
void show_peer_text(QLabel& label, const QString& text);
