/*
 * Joins the Qt interaction base to the StatusInteraction interface, so a caller that knows only
 * the interface can set the text, show, hide and finish the window.
 */
#pragma once

#include <memory>
#include <string>

#include <QString>

#include "session_base/view/StatusInteraction.h"
#include "session_base/view/impls/qt/BasicInteractionImpl_Qt.h"

namespace Ui
{
class status_interactionClass;
}

// The progress window of the widget view. Cancel finishes it with RESULT_CANCEL.
class StatusInteraction_Qt : public BasicInteractionImpl_Qt, public StatusInteraction
{
    Q_OBJECT

public:
    explicit StatusInteraction_Qt(const QString& title);
    ~StatusInteraction_Qt() override;

    void set_my_status_text(const std::string& text, const std::string& source) override;

    void show_interaction() override;
    void hide_interaction() override;
    EResultType result_interaction() const override;
    bool isFinished() const override;
    void setFinished(bool finished) override;

    QString statusText() const;

private:
    // The form class is only declared here, so the destructor is defined in the .cpp, where
    // unique_ptr sees the complete type.
    std::unique_ptr<Ui::status_interactionClass> m_ui;
};
