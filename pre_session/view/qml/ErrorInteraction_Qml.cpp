/*
 * Holds one error's text and visibility, passing each text through plain_peer_text() before the
 * page or the log gets it.
 */
#include "pre_session/view/qml/ErrorInteraction_Qml.h"

#include "session_base/log/ClientLog.h"
#include "session_base/view/peer_text.h"

ErrorInteraction_Qml::ErrorInteraction_Qml(const std::string& text)
    : m_message(plain_peer_text(QString::fromStdString(text)))
{
}

void ErrorInteraction_Qml::setMessage(const std::string& text)
{
    m_message = plain_peer_text(QString::fromStdString(text));
    emit messageChanged();
}

void ErrorInteraction_Qml::setErrorVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    emit errorVisibleChanged();
}

void ErrorInteraction_Qml::show_interaction()
{
    // The text is an argument, never the format, so a percent sign in it stays literal.
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Error: %s", m_message.toUtf8().constData());
    setErrorVisible(true);
}
