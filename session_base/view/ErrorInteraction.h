#pragma once

#include <string>

#include "session_base/view/Interaction.h"

class ErrorInteraction : public Interaction
{
public:
    enum ErrorType
    {
        ERROR_TYPE_INFO = 0,
        ERROR_TYPE_WARNING = 1,
        ERROR_TYPE_ERROR = 2,
        // The current phase cannot go on after it.
        ERROR_TYPE_CATASTROPHIC = 3
    };

    virtual ~ErrorInteraction() {}

    // Only the two lowest bits count: 1 information look, 2 warning look,
    // 0 and 3 keep the error look.
    virtual void setOptions(unsigned options) = 0;
    virtual void setErrorMsg(const std::string& text) = 0;
    virtual void setInfoMsg(const std::string& text) = 0;
    virtual void setWarningMsg(const std::string& text) = 0;
};
