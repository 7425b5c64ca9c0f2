#pragma once

#include <memory>
#include <string>

#include <QString>

#include "pre_session/view/EnterTokenInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

namespace Ui
{
class enter_token_interactionClass;
}

// The next code the SecurID token shows.
class EnterTokenInteraction_Qt : public SignInDialog_Qt<EnterTokenInteraction>
{
public:
    explicit EnterTokenInteraction_Qt(const QString& title);
    ~EnterTokenInteraction_Qt() override;

    std::string token() override;
    void set_token(const std::string& token) override;
    // Only an empty field takes the focus; otherwise it stays where it is.
    void set_widget_focus() override;

private:
    std::unique_ptr<Ui::enter_token_interactionClass> m_ui;
};
