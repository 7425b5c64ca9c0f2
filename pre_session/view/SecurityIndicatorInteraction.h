#pragma once

#include <string>

#include "session_base/view/Interaction.h"

// Pages that show how far the broker's identity can be trusted, next to its
// address.
class SecurityIndicatorInteraction : public Interaction
{
public:
    enum ESecurityLevel
    {
        SECURITY_ERROR = 0,  // the server's identity was not verified
        SECURITY_ALERT = 1,  // the user chose to trust an unverified server
        SECURITY_GOOD = 2    // the identity was verified
    };

    ~SecurityIndicatorInteraction() override {}

    virtual void setSecurityIndicator(ESecurityLevel level, const std::string& text) = 0;
    virtual ESecurityLevel security_level() const = 0;
    virtual std::string security_text() const = 0;
};
