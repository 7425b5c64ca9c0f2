#pragma once

#include <string>

class ErrorInteraction;
class StatusInteraction;

// What a view hands the in-session code for status lines and error messages.
class InSessionView
{
public:
    virtual ~InSessionView() {}

    virtual StatusInteraction* get_status_interaction() = 0;
    // A new error interaction holding text; the caller owns it.
    virtual ErrorInteraction* get_error_interaction(const std::string& text) = 0;
};
