#pragma once

#include <chrono>

#include <QElapsedTimer>
#include <QObject>

class QWidget;

// Holds a widget's style animation (the moving stripes of a busy bar, for
// one) to a frame rate of its own. The style steps its animations on the
// animation clock, every 16 ms or at each turn of a polling loop, and has
// the whole widget repainted at every step; for a busy bar that may run for
// minutes that repainting is nearly all the processor time its window takes.
// Steps in between frames are accepted, so the style keeps its animation
// running, but they draw nothing; a frame draws the style's current step, so
// the motion keeps its speed with fewer frames. A hidden widget accepts no
// step, which lets the style stop the animation as it would without a pacer.
// The pacer is a child of the widget and filters its events.
class StyleAnimationPacer : public QObject
{
    Q_OBJECT

public:
    StyleAnimationPacer(QWidget* widget, std::chrono::milliseconds frame_interval);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget;
    std::chrono::milliseconds m_frame_interval;
    QElapsedTimer m_since_frame;
};
