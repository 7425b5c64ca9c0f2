#include "session_base/view/peer_text_clusters.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace shown_clusters
{
namespace
{
using namespace peer_text_bounds;

bool is_no_break_space(char32_t c)
{
    return c == 0x00A0 || c == 0x2007 || c == 0x202F;
}

// The paragraph as it is shown after the characters past their cluster's
// bound went, with the zero-width spaces that follow cut clusters; for each
// of its units the unit of the paragraph it is (-1: an added space).
struct ShownText
{
    QString text;
    std::vector<qsizetype> origin;
};

ShownText shown_text(QStringView paragraph, const std::vector<uint8_t>& flags, const std::vector<bool>& cutBefore)
{
    ShownText shown;
    shown.text.reserve(paragraph.size() + paragraph.size() / kMaxClusterLength + 1);
    shown.origin.reserve(size_t(shown.text.capacity()));
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        if (cutBefore[size_t(i)]) {
            shown.text += QChar(kZeroWidthSpace);
            shown.origin.push_back(-1);
        }
        if (!(flags[size_t(i)] & kDropped)) {
            shown.text += paragraph[i];
            shown.origin.push_back(i);
        }
    }
    return shown;
}

// The boundaries of `text`, one flag per unit and one past its end.
std::vector<bool> boundaries_of(QStringView text)
{
    std::vector<bool> boundaries(size_t(text.size()) + 1, false);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    boundaries[0] = true;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        boundaries[size_t(at)] = true;
    return boundaries;
}

// Cuts every cluster of `text` longer than the bound to its first whole
// characters within it; false when none is.
bool cut_long_clusters(QStringView text, const std::vector<bool>& boundaries, const std::vector<qsizetype>* origin,
                       std::vector<uint8_t>& flags, std::vector<bool>& cutBefore)
{
    const auto paragraph_unit = [&](qsizetype at) { return origin ? (*origin)[size_t(at)] : at; };
    bool cut = false;
    qsizetype start = 0;
    for (qsizetype end = 1; end <= text.size(); ++end) {
        if (!boundaries[size_t(end)])
            continue;
        if (end - start > kMaxClusterLength) {
            qsizetype kept = start;
            while (kept < end) {
                const qsizetype units = text[kept].isHighSurrogate() && kept + 1 < end ? 2 : 1;
                if (kept + units - start > kMaxClusterLength)
                    break;
                kept += units;
            }
            for (qsizetype at = kept; at < end; ++at)
                if (paragraph_unit(at) >= 0)
                    flags[size_t(paragraph_unit(at))] |= kDropped;
            if (end < text.size() && paragraph_unit(end) >= 0)
                cutBefore[size_t(paragraph_unit(end))] = true;
            cut = true;
        }
        start = end;
    }
    return cut;
}
}  // namespace

bool offers_a_break(char32_t c)
{
    return (QChar::isSpace(c) && !is_no_break_space(c)) || c == kZeroWidthSpace;
}

bool IsolateBound::keeps(char32_t c)
{
    if (c >= 0x2066 && c <= 0x2068) {
        if (m_open >= kMaxOpenIsolates)
            return false;
        ++m_open;
    } else if (c == 0x2069) {
        m_open = std::max(0, m_open - 1);
    } else if (c == '\n' || c == '\r' || c == 0x2029) {
        m_open = 0;
    }
    return true;
}

std::vector<uint8_t> paragraph_flags(QStringView paragraph)
{
    std::vector<uint8_t> flags(size_t(paragraph.size()), 0);
    std::vector<bool> cutBefore;
    ShownText shown;
    bool reshown = false;
    std::vector<bool> boundaries = boundaries_of(paragraph);
    // A text cut once is read again: cutting a cluster short may take
    // away the character that gave a script run its script. Each reading
    // only cuts more; four are more than any text has needed.
    for (int reading = 0; reading < 4; ++reading) {
        if (cutBefore.empty())
            cutBefore.assign(size_t(paragraph.size()), false);
        const QStringView text = reshown ? QStringView(shown.text) : paragraph;
        if (!cut_long_clusters(text, boundaries, reshown ? &shown.origin : nullptr, flags, cutBefore))
            break;
        shown = shown_text(paragraph, flags, cutBefore);
        reshown = true;
        boundaries = boundaries_of(shown.text);
    }
    const QStringView text = reshown ? QStringView(shown.text) : paragraph;
    const auto paragraph_unit = [&](qsizetype at) { return reshown ? shown.origin[size_t(at)] : at; };
    int run = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const qsizetype unit = paragraph_unit(at);
        if (unit < 0) {
            run = 0;  // the space after a cut cluster
            continue;
        }
        if (text[at].isLowSurrogate() && at > 0 && text[at - 1].isHighSurrogate())
            continue;
        if (unit < qsizetype(cutBefore.size()) && cutBefore[size_t(unit)])
            flags[size_t(unit)] |= kSpaceBefore;
        const bool pair = text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[at], text[at + 1]) : text[at].unicode();
        if (boundaries[size_t(at)])
            flags[size_t(unit)] |= kClusterStart;
        if (offers_a_break(c)) {
            run = 0;
            continue;
        }
        if (!boundaries[size_t(at)])
            continue;
        if (run >= kMaxUnbrokenRun) {
            flags[size_t(unit)] |= kSpaceBefore;
            run = 1;
        } else {
            ++run;
        }
    }
    return flags;
}

qsizetype last_boundary(QStringView text, qsizetype at)
{
    if (at <= 0 || at >= text.size())
        return std::clamp<qsizetype>(at, 0, text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    if (finder.isAtBoundary())
        return at;
    return std::max<qsizetype>(0, finder.toPreviousBoundary());
}
}  // namespace shown_clusters
