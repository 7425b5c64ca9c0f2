/*
 * Holds the disclaimer's text and the user's answer, and shows or hides its popup through
 * shownChanged.
 */
#include "pre_session/view/qml/DisclaimerInteraction_Qml.h"

#include "session_base/view/peer_text.h"

DisclaimerInteraction_Qml::DisclaimerInteraction_Qml() : m_message(QStringLiteral("Entry Text")) {}

void DisclaimerInteraction_Qml::set_disclaimer(const std::string& text)
{
    // An acceptance of an earlier text must not count for the new one.
    m_accepted = false;
    m_message = inert_peer_text(QString::fromStdString(text));
    emit messageChanged();
}

void DisclaimerInteraction_Qml::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

void DisclaimerInteraction_Qml::answer(bool accepted)
{
    // Stored before hiding, so handlers of shownChanged already see the answer.
    m_accepted = accepted;
    m_finished = true;
    setShown(false);
}

void DisclaimerInteraction_Qml::onNext()
{
    answer(true);
}

void DisclaimerInteraction_Qml::onPrev()
{
    answer(false);
}

void DisclaimerInteraction_Qml::setQuit()
{
    m_result = RESULT_QUIT;
    m_finished = true;
    setShown(false);
}
