#include "session_base/view/peer_plain_text.h"

#include <algorithm>
#include <vector>

#include "session_base/view/peer_text_clusters.h"

namespace plain_text
{
using namespace shown_clusters;

qsizetype shown_end(QStringView text, qsizetype limit)
{
    qsizetype end = std::min(text.size(), limit);
    if (end >= text.size())
        return text.size();
    if (end > 0 && text[end].isLowSurrogate() && text[end - 1].isHighSurrogate())
        --end;
    return last_boundary(text.left(std::min(text.size(), end + kLookahead)), end);
}

BoundedPlain bounded_plain(QStringView text, qsizetype limit)
{
    BoundedPlain bounded;
    bounded.end = shown_end(text, limit);
    // Isolates past their bound go before the clusters are found: a text
    // without them clusters otherwise.
    QString paragraph;
    paragraph.reserve(bounded.end);
    IsolateBound isolates;
    for (qsizetype i = 0; i < bounded.end; ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < bounded.end && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        if (isolates.keeps(c))
            paragraph += text.mid(i, pair ? 2 : 1);
        else
            bounded.dropped = true;
        i += pair ? 1 : 0;
    }
    const std::vector<uint8_t> flags = paragraph_flags(paragraph);
    bounded.text.reserve(paragraph.size() + paragraph.size() / peer_text_bounds::kMaxUnbrokenRun + 1);
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        const uint8_t unit = flags[size_t(i)];
        if (unit & kSpaceBefore)
            bounded.text += QChar(kZeroWidthSpace);
        if (unit & kDropped)
            bounded.dropped = true;
        else
            bounded.text += paragraph[i];
    }
    return bounded;
}

QString copied(QStringView original, qsizetype limit, QStringView shown, qsizetype from, qsizetype length)
{
    // The shown text is the original's first characters with zero-width
    // spaces added (and marks or isolates past their bounds left out), then
    // perhaps a note: walking both, a shown character the original does not
    // have next was added, and original characters skipped to reach the
    // next shown one were left out (and are copied all the same).
    const qsizetype covered = shown_end(original, limit);
    const qsizetype to = std::min(shown.size(), from + std::max<qsizetype>(0, length));
    QString copied;
    qsizetype j = 0;
    for (qsizetype i = 0; i < to; ++i) {
        const bool same = j < covered && shown[i] == original[j];
        if (!same && j < covered && shown[i] == QChar(kZeroWidthSpace))
            continue;
        while (!same && j < covered && original[j] != shown[i]) {
            if (i > from)
                copied += original[j];
            ++j;
        }
        if (i >= from)
            copied += j < covered ? original[j] : shown[i];
        ++j;
    }
    // Characters left out after the last one shown belong to a selection
    // that reaches the end.
    if (to == shown.size() && to > from && j < covered)
        copied += original.mid(j, covered - j);
    return copied;
}
}  // namespace plain_text
