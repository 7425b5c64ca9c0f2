#pragma once

#include <memory>
#include <string>

#include <QString>

#include "session_base/view/ErrorInteraction.h"
#include "session_base/view/impls/qt/BasicInteractionImpl_Qt.h"

class PeerTextCopy;
class QScrollArea;

namespace Ui
{
class error_interactionClass;
}

// The error, warning and information dialog of both views and of the
// in-session view. Its text is always shown as plain text.
class ErrorInteraction_Qt : public BasicInteractionImpl_Qt, public ErrorInteraction
{
    Q_OBJECT

public:
    ErrorInteraction_Qt(const QString& title, const std::string& text);
    ~ErrorInteraction_Qt() override;

    void setMsg(const std::string& text, ErrorInteraction::ErrorType type);

    void setOptions(unsigned options) override;
    void setErrorMsg(const std::string& text) override;
    void setInfoMsg(const std::string& text) override;
    void setWarningMsg(const std::string& text) override;

    void show_interaction() override;
    void hide_interaction() override;
    EResultType result_interaction() const override;
    bool isFinished() const override;
    void setFinished(bool finished) override;

    QString messageText() const;

private:
    enum class Look
    {
        Info,
        Warning,
        Error
    };
    void applyLook(Look look);
    void fitToText();

    std::unique_ptr<Ui::error_interactionClass> m_ui;
    QScrollArea* m_textArea = nullptr;
    PeerTextCopy* m_copy = nullptr;  // owned by the message's label
    QString m_title;
};
