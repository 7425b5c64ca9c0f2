/*
 * Computes where a top-level window goes so that its frame stays on the screen. Sizes are the
 * window's own, while positions are those of its frame, so the margins from frameOf link the two
 * in fitted and placed.
 */
#include "session_base/view/impls/qt/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace window_placement {

namespace {
// Before the window manager has framed a window its frame is unknown; this
// is more than the usual border and title bar, so that the window fits
// whatever frame it gets.
const QMargins kFrameAllowance(8, 40, 8, 8);
}  // namespace

QMargins frameOf(const QWidget& window)
{
    if (!window.isVisible())
        return kFrameAllowance;
    const QRect frame = window.frameGeometry();
    const QRect own = window.geometry();
    return QMargins(own.left() - frame.left(), own.top() - frame.top(), frame.right() - own.right(),
                    frame.bottom() - own.bottom());
}

QRect availableAt(const QPoint& point)
{
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // An invalid rectangle stands for "no screen"; fitted and placed then return the request
    // unchanged.
    return screen ? screen->availableGeometry() : QRect();
}

QSize fitted(const QSize& wanted, const QRect& available, const QMargins& frame)
{
    if (!available.isValid())
        return wanted;
    const int width = available.width() - frame.left() - frame.right();
    const int height = available.height() - frame.top() - frame.bottom();
    // With 800x600 available and margins 8, 40, 8, 8 the room is 784x552, so 1000x500 becomes
    // 784x500. The lower bound of 1 keeps the size valid when the margins exceed the area.
    return QSize(std::max(1, std::min(wanted.width(), width)), std::max(1, std::min(wanted.height(), height)));
}

QRect placed(const QRect& wanted, const QRect& available, const QMargins& frame)
{
    if (!available.isValid())
        return wanted;
    const QSize size = fitted(wanted.size(), available, frame);
    const int outerWidth = size.width() + frame.left() + frame.right();
    const int outerHeight = size.height() + frame.top() + frame.bottom();
    // QRect::right() is left + width - 1, hence the + 1: on a 1920 wide area from 0, an outer
    // width of 816 limits x to 1104. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp requires.
    const int x = std::clamp(wanted.x(), available.left(), std::max(available.left(), available.right() + 1 - outerWidth));
    const int y = std::clamp(wanted.y(), available.top(), std::max(available.top(), available.bottom() + 1 - outerHeight));
    return QRect(QPoint(x, y), size);
}

}  // namespace window_placement
