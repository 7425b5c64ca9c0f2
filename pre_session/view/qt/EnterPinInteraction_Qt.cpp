/*
 * Takes a new PIN twice and checks the two entries against each other. Typing in either field runs
 * verify_matching_PINs through textEdited, a signal Qt does not send for setText. Values set by
 * the caller are therefore checked when show_interaction runs, before the dialog appears.
 */
#include "pre_session/view/qt/EnterPinInteraction_Qt.h"

#include <QPushButton>

#include "ui_enter_pin_interaction.h"

EnterPinInteraction_Qt::EnterPinInteraction_Qt(std::weak_ptr<SettingsManager> settings, const QString& title)
    : SignInDialog_Qt<EnterPinInteraction>(std::move(settings)), m_ui(std::make_unique<Ui::enter_pin_interactionClass>())
{
    m_ui->setupUi(this);
    setWindowTitle(title);
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_ui->mismatch_message_label->hide();
    connect(m_ui->pin_lineEdit, &QLineEdit::textEdited, this, &EnterPinInteraction_Qt::verify_matching_PINs);
    connect(m_ui->pin_lineEdit_2, &QLineEdit::textEdited, this, [this] {
        // Set before the check, which reads it to decide whether the mismatch message may show.
        m_second_typed = true;
        verify_matching_PINs();
    });
}

EnterPinInteraction_Qt::~EnterPinInteraction_Qt() = default;

void EnterPinInteraction_Qt::show_interaction()
{
    verify_matching_PINs();
    SignInDialog_Qt<EnterPinInteraction>::show_interaction();
}

bool EnterPinInteraction_Qt::verify_matching_PINs()
{
    const bool match = m_ui->pin_lineEdit->text() == m_ui->pin_lineEdit_2->text();
    m_ui->mismatch_message_label->setVisible(!match && m_second_typed);
    // Two empty fields are equal too, so emptiness is tested separately; one field is enough, as
    // both hold the same text here. "1234" against "123" turns OK off, and "1234" twice turns it
    // on.
    const bool complete = match && !m_ui->pin_lineEdit->text().isEmpty();
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(complete);
    return complete;
}

std::string EnterPinInteraction_Qt::pin1()
{
    return m_ui->pin_lineEdit->text().toStdString();
}

void EnterPinInteraction_Qt::set_pin1(const std::string& pin)
{
    m_ui->pin_lineEdit->setText(QString::fromStdString(pin));
}

std::string EnterPinInteraction_Qt::pin2()
{
    return m_ui->pin_lineEdit_2->text().toStdString();
}

void EnterPinInteraction_Qt::set_pin2(const std::string& pin)
{
    m_ui->pin_lineEdit_2->setText(QString::fromStdString(pin));
    // A second entry filled in by the caller counts as typed, and emptying it silences the
    // mismatch message again.
    m_second_typed = !pin.empty();
}

void EnterPinInteraction_Qt::set_widget_focus()
{
    QWidget* target = m_ui->buttonBox;
    if (m_ui->pin_lineEdit->text().isEmpty())
        target = m_ui->pin_lineEdit;
    else if (m_ui->pin_lineEdit_2->text().isEmpty())
        target = m_ui->pin_lineEdit_2;
    target->setFocus(Qt::OtherFocusReason);
}
