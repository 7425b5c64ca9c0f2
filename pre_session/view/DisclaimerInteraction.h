#pragma once

#include <string>

#include "session_base/view/Interaction.h"

// Shows the broker's disclaimer; Accept and Decline both finish the page.
class DisclaimerInteraction : public Interaction
{
public:
    ~DisclaimerInteraction() override {}

    virtual void set_disclaimer(const std::string& text) = 0;
    virtual bool get_accepted() const = 0;
};
