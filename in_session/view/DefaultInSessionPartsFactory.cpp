#include "in_session/view/DefaultInSessionPartsFactory.h"

#include "in_session/view/MinimalEventSource.h"
#include "in_session/view/MinimalInSessionGUI.h"
#include "in_session/view/MinimalKeyboardState.h"

std::unique_ptr<IInSessionGUI> DefaultInSessionPartsFactory::createGUI(bool fullScreen, int, const std::string&,
                                                                       const BrandingFactory&,
                                                                       SettingsManager& settings)
{
    return std::make_unique<MinimalInSessionGUI>(fullScreen, settings);
}

std::unique_ptr<IEventSource> DefaultInSessionPartsFactory::createEventSource(SettingsManager&, const char*)
{
    return std::make_unique<MinimalEventSource>();
}

std::unique_ptr<KeyboardStateBase> DefaultInSessionPartsFactory::createKeyboardState()
{
    return std::make_unique<MinimalKeyboardState>();
}
