#pragma once

#include "in_session/controller/InSessionPartsFactory.h"

#include <functional>

class SessionBranding;

// The parts this build runs a session with: session windows, keyboard
// capture and the X lock keys in a widget application; windowless parts
// without one.
class DefaultInSessionPartsFactory : public InSessionPartsFactory
{
public:
    // The client's brand as the windows use it; the brand's own classes live
    // above the session phase.
    using BrandingAdapter = std::function<std::shared_ptr<const SessionBranding>(const BrandingFactory&)>;

    explicit DefaultInSessionPartsFactory(BrandingAdapter adapter = BrandingAdapter());

    std::unique_ptr<IInSessionGUI> createGUI(bool fullScreen, int numWindows, const std::string& sessionLabel,
                                             const BrandingFactory& branding, SettingsManager& settings) override;
    std::unique_ptr<IEventSource> createEventSource(SettingsManager& settings, const char* locale) override;
    std::unique_ptr<KeyboardStateBase> createKeyboardState() override;

private:
    BrandingAdapter m_adapter;
};
