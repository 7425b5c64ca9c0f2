#pragma once

#include <memory>

#include <QString>

#include "pre_session/view/WaitForNextTokenInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

namespace Ui
{
class wait_for_next_token_interactionClass;
}

// Asks the user to wait for the token's next code. Only OK; Escape still
// cancels.
class WaitForNextTokenInteraction_Qt : public SignInDialog_Qt<WaitForNextTokenInteraction>
{
public:
    WaitForNextTokenInteraction_Qt(std::weak_ptr<SettingsManager> settings, const QString& title);
    ~WaitForNextTokenInteraction_Qt() override;

    void set_widget_focus() override;

private:
    std::unique_ptr<Ui::wait_for_next_token_interactionClass> m_ui;
};
