/*
 * Builds the wait-for-next-token dialog from its generated form, then sets its title, its OK
 * button and where focus goes.
 */
#include "pre_session/view/qt/WaitForNextTokenInteraction_Qt.h"

#include "pre_session/view/qt/DialogButtons.h"
#include "ui_wait_for_next_token_interaction.h"

WaitForNextTokenInteraction_Qt::WaitForNextTokenInteraction_Qt(std::weak_ptr<SettingsManager> settings,
                                                               const QString& title)
    : SignInDialog_Qt<WaitForNextTokenInteraction>(std::move(settings)),
      m_ui(std::make_unique<Ui::wait_for_next_token_interactionClass>())
{
    m_ui->setupUi(this);
    setWindowTitle(title);
    dialog_buttons::add_ok(*m_ui->buttonBox);
}

// Defaulted here, where the generated form class is complete: the header only forward-declares it,
// and unique_ptr needs the full type to delete it.
WaitForNextTokenInteraction_Qt::~WaitForNextTokenInteraction_Qt() = default;

void WaitForNextTokenInteraction_Qt::set_widget_focus()
{
    m_ui->buttonBox->setFocus(Qt::OtherFocusReason);
}
