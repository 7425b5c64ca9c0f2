#pragma once

#include <string>

#include <QObject>
#include <QString>

#include "pre_session/view/DisclaimerInteraction.h"

// The disclaimer: a popup of the page host's shell over the current page,
// kept by the view for its whole life. Accept and Decline both answer
// RESULT_NEXT; get_accepted() tells them apart.
class DisclaimerInteraction_Qml : public QObject, public DisclaimerInteraction
{
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    DisclaimerInteraction_Qml();

    QString message() const { return m_message; }
    bool shown() const { return m_shown; }

    void set_disclaimer(const std::string& text) override;
    bool get_accepted() const override { return m_accepted; }

    void show_interaction() override { setShown(true); }
    void hide_interaction() override { setShown(false); }
    EResultType result_interaction() const override { return m_result; }
    bool isFinished() const override { return m_finished; }
    void setFinished(bool finished) override { m_finished = finished; }
    void setQuit() override;

public slots:
    void onNext();
    void onPrev();

signals:
    void messageChanged();
    void shownChanged();

private:
    void answer(bool accepted);
    void setShown(bool shown);

    QString m_message;
    bool m_shown = false;
    bool m_accepted = false;
    bool m_finished = false;
    EResultType m_result = RESULT_NEXT;
};
