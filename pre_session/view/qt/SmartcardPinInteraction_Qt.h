#pragma once

#include <string>

#include <QString>

#include "pre_session/view/SmartcardPinInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// The smart card's PIN: a masked field under the card's name, the card's
// warning about attempts left, and the broker's address with its trust. On a
// reader with a keypad the field goes and the dialog says to use the reader.
class SmartcardPinInteraction_Qt : public IndicatedSignInDialog_Qt<SmartcardPinInteraction>
{
public:
    explicit SmartcardPinInteraction_Qt(const QString& title);
    ~SmartcardPinInteraction_Qt() override;

    SecretString take_pin() override;
    void clear_pin() override;
    void set_widget_focus() override;
    void set_card_label(const std::string& label) override;
    void set_notice(const std::string& text) override;
    void set_pin_pad(bool pin_pad) override;

private:
    QLabel* m_security_icon;
    QLabel* m_server;
    QLabel* m_card;
    QLabel* m_notice;
    QLabel* m_prompt;
    QLineEdit* m_pin;
    QDialogButtonBox* m_buttons;
};
