#pragma once

#include <string>

#include <QObject>
#include <QString>

#include "session_base/view/StatusInteraction.h"

// The QML view's status interaction: the pages read it as "statusInteraction"
// and show the progress text while statusVisible is true; cancel() is
// their STOP button and Escape.
class StatusInteraction_Qml : public QObject, public StatusInteraction
{
    Q_OBJECT
    Q_PROPERTY(bool statusVisible READ statusVisible NOTIFY statusVisibleChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

public:
    StatusInteraction_Qml();

    void set_my_status_text(const std::string& text, const std::string& source) override;
    void show_interaction() override;
    void hide_interaction() override;
    EResultType result_interaction() const override;
    void set_result_interaction(EResultType result) override;
    bool isFinished() const override;
    void setFinished(bool finished) override;
    void setQuit() override;

    bool statusVisible() const { return m_visible; }
    QString statusText() const { return m_text; }

    // The user stops what is being waited for: the wait ends as cancelled.
    // Nothing happens while no wait is shown.
    Q_INVOKABLE void cancel();

signals:
    void statusVisibleChanged();
    void statusTextChanged();

private:
    void setVisible(bool visible);

    QString m_text;
    bool m_visible = false;
    bool m_finished = false;
    EResultType m_result = RESULT_NONE;
};
