#pragma once

#include <QObject>

class QQuickWidget;

// Keeps the place a Qt Quick widget's scene believes it is at on the screen
// where the widget really is. The scene is drawn off screen and learns its
// place only when the widget itself moves inside its window; a window that
// the window manager places or frames, or that the user moves, leaves it
// behind, and then everything the scene tells from it (the positions a
// screen reader is given for each control, popups' screen places) is off.
class QuickWidgetPlacement : public QObject
{
public:
    // Follows `host`'s top-level window from now on; lives as long as `host`.
    static void follow(QQuickWidget& host);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QuickWidgetPlacement(QQuickWidget& host);
    void place();

    QQuickWidget& m_host;
};
