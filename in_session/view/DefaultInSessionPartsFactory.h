#pragma once

#include "in_session/controller/InSessionPartsFactory.h"

// The parts this build runs a session with: windowless ones.
class DefaultInSessionPartsFactory : public InSessionPartsFactory
{
public:
    std::unique_ptr<IInSessionGUI> createGUI(bool fullScreen, int numWindows, const std::string& sessionLabel,
                                             const BrandingFactory& branding, SettingsManager& settings) override;
    std::unique_ptr<IEventSource> createEventSource(SettingsManager& settings, const char* locale) override;
    std::unique_ptr<KeyboardStateBase> createKeyboardState() override;
};
