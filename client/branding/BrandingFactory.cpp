/*
 * Supplies the about body and loading page for brandings that do not override them.
 */
#include "client/branding/BrandingFactory.h"

#include <QCoreApplication>
#include <QLabel>

#include "client/branding/DefaultAboutContent.h"

AboutContent* BrandingFactory::createAboutContent() const
{
    return new DefaultAboutContent();
}

QWidget* BrandingFactory::createLoadingScreen() const
{
    // Translated once, so a later language change leaves it as is.
    auto* label = new QLabel(QCoreApplication::translate("QWidget", "Loading ..."));
    label->setAlignment(Qt::AlignCenter);
    return label;
}
