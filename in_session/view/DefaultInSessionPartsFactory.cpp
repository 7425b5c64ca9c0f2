/*
 * Builds the GUI, event source and keyboard state of a session, each in a widget or a windowless
 * form. Every create call tests the kind of the running application object for itself, so that
 * object should exist before the first call. Only the GUI with windows uses the branding adapter
 * given at construction.
 */
#include "in_session/view/DefaultInSessionPartsFactory.h"

#include "in_session/view/EventSourceQt.h"
#include "in_session/view/InSessionGUI_Qt.h"
#include "in_session/view/KeyboardStateX11.h"
#include "in_session/view/MinimalEventSource.h"
#include "in_session/view/MinimalInSessionGUI.h"
#include "in_session/view/MinimalKeyboardState.h"
#include "in_session/view/SessionBranding.h"
#include "in_session/view/XKeyboardAccess.h"

#include <QApplication>

namespace
{
// Windows and keyboard capture need a widget application; a run without one
// (a program that only drives the session) gets the windowless parts.
bool widgetsAvailable()
{
    // Before any application object exists, instance() is null and the cast gives null too, so the
    // answer is false.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}
}  // namespace

DefaultInSessionPartsFactory::DefaultInSessionPartsFactory(BrandingAdapter adapter) : m_adapter(std::move(adapter)) {}

std::unique_ptr<IInSessionGUI> DefaultInSessionPartsFactory::createGUI(bool fullScreen, int numWindows,
                                                                       const std::string& sessionLabel,
                                                                       const BrandingFactory& branding,
                                                                       SettingsManager& settings)
{
    if (!widgetsAvailable())
        return std::make_unique<MinimalInSessionGUI>(fullScreen, settings);
    // An empty std::function tests false, and calling it would throw std::bad_function_call, so a
    // missing adapter falls back to the application's name.
    std::shared_ptr<const SessionBranding> sessionBranding =
        m_adapter ? m_adapter(branding) : SessionBranding::plain(QCoreApplication::applicationName());
    // A copy of the name, which stays valid after sessionBranding is handed over below.
    const QString name = sessionBranding->applicationName();
    return std::make_unique<InSessionGUI_Qt>(fullScreen, numWindows, name, sessionLabel, std::move(sessionBranding),
                                             settings);
}

std::unique_ptr<IEventSource> DefaultInSessionPartsFactory::createEventSource(SettingsManager& settings,
                                                                              const char* locale)
{
    if (!widgetsAvailable())
        return std::make_unique<MinimalEventSource>();
    return std::make_unique<EventSourceQt>(settings, locale);
}

std::unique_ptr<KeyboardStateBase> DefaultInSessionPartsFactory::createKeyboardState()
{
    // The test is repeated, not remembered: a QApplication created after createEventSource would
    // give this part a different kind from the event source.
    if (!widgetsAvailable())
        return std::make_unique<MinimalKeyboardState>();
    return std::make_unique<KeyboardStateX11>(XKeyboardAccess::createForApplication());
}
