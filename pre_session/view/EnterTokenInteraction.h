#pragma once

#include <string>

#include "session_base/view/Interaction.h"

// Asks for the next SecurID token code.
class EnterTokenInteraction : public Interaction
{
public:
    ~EnterTokenInteraction() override {}

    virtual std::string token() = 0;
    virtual void set_token(const std::string& token) = 0;
    virtual void set_widget_focus() = 0;
};
