// Room on the screen for a top-level window. The toolkit puts a window where
// it is asked, also partly off the screen, and a window manager keeps a
// window larger than the screen that large: on a small or strongly scaled
// screen a window's title bar, buttons or close box would be out of reach.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace window_placement {

// What the window manager adds around the window: the frame it has once
// shown with one; before that, room for a usual border and title bar.
QMargins frameOf(const QWidget& window);

// The available area (without panels) of the screen showing that point of
// the desktop, or of the primary screen when none does.
QRect availableAt(const QPoint& point);

// The largest size up to wanted whose frame fits in available.
QSize fitted(const QSize& wanted, const QRect& available, const QMargins& frame);

// A window of wanted's size with its frame's corner at wanted's corner:
// fitted, and moved by the least that puts its frame inside available.
// The result's corner is the frame's, its size the window's own.
QRect placed(const QRect& wanted, const QRect& available, const QMargins& frame);

}  // namespace window_placement
