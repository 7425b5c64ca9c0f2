#pragma once

#include <string>

#include "pre_session/view/SecurityIndicatorInteraction.h"

// SecurID sign-in: user name and passcode.
class RsaPasscodeInteraction : public SecurityIndicatorInteraction
{
public:
    ~RsaPasscodeInteraction() override {}

    virtual void set_readonly_username(bool readonly) = 0;
    virtual std::string username() = 0;
    virtual void set_username(const std::string& name) = 0;
    virtual std::string passcode() = 0;
    virtual void set_passcode(const std::string& passcode) = 0;
    // Focus on the first empty field, else on the buttons.
    virtual void set_widget_focus() = 0;
};
