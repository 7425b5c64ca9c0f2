/*
 * Builds the PIN dialog in code and moves the typed PIN out of its field as a SecretString. The
 * card's name, a notice and the prompt are separate labels that can be changed at any time, before
 * or after the dialog is shown. Keypad mode hides the field, and that hidden state is also what
 * set_widget_focus() checks, so no separate flag is kept. Both take_pin() and clear_pin() leave
 * the field empty, so a PIN has to be taken before it is cleared.
 */
#include "pre_session/view/qt/SmartcardPinInteraction_Qt.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

#include "pre_session/view/qt/DialogButtons.h"
#include "session_base/view/secret_text.h"

namespace {

// A card's texts are shown as they are: plain, never as markup.
QLabel* plain_label(QWidget* parent)
{
    // The parent owns the label, so the raw pointer returned needs no delete.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Each widget is created as a child of the dialog, which deletes it; the members are plain
// pointers for later access and own nothing.
SmartcardPinInteraction_Qt::SmartcardPinInteraction_Qt(const QString& title)
    : m_security_icon(new QLabel(this)),
      m_server(new QLabel(this)),
      m_card(plain_label(this)),
      m_notice(plain_label(this)),
      m_prompt(plain_label(this)),
      m_pin(new QLineEdit(this)),
      m_buttons(new QDialogButtonBox(this))
{
    setWindowTitle(title);
    setObjectName("smartcard_pin_interaction");
    auto* layout = new QVBoxLayout(this);
    auto* server_row = new QHBoxLayout();
    server_row->addWidget(m_security_icon);
    server_row->addWidget(m_server, 1);
    layout->addLayout(server_row);
    layout->addWidget(m_card);
    m_notice->setObjectName("notice");
    // Red that keeps 4.5:1 against the dialog, light or dark.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    // Picked once, from the palette at construction: a window lightness of 0.2 counts as dark and
    // gets the pale red, 0.9 gets the deep red.
    m_notice->setStyleSheet(dark ? "color: #ff8a8a;" : "color: #b00000;");
    m_notice->hide();
    layout->addWidget(m_notice);
    m_prompt->setText(QCoreApplication::translate("SmartcardPinInteraction_Qt", "Enter the PIN of your smart card:"));
    layout->addWidget(m_prompt);
    m_pin->setObjectName("pin_lineEdit");
    m_prompt->setBuddy(m_pin);
    m_pin->setEchoMode(QLineEdit::Password);
    // The field takes no more than 256 characters; anything typed or pasted beyond that is dropped
    // by the line edit.
    m_pin->setMaxLength(256);
    // Password mode governs only what the field draws. These hints ask an input method or
    // on-screen keyboard not to predict from the PIN or store it.
    m_pin->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    layout->addWidget(m_pin);
    layout->addWidget(m_buttons);
    setSecurityIndicatorLabels(m_security_icon, m_server);
    dialog_buttons::add_ok(*m_buttons);
    dialog_buttons::add_cancel(*m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(380);
}

SmartcardPinInteraction_Qt::~SmartcardPinInteraction_Qt() = default;

SecretString SmartcardPinInteraction_Qt::take_pin()
{
    QString typed = m_pin->text();
    SecretString pin = take_secret_text(typed);
    // The field is emptied as the PIN is handed over, so a second call without new typing finds no
    // text, and a dialog shown again starts blank.
    m_pin->clear();
    return pin;
}

void SmartcardPinInteraction_Qt::clear_pin()
{
    QString typed = m_pin->text();
    wipe_text(typed);
    m_pin->clear();
}

void SmartcardPinInteraction_Qt::set_widget_focus()
{
    // isHidden() tells whether the field itself was hidden, as set_pin_pad(true) does. isVisible()
    // would not do here: it is also false while the dialog has yet to be shown, and the focus
    // request would be lost.
    if (!m_pin->isHidden())
        m_pin->setFocus(Qt::OtherFocusReason);
}

void SmartcardPinInteraction_Qt::set_card_label(const std::string& label)
{
    // An empty label clears the line, so the name of an earlier card does not stay on screen.
    m_card->setText(label.empty() ? QString() : QCoreApplication::translate("SmartcardPinInteraction_Qt", "Smart card: %1").arg(QString::fromStdString(label)));
}

void SmartcardPinInteraction_Qt::set_notice(const std::string& notice)
{
    m_notice->setText(QString::fromStdString(notice));
    // An empty notice hides the label, so it takes no room in the layout.
    m_notice->setVisible(!notice.empty());
    // A notice of two lines must not squeeze the field.
    adjustSize();
}

void SmartcardPinInteraction_Qt::set_pin_pad(bool pin_pad)
{
    // Works in both directions: passing false brings back the field and the prompt the constructor
    // set, so one dialog can serve either kind of reader.
    m_pin->setVisible(!pin_pad);
    m_prompt->setText(pin_pad ? QCoreApplication::translate("SmartcardPinInteraction_Qt", "Press OK, then enter your PIN on the card reader's keypad.")
                              : QCoreApplication::translate("SmartcardPinInteraction_Qt", "Enter the PIN of your smart card:"));
}
