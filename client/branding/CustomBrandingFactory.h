#pragma once

#include "client/branding/BrandingFactory.h"

// The client's brand: its name and its about body; the loading screen is the default.
class CustomBrandingFactory : public BrandingFactory
{
public:
    QString applicationName() const override;
    AboutContent* createAboutContent() const override;
};
