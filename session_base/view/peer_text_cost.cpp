/*
 * Charges each code point its UTF-16 length plus kRunCost where a new run is estimated, and ends
 * the text before the total passes kMaxPlainText. The estimate carries its state from one
 * character to the next, so one object serves one text, fed in order from the start.
 */
#include "session_base/view/peer_text_cost.h"

namespace layout_cost
{
namespace
{
bool is_mark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}
}  // namespace

bool LayoutRunEstimate::startsRun(char32_t c)
{
    // A zero-width space is left out: the rebuild adds them between
    // clusters, and a text counts alike with and without them.
    if (c == 0x200B)
        return false;
    const bool alone = c == '\t' || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    // A tab or direction control is a run alone, so the character after it starts one too: "a",
    // tab, "b" gives false, true, true.
    bool starts = m_afterAlone || (alone && m_any);
    m_afterAlone = alone;
    m_any = true;
    if (alone)
        return starts;
    const QChar::Script script = QChar::script(c);
    if (script != QChar::Script_Common && script != QChar::Script_Inherited && script != QChar::Script_Unknown &&
        !is_mark(c)) {
        starts = starts || (m_script != QChar::Script_Unknown && script != m_script);
        m_script = script;
    }
    const Direction direction = directionOf(c);
    if (direction != Direction::Neutral) {
        starts = starts || (m_direction != Direction::Neutral && direction != m_direction);
        m_direction = direction;
    }
    return starts;
}

LayoutRunEstimate::Direction LayoutRunEstimate::directionOf(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirL:
        m_rightToLeft = false;
        return Direction::Left;
    case QChar::DirR:
    case QChar::DirAL:
        m_rightToLeft = true;
        return Direction::Right;
    case QChar::DirAN:
        return Direction::Number;
    // European digits count as Left until a right-to-left letter has been seen. The flag is needed
    // because m_direction may already hold Number by the second digit.
    case QChar::DirEN:
        return m_rightToLeft ? Direction::Number : Direction::Left;
    default:
        return Direction::Neutral;
    }
}

qsizetype plain_text_end(QStringView text)
{
    LayoutRunEstimate runs;
    qsizetype spent = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        // A surrogate pair that starts a run costs 2 + 4 = 6, a plain letter inside a run costs 1.
        const qsizetype cost = (pair ? 2 : 1) + (runs.startsRun(c) ? peer_text_bounds::kRunCost : 0);
        // Tested before i moves, so a pair that does not fit is left out whole.
        if (spent + cost > peer_text_bounds::kMaxPlainText)
            break;
        spent += cost;
        i += pair ? 2 : 1;
    }
    return i;
}
}  // namespace layout_cost
