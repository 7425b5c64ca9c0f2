#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>

#include <functional>

class QWidget;

// On X11 a window's backing store is memory the X server reads when the
// window is flushed, and Qt has a paint over a region the server may still be
// reading first wait for the server: a round trip in which the GUI thread
// sleeps and Qt's X event thread wakes to hand it the reply. Beside busy
// cores each of those wake-ups waits for a core, and a 4K refresh waited up
// to 5 ms that way before its paint began. After a large paint this has Qt
// take the round trip at once, queued behind the flush, so that it falls between
// frames and the next frame's paint starts when its refresh arrives. It does
// so only where the next paint is likely to cover this one again: after a
// large paint of the same rectangle as the large paint before it, as whole
// frames and a video's rectangle are. Tiles paint bands that move down the
// picture, each overlapping the last at most by a row of tiles, and Qt waits
// for the server only when the bands come round again: a round trip after
// each band held the GUI thread while the server read it, and the tiles
// reported meanwhile waited (their median tripled beside busy cores). Nor
// does it when a refresh came while the paint ran: the round trip waits for
// the server to read all the paint flushed, and that refresh would wait
// with it. Other platforms, small paints and windows with an alpha channel
// (whose store a paint first clears) are left as they are.
class StoreSyncAhead
{
public:
    // `refreshWaiting` says whether a refresh is waiting to be painted.
    StoreSyncAhead(QWidget& widget, std::function<bool()> refreshWaiting);

    StoreSyncAhead(const StoreSyncAhead&) = delete;
    StoreSyncAhead& operator=(const StoreSyncAhead&) = delete;

    // After `painted` (the widget's own coordinates) went into the store.
    void painted(const QRegion& painted);

    // Paints of at least this many pixels may be followed by the round trip.
    static constexpr qint64 kLargePixels = 1 << 20;

private:
    bool applies(const QRegion& painted) const;
    bool repeats(const QRegion& painted);
    void syncNow();

    QWidget& m_widget;
    const std::function<bool()> m_refreshWaiting;
    const bool m_onX11;
    bool m_queued = false;
    // The bounding rectangle of the last large paint, in the widget's
    // coordinates.
    QRect m_lastLarge;
    // One pixel of the last large paint, in the window's coordinates, and
    // where the widget stood in the window then.
    QRect m_pixel;
    QPoint m_paintedAt;
};
