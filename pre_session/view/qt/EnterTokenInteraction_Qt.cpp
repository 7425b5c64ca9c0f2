/*
 * Shows one field for a token code and hands its text to the caller as UTF-8.
 */
#include "pre_session/view/qt/EnterTokenInteraction_Qt.h"

#include "pre_session/view/qt/DialogButtons.h"
#include "ui_enter_token_interaction.h"

EnterTokenInteraction_Qt::EnterTokenInteraction_Qt(const QString& title)
    : m_ui(std::make_unique<Ui::enter_token_interactionClass>())
{
    m_ui->setupUi(this);
    setWindowTitle(title);
    // The form brings an empty-handed button box, so both buttons are added here, after setupUi
    // has created the box.
    dialog_buttons::add_ok(*m_ui->buttonBox);
    dialog_buttons::add_cancel(*m_ui->buttonBox);
}

EnterTokenInteraction_Qt::~EnterTokenInteraction_Qt() = default;

std::string EnterTokenInteraction_Qt::token()
{
    return m_ui->token_lineEdit->text().toStdString();
}

void EnterTokenInteraction_Qt::set_token(const std::string& token)
{
    m_ui->token_lineEdit->setText(QString::fromStdString(token));
}

void EnterTokenInteraction_Qt::set_widget_focus()
{
    if (m_ui->token_lineEdit->text().isEmpty())
        m_ui->token_lineEdit->setFocus(Qt::OtherFocusReason);
}
