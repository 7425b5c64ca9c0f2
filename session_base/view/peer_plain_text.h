#pragma once

#include <QString>
#include <QStringView>

// Peer text shown as plain text: how much of it is shown, with the cluster,
// break and isolate bounds, and what a user copies of what is shown.
namespace plain_text
{
// Where the shown part of `text` ends: within its first `limit` characters,
// on a grapheme cluster's boundary.
qsizetype shown_end(QStringView text, qsizetype limit);

struct BoundedPlain
{
    QString text;
    qsizetype end = 0;     // where the shown part of the input ends
    bool dropped = false;  // characters past a cluster's or the isolates' bound went
};
// The first characters of `text` within `limit`, cut on a cluster boundary,
// long runs given breaks, clusters and isolates within their bounds.
BoundedPlain bounded_plain(QStringView text, qsizetype limit);

// The peer's own text for a selection of `shown`, which bounded_plain made
// of `original` (within `limit`), perhaps followed by a note.
QString copied(QStringView original, qsizetype limit, QStringView shown, qsizetype from, qsizetype length);
}  // namespace plain_text
