#pragma once

#include <string>

#include <QObject>
#include <QString>

#include "session_base/view/ErrorInteraction.h"

// The severe error: a modal popup of the page host's shell, above every page.
// It belongs to the view, not to a page, so it survives page changes. It hides
// itself when answered, since the run loop hides nothing after it.
class CatastrophicErrorInteraction : public QObject, public ErrorInteraction
{
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    CatastrophicErrorInteraction();

    QString message() const { return m_message; }
    bool shown() const { return m_shown; }

    void setOptions(unsigned) override {}
    void setErrorMsg(const std::string& text) override { setMessage(text); }
    void setInfoMsg(const std::string& text) override { setMessage(text); }
    void setWarningMsg(const std::string& text) override { setMessage(text); }

    void show_interaction() override { setShown(true); }
    void hide_interaction() override { setShown(false); }
    EResultType result_interaction() const override { return m_result; }
    bool isFinished() const override { return m_finished; }
    void setFinished(bool finished) override { m_finished = finished; }
    void setQuit() override;

public slots:
    // Close or Escape.
    void onNext();

signals:
    void messageChanged();
    void shownChanged();

private:
    void setMessage(const std::string& text);
    void setShown(bool shown);

    QString m_message;
    bool m_shown = false;
    bool m_finished = false;
    EResultType m_result = RESULT_NONE;
};
