#pragma once

#include <memory>
#include <string>

#include <QString>

#include "pre_session/view/DisclaimerInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

namespace Ui
{
class disclaimer_interactionClass;
}

// The broker's disclaimer in a scrolling box. OK accepts it; Cancel declines,
// which cancels the sign-in. The text is fixed when the dialog is made.
class DisclaimerInteraction_Qt : public SignInDialog_Qt<DisclaimerInteraction>
{
public:
    DisclaimerInteraction_Qt(const std::string& text, const QString& title);
    ~DisclaimerInteraction_Qt() override;

    void set_disclaimer(const std::string&) override {}
    // A declined disclaimer never reaches the caller as an answer.
    bool get_accepted() const override { return true; }

    QString disclaimerText() const;

private:
    void fitMessage();

    std::unique_ptr<Ui::disclaimer_interactionClass> m_ui;
};
