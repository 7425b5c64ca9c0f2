#pragma once

#include <string>

#include "session_base/view/Interaction.h"

class StatusInteraction : public Interaction
{
public:
    virtual ~StatusInteraction() {}

    // Shows text as the current progress message; source names the caller.
    virtual void set_my_status_text(const std::string& text, const std::string& source) = 0;

    // Logs the text, then shows it. Callers use this one.
    void set_status_text(const std::string& text, const std::string& source);
};
