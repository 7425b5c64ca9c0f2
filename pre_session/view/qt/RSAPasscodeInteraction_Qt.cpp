/*
 * Wraps a generated form that asks for a user name and a passcode, and gives its callers plain
 * UTF-8 strings in place of Qt types. The two line edits are the only store for these values:
 * setters write into them and getters read back whatever they hold at that moment, including what
 * the user has typed since. set_widget_focus() depends on the same fields, so it belongs after any
 * prefilling.
 */
#include "pre_session/view/qt/RSAPasscodeInteraction_Qt.h"

#include "pre_session/view/qt/DialogButtons.h"
#include "ui_enter_rsa_passcode_interaction.h"

RSAPasscodeInteraction_Qt::RSAPasscodeInteraction_Qt(const QString& title)
    : m_ui(std::make_unique<Ui::enter_rsa_passcode_interactionClass>())
{
    m_ui->setupUi(this);
    // The labels exist only once setupUi() has run, so this cannot move above it.
    setSecurityIndicatorLabels(m_ui->imgSecurity, m_ui->lblServer);
    setWindowTitle(title);
    dialog_buttons::add_ok(*m_ui->buttonBox);
    dialog_buttons::add_cancel(*m_ui->buttonBox);
}

RSAPasscodeInteraction_Qt::~RSAPasscodeInteraction_Qt() = default;

void RSAPasscodeInteraction_Qt::set_readonly_username(bool readonly)
{
    // Locking affects typing alone: set_username() can still fill a locked field. Disabling it as
    // well greys it and takes it out of the tab order.
    m_ui->username_lineEdit->setReadOnly(readonly);
    m_ui->username_lineEdit->setEnabled(!readonly);
}

std::string RSAPasscodeInteraction_Qt::username()
{
    return m_ui->username_lineEdit->text().toStdString();
}

void RSAPasscodeInteraction_Qt::set_username(const std::string& name)
{
    m_ui->username_lineEdit->setText(QString::fromStdString(name));
}

std::string RSAPasscodeInteraction_Qt::passcode()
{
    return m_ui->passcode_lineEdit->text().toStdString();
}

void RSAPasscodeInteraction_Qt::set_passcode(const std::string& passcode)
{
    m_ui->passcode_lineEdit->setText(QString::fromStdString(passcode));
}

void RSAPasscodeInteraction_Qt::set_widget_focus()
{
    // The first empty field gets the focus, and the buttons get it when both are filled. With a
    // user name set and no passcode, the cursor lands in the passcode field.
    QWidget* target = m_ui->buttonBox;
    if (m_ui->username_lineEdit->text().isEmpty())
        target = m_ui->username_lineEdit;
    else if (m_ui->passcode_lineEdit->text().isEmpty())
        target = m_ui->passcode_lineEdit;
    target->setFocus(Qt::OtherFocusReason);
}
