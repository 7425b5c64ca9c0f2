/*
 * Keeps the text, visibility and outcome of a wait. Text and visibility changes are signalled to
 * the pages, whereas the result and the finished flag are plain values to be polled. Showing or
 * hiding leaves both of those as they were, so an earlier outcome stays until a setter replaces
 * it.
 */
#include "session_base/view/impls/qml/StatusInteraction_Qml.h"

#include "session_base/log/ClientLog.h"

StatusInteraction_Qml::StatusInteraction_Qml() = default;

void StatusInteraction_Qml::set_my_status_text(const std::string& text, const std::string&)
{
    const QString value = QString::fromStdString(text);
    // An unchanged text emits nothing, which spares the pages a needless update.
    if (value == m_text)
        return;
    m_text = value;
    emit statusTextChanged();
}

void StatusInteraction_Qml::show_interaction()
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Status: %s", m_text.toUtf8().constData());
    setVisible(true);
}

void StatusInteraction_Qml::hide_interaction()
{
    setVisible(false);
}

void StatusInteraction_Qml::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    emit statusVisibleChanged();
}

Interaction::EResultType StatusInteraction_Qml::result_interaction() const
{
    return m_result;
}

void StatusInteraction_Qml::set_result_interaction(EResultType result)
{
    m_result = result;
}

bool StatusInteraction_Qml::isFinished() const
{
    return m_finished;
}

void StatusInteraction_Qml::setFinished(bool finished)
{
    m_finished = finished;
}

void StatusInteraction_Qml::cancel()
{
    // A press that arrives after the wait was hidden must not mark it cancelled.
    if (!m_visible)
        return;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "The user stopped the wait: %s", m_text.toUtf8().constData());
    m_result = RESULT_CANCEL;
    m_finished = true;
}

// Unlike cancel(), this takes effect even while nothing is shown.
void StatusInteraction_Qml::setQuit()
{
    m_result = RESULT_QUIT;
    m_finished = true;
}
