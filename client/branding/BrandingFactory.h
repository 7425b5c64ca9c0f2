#pragma once

#include <QString>

class AboutContent;
class QWidget;

// The branded pieces of the in-session windows: the application name, the
// about-box body and the page a display window shows before its first image.
class BrandingFactory
{
public:
    virtual ~BrandingFactory() {}

    virtual QString applicationName() const = 0;
    // New objects, owned by the caller.
    virtual AboutContent* createAboutContent() const;
    virtual QWidget* createLoadingScreen() const;
};
