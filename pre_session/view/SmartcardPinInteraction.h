#pragma once

#include <string>

#include "pre_session/view/SecurityIndicatorInteraction.h"
#include "session_base/secret/SecretString.h"

// Asks for the PIN of the user's smart card. The field is masked; the page
// names the card and shows the card's own warning about the attempts left.
class SmartcardPinInteraction : public SecurityIndicatorInteraction
{
public:
    ~SmartcardPinInteraction() override {}

    // Hands the typed PIN over and wipes the field; a second call gives
    // nothing.
    virtual SecretString take_pin() = 0;
    // Wipes the field and whatever the page still holds of a PIN.
    virtual void clear_pin() = 0;
    virtual void set_widget_focus() = 0;

    // The card's label as the token gives it (one line, bounded).
    virtual void set_card_label(const std::string& label) = 0;
    // A line above the field: why the PIN is asked again, or how few
    // attempts the card has left; empty shows none.
    virtual void set_notice(const std::string& text) = 0;
    // A reader with a keypad of its own: the page has no field and asks the
    // user to confirm and then type the PIN on the reader.
    virtual void set_pin_pad(bool pin_pad) = 0;
};
