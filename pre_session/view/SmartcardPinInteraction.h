#pragma once

#include <string>

#include "pre_session/view/SecurityIndicatorInteraction.h"

// Asks for the PIN of the user's smart card.
class SmartcardPinInteraction : public SecurityIndicatorInteraction
{
public:
    ~SmartcardPinInteraction() override {}

    virtual std::string pin() = 0;
    virtual void set_pin(const std::string& pin) = 0;
    virtual void set_widget_focus() = 0;
};
