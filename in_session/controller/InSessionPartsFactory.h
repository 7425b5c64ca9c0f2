#pragma once

#include <memory>
#include <string>

class BrandingFactory;
class IEventSource;
class IInSessionGUI;
class KeyboardStateBase;
class SettingsManager;

// Makes the parts of a session phase that meet the user: the session
// windows, the keyboard below the toolkit and the local keyboard state.
// Tests hand in doubles.
class InSessionPartsFactory
{
public:
    virtual ~InSessionPartsFactory() = default;

    virtual std::unique_ptr<IInSessionGUI> createGUI(bool fullScreen, int numWindows, const std::string& sessionLabel,
                                                     const BrandingFactory& branding, SettingsManager& settings) = 0;
    virtual std::unique_ptr<IEventSource> createEventSource(SettingsManager& settings, const char* locale) = 0;
    virtual std::unique_ptr<KeyboardStateBase> createKeyboardState() = 0;
};
