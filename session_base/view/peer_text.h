#pragma once

#include <QString>

class QLabel;

// Text from a peer (a broker's disclaimer, messages, desktop names) is shown,
// never followed. Qt's rich text and Qt Quick's styled text read pictures,
// style sheets and backgrounds from any address they name, local files and
// devices among them, on the GUI thread and without a size limit; no hook
// of theirs refuses it in every view. So the text is rebuilt before it is
// shown: formatting elements stay, everything that names a resource goes.

// Markup rebuilt from known formatting elements and attributes only: no
// picture, style sheet, link to a style sheet, background, or style
// property that names an address. Text outside elements is escaped; a '<'
// that opens no element is shown as it stands. Comments, declarations and
// the content of head, style and script elements are dropped. The result
// still reads as rich text where the input did.
QString inert_markup(const QString& text);

// `text` for a view that takes markup where it sees markup: unchanged when
// it reads as plain text, else inert_markup(text).
QString inert_peer_text(const QString& text);

// Shows peer text in a label: rich text rebuilt by inert_markup, plain text
// as plain text.
void show_peer_text(QLabel& label, const QString& text);
