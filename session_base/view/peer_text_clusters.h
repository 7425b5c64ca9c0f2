#pragma once

#include <QChar>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace peer_text_bounds
{
// Grapheme clusters shown in a row without a break opportunity; a
// zero-width space (U+200B) goes between longer runs, never inside a
// cluster, since Qt Quick measures such a run again for every line it wraps
// onto. No-break spaces (U+00A0, U+2007, U+202F) offer no break.
constexpr int kMaxUnbrokenRun = 64;
// UTF-16 units of one grapheme cluster (a base and its combining marks):
// the layout shapes a cluster whole, every time it measures it, so the
// characters past this go.
constexpr int kMaxClusterLength = 32;
// Isolates (U+2066-U+2068) open at once in a paragraph: the bidirectional
// algorithm looks for the end of each one to the paragraph's end, so the
// ones past this go.
constexpr int kMaxOpenIsolates = 8;
}  // namespace peer_text_bounds

// Grapheme clusters of the text a view shows, as Qt's own boundary finder
// tells them, and the bounds kept on them: the cluster length, the run of
// clusters without a break, the isolates open at once.
namespace shown_clusters
{
constexpr char16_t kZeroWidthSpace = 0x200B;

// Where a line may break: spaces other than no-break spaces, and zero-width spaces.
bool offers_a_break(char32_t c);

// Follows the isolates of a paragraph in the order shown: the ones past
// kMaxOpenIsolates open at once go.
class IsolateBound
{
public:
    // Whether `c`, next in the paragraph, is shown.
    bool keeps(char32_t c);
    void startParagraph() { m_open = 0; }

private:
    int m_open = 0;
};

// What one paragraph of shown text needs, for each of its UTF-16 units.
enum UnitFlag : uint8_t {
    kDropped = 1,       // past its cluster's bound: not shown
    kSpaceBefore = 2,   // a zero-width space goes before it
    kClusterStart = 4,  // a cluster of the text shown starts here
};

// Reads `paragraph` (the characters a layout gets as one paragraph) with
// one QTextBoundaryFinder: the characters of a cluster past
// kMaxClusterLength go, a zero-width space goes after a cluster cut so, and
// one between two clusters where more than kMaxUnbrokenRun follow each
// other without a break. A zero-width space breaks on both sides, so adding
// one moves no other boundary; where a cut cluster changes the text's
// clusters all the same (a mark that gave its run its script went), the
// finder reads the text again as shown.
std::vector<uint8_t> paragraph_flags(QStringView paragraph);

// The last cluster boundary of `text` at or before `at`: `text` holds what
// follows `at` as far as its cluster may reach.
qsizetype last_boundary(QStringView text, qsizetype at);

// The characters that follow a cut so far that they decide whether a
// cluster ends there (a cluster of more units is cut anyway).
constexpr qsizetype kLookahead = peer_text_bounds::kMaxClusterLength + 2;
}  // namespace shown_clusters
