/*
 * Writes a security level and its text into the security_mode part of a page, so that views with a
 * security indicator can report it to the harness.
 */
#include "pre_session/view/impls/testView/SecurityModePage.h"

namespace
{
TestViewCmd::Response_SecurityModeType mode_for(SecurityIndicatorInteraction::ESecurityLevel level)
{
    switch (level)
    {
    case SecurityIndicatorInteraction::SECURITY_ERROR:
        return TestViewCmd::Response::SECURITY_ERROR;
    case SecurityIndicatorInteraction::SECURITY_ALERT:
        return TestViewCmd::Response::SECURITY_ALERT;
    case SecurityIndicatorInteraction::SECURITY_GOOD:
        return TestViewCmd::Response::SECURITY_GOOD;
    }
    // Reached when the level matches no case above; the page then says SECURITY_MODE_NA.
    return TestViewCmd::Response::SECURITY_MODE_NA;
}
}  // namespace

void add_security_mode(TestViewCmd::Response& page, SecurityIndicatorInteraction::ESecurityLevel level,
                       const std::string& text)
{
    // Creates the part if the page has none; a second call overwrites the mode and text.
    auto* security = page.mutable_security_mode();
    security->set_mode(mode_for(level));
    security->set_text(text);
}
