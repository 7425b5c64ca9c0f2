/*
 * Takes the old password and the new one twice, and keeps the OK button and the mismatch message
 * in step with the three fields. Typing in any field runs verify_matching_pwds; text set by the
 * caller sends no textEdited signal and is checked in show_interaction instead.
 * m_confirmation_typed holds the message back until the second new entry has been filled.
 */
#include "pre_session/view/qt/PasswordChangeInteraction_Qt.h"

#include <QPushButton>

#include "session_base/view/peer_text.h"

#include "ui_password_change_interaction.h"

PasswordChangeInteraction_Qt::PasswordChangeInteraction_Qt(const QString& title)
    : m_ui(std::make_unique<Ui::password_change_interactionClass>())
{
    m_ui->setupUi(this);
    setWindowTitle(title);
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_ui->mismatch_message_label->hide();
    // The old password takes no part in the comparison, but OK depends on it being filled, so its
    // edits run the check too.
    for (QLineEdit* field : {m_ui->old_pwd_lineEdit, m_ui->new_pwd_lineEdit_1})
        connect(field, &QLineEdit::textEdited, this, &PasswordChangeInteraction_Qt::verify_matching_pwds);
    connect(m_ui->new_pwd_lineEdit_2, &QLineEdit::textEdited, this, [this] {
        // Has to precede the check, or the first character typed here would not bring up the
        // message.
        m_confirmation_typed = true;
        verify_matching_pwds();
    });
}

PasswordChangeInteraction_Qt::~PasswordChangeInteraction_Qt() = default;

void PasswordChangeInteraction_Qt::show_interaction()
{
    verify_matching_pwds();
    SignInDialog_Qt<PasswordChangeInteraction>::show_interaction();
}

void PasswordChangeInteraction_Qt::setQuit()
{
    setFinishedMark(true);
}

bool PasswordChangeInteraction_Qt::verify_matching_pwds()
{
    // Byte for byte: case and trailing blanks count.
    const bool match = m_ui->new_pwd_lineEdit_1->text() == m_ui->new_pwd_lineEdit_2->text();
    m_ui->mismatch_message_label->setVisible(!match && m_confirmation_typed);
    // Old "a" with new "b" and "b" is complete. Three empty fields also match, yet stay incomplete
    // because of the two tests for emptiness.
    const bool complete =
        match && !m_ui->new_pwd_lineEdit_1->text().isEmpty() && !m_ui->old_pwd_lineEdit->text().isEmpty();
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(complete);
    return complete;
}

void PasswordChangeInteraction_Qt::set_info(const std::string& text)
{
    show_peer_text(*m_ui->info_label, QString::fromStdString(text));
}

std::string PasswordChangeInteraction_Qt::old_pwd()
{
    return m_ui->old_pwd_lineEdit->text().toStdString();
}

void PasswordChangeInteraction_Qt::set_old_pwd(const std::string& password)
{
    m_ui->old_pwd_lineEdit->setText(QString::fromStdString(password));
}

std::string PasswordChangeInteraction_Qt::new_pwd1()
{
    return m_ui->new_pwd_lineEdit_1->text().toStdString();
}

void PasswordChangeInteraction_Qt::set_new_pwd1(const std::string& password)
{
    m_ui->new_pwd_lineEdit_1->setText(QString::fromStdString(password));
}

std::string PasswordChangeInteraction_Qt::new_pwd2()
{
    return m_ui->new_pwd_lineEdit_2->text().toStdString();
}

void PasswordChangeInteraction_Qt::set_new_pwd2(const std::string& password)
{
    m_ui->new_pwd_lineEdit_2->setText(QString::fromStdString(password));
    // The flag follows the value set here: filled counts as typed, empty as not yet typed. The
    // message itself changes at the next check.
    m_confirmation_typed = !password.empty();
}

void PasswordChangeInteraction_Qt::set_widget_focus()
{
    if (m_ui->old_pwd_lineEdit->text().isEmpty())
        m_ui->old_pwd_lineEdit->setFocus(Qt::OtherFocusReason);
    else
        m_ui->buttonBox->setFocus(Qt::OtherFocusReason);
}

void PasswordChangeInteraction_Qt::clear_secrets()
{
    m_ui->old_pwd_lineEdit->clear();
    m_ui->new_pwd_lineEdit_1->clear();
    m_ui->new_pwd_lineEdit_2->clear();
    // Clearing the fields sends no textEdited, so the flag and the button are brought up to date
    // by hand. With the flag left on, the first character of the next new password would already
    // be reported as a mismatch.
    m_confirmation_typed = false;
    verify_matching_pwds();
}
