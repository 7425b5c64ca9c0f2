/*
 * Holds the severe error's text and answer and tells the popup when to show or hide.
 */
#include "pre_session/view/qml/CatastrophicErrorInteraction.h"

CatastrophicErrorInteraction::CatastrophicErrorInteraction() : m_message(QStringLiteral("Creation message")) {}

void CatastrophicErrorInteraction::setMessage(const std::string& text)
{
    m_message = QString::fromStdString(text);
    emit messageChanged();
}

void CatastrophicErrorInteraction::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

void CatastrophicErrorInteraction::onNext()
{
    // Result and finished flag are set before shownChanged goes out, so its handlers already find
    // the answer.
    m_result = RESULT_NEXT;
    m_finished = true;
    setShown(false);
}

void CatastrophicErrorInteraction::setQuit()
{
    m_result = RESULT_QUIT;
    m_finished = true;
    setShown(false);
}
