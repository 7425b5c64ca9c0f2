#pragma once

#include <QString>

#include "session_base/view/peer_css_lengths.h"
#include "session_base/view/peer_markup_rebuild.h"
#include "session_base/view/peer_text_clusters.h"
#include "session_base/view/peer_text_cost.h"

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
// screen within two seconds in either view. The bounds live beside the part
// that keeps them: the markup rebuild (peer_markup_rebuild.h), the lengths
// of its styles (peer_css_lengths.h), the cost of the layout's runs
// (peer_text_cost.h) and the grapheme clusters shown (peer_text_clusters.h).
// This is the header the views include.
namespace peer_text_bounds
{
// Characters of a desktop's name shown in a list.
constexpr qsizetype kMaxNameLength = 256;
}  // namespace peer_text_bounds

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
