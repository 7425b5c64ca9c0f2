/*
 * Turns text received from a peer into a string that a view can show, and maps a selection of
 * shown plain text back to the peer's own characters. Qt's rich-text guess picks between
 * rebuilding the markup and bounding plain text. Both paths fill a ShownPeerText, whose notShown
 * count decides whether a note is added and a shortening logged. Nothing is kept between calls, so
 * copying works out the plain-text limit again from the original.
 */
#include "session_base/view/peer_text.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTextDocument>

#include "session_base/log/ClientLog.h"
#include "session_base/view/peer_plain_text.h"

namespace
{
using namespace peer_text_bounds;

// The note that says how much of the text is left out.
QString note_for(qsizetype notShown)
{
    return QCoreApplication::translate("PeerText", "… (%1 more characters not shown)").arg(notShown);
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
    // copied_peer_text passes this same limit for the original; if the two differ, its walk over
    // original and shown text no longer lines up.
    const plain_text::BoundedPlain bounded = plain_text::bounded_plain(text, layout_cost::plain_text_end(text));
    if (bounded.dropped)
        log_dropped_characters(text.size());
    ShownPeerText shown;
    shown.text = bounded.text;
    // Counts only the tail: with 1000 units and an end of 900 this is 100, however many marks were
    // dropped or spaces added before the end.
    shown.notShown = text.size() - bounded.end;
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
    // Zero is a cut too, with the whole text left out; only a negative value means there was none.
    if (rebuilt.cutAt >= 0) {
        shown.notShown = text.size() - rebuilt.cutAt;
        // Escaped because the translated note is plain text going into markup.
        shown.text += QLatin1String("<p><i>") + note_for(shown.notShown).toHtmlEscaped() + QLatin1String("</i></p>");
    }
    if (rebuilt.simplified)
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_ERR_SUSPICIOUS,
                   "Peer text of %lld characters nests, spans, sizes or stacks marks past what is shown: the tags, "
                   "lengths, marks and isolates past the bounds were dropped, the rest of its text kept",
                   static_cast<long long>(text.size()));
    return shown;
}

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
    // Set explicitly and before the text, so the label neither guesses the format itself nor reads
    // the new text under the old one.
    label.setTextFormat(shown.rich ? Qt::RichText : Qt::PlainText);
    label.setText(shown.text);
}

QString shown_peer_name(const QString& name)
{
    // Markup in a name stays literal. The result can exceed the limit: 300 unbroken ASCII letters
    // give 256 letters, three zero-width spaces and the ellipsis, 260 units.
    const plain_text::BoundedPlain bounded = plain_text::bounded_plain(name, kMaxNameLength);
    if (bounded.dropped)
        log_dropped_characters(name.size());
    QString shown = bounded.text;
    if (bounded.end < name.size()) {
        shown += QChar(0x2026);
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_NO_ROOM,
                   "A desktop name of %lld characters is shown shortened to its first %lld",
                   static_cast<long long>(name.size()), static_cast<long long>(bounded.end));
    }
    return shown;
}

QString copied_peer_text(const QString& original, const QString& shown, qsizetype from, qsizetype length)
{
    return plain_text::copied(original, layout_cost::plain_text_end(original), shown, from, length);
}
