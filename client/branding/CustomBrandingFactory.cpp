/*
 * Gives the brand's name, untranslated, and a new about body without a parent on each call.
 */
#include "client/branding/CustomBrandingFactory.h"

#include "client/branding/HalvaneAboutContent.h"

QString CustomBrandingFactory::applicationName() const
{
    return QStringLiteral("Halvane Vorix Client");
}

AboutContent* CustomBrandingFactory::createAboutContent() const
{
    return new HalvaneAboutContent();
}
