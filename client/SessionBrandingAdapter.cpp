/*
 * Forwards each branding request to the client's BrandingFactory, so the session windows depend
 * only on the SessionBranding interface. Nothing is cached: every call asks the factory again.
 */
#include "client/SessionBrandingAdapter.h"

#include "client/branding/AboutContent.h"
#include "client/branding/BrandingFactory.h"

SessionBrandingAdapter::SessionBrandingAdapter(const BrandingFactory& branding) : m_branding(branding) {}

QString SessionBrandingAdapter::applicationName() const
{
    return m_branding.applicationName();
}

QWidget* SessionBrandingAdapter::createAboutContent() const
{
    return m_branding.createAboutContent();
}

QWidget* SessionBrandingAdapter::createLoadingScreen() const
{
    return m_branding.createLoadingScreen();
}
