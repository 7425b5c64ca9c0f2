#pragma once

#include <string>

#include <QObject>
#include <QString>

#include "session_base/view/ErrorInteraction.h"

// An ordinary error of the QML view: a bubble on the current page, and on
// every page shown after it, until the user closes it or a page clears it.
// It never waits: the run loop returns at once after showing it.
class ErrorInteraction_Qml : public QObject, public ErrorInteraction
{
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool errorVisible READ errorVisible WRITE setErrorVisible NOTIFY errorVisibleChanged)

public:
    explicit ErrorInteraction_Qml(const std::string& text);

    QString message() const { return m_message; }
    bool errorVisible() const { return m_visible; }
    void setErrorVisible(bool visible);

    void setOptions(unsigned) override {}
    void setErrorMsg(const std::string& text) override { setMessage(text); }
    void setInfoMsg(const std::string& text) override { setMessage(text); }
    void setWarningMsg(const std::string& text) override { setMessage(text); }

    void show_interaction() override;
    void hide_interaction() override { setErrorVisible(false); }
    EResultType result_interaction() const override { return RESULT_NEXT; }
    bool isFinished() const override { return true; }
    void setFinished(bool) override {}

signals:
    void messageChanged();
    void errorVisibleChanged();

private:
    void setMessage(const std::string& text);

    QString m_message;
    bool m_visible = false;
};
