#pragma once

#include <QChar>
#include <QStringView>

namespace peer_text_bounds
{
// Characters of plain text shown, each run after the first counting
// kRunCost more.
constexpr qsizetype kMaxPlainText = 256 * 1024;
// A run of one script and direction, a tab, or a direction control: the
// layout shapes each one apart, so a text that changes script, direction
// or tab at every character costs several times its length. Every run
// after the first counts kRunCost characters more, in the markup budget
// (weighed like the characters around it) and in plain text's.
constexpr qsizetype kRunCost = 4;
}  // namespace peer_text_bounds

// What laying a peer's text out costs, beyond its characters.
namespace layout_cost
{
// An estimate of where Qt's text layout starts a run of its own. The layout
// itemizes text into runs of one script and one bidirectional level, a tab
// or a direction control alone, and shapes each run apart. This follows the
// same characters one at a time, without the layout's lookahead: characters
// of no script (spaces, punctuation, zero-width spaces) and marks join the
// run they are in, numbers make one after right-to-left text. It counts
// runs for the cost model only (a test holds it against what QTextLayout
// itemizes); clusters and breaks come from Qt itself.
class LayoutRunEstimate
{
public:
    // Whether `c`, shown next, starts a run after the first.
    bool startsRun(char32_t c);

private:
    enum class Direction : unsigned char { Neutral, Left, Right, Number };

    Direction directionOf(char32_t c);

    QChar::Script m_script = QChar::Script_Unknown;
    Direction m_direction = Direction::Neutral;
    bool m_rightToLeft = false;
    bool m_afterAlone = false;
    bool m_any = false;
};

// Where plain text shown may end: within kMaxPlainText characters, each run
// after the first counting kRunCost more, never inside a surrogate pair.
// Every character counts, those a later bound leaves out too.
qsizetype plain_text_end(QStringView text);
}  // namespace layout_cost
