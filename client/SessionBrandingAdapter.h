/*
 * Lets session windows use the client's branding through their own interface, without knowing
 * BrandingFactory.
 */
#pragma once

#include "in_session/view/SessionBranding.h"

class BrandingFactory;

// The client's brand handed to the session windows.
class SessionBrandingAdapter : public SessionBranding
{
public:
    explicit SessionBrandingAdapter(const BrandingFactory& branding);

    QString applicationName() const override;
    QWidget* createAboutContent() const override;
    QWidget* createLoadingScreen() const override;

private:
    // Not owned; the factory must outlive this adapter.
    const BrandingFactory& m_branding;
};
