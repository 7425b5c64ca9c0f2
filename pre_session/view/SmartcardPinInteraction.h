#pragma once

#include <string>

#include "pre_session/view/SecurityIndicatorInteraction.h"

// Asks for the PIN of the user's smart card. The field is masked; the page
// names the card and shows the card's own warning about the attempts left.
class SmartcardPinInteraction : public SecurityIndicatorInteraction
{
public:
    ~SmartcardPinInteraction() override {}

    virtual std::string pin() = 0;
    virtual void set_pin(const std::string& pin) = 0;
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
