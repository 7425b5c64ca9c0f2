#pragma once

#include <QString>

#include <memory>

class QWidget;

// The branded pieces the session windows show, as the client's brand
// provides them: the name in titles and menus, the about body (a widget with
// a done() signal) and the page shown before the first image.
class SessionBranding
{
public:
    virtual ~SessionBranding() = default;

    virtual QString applicationName() const = 0;
    // New widgets, owned by the caller.
    virtual QWidget* createAboutContent() const = 0;
    virtual QWidget* createLoadingScreen() const = 0;

    // Plain pieces for a run without the client's brand.
    static std::shared_ptr<const SessionBranding> plain(const QString& applicationName);
};
