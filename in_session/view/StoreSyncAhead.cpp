#include "in_session/view/StoreSyncAhead.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace
{
qint64 pixelsOf(const QRegion& region)
{
    qint64 pixels = 0;
    for (const QRect& rect : region)
        pixels += qint64(rect.width()) * rect.height();
    return pixels;
}
}  // namespace

StoreSyncAhead::StoreSyncAhead(QWidget& widget, std::function<bool()> refreshWaiting)
    : m_widget(widget),
      m_refreshWaiting(std::move(refreshWaiting)),
      m_onX11(QGuiApplication::platformName() == QLatin1String("xcb"))
{
}

void StoreSyncAhead::painted(const QRegion& painted)
{
    if (!applies(painted) || !repeats(painted))
        return;
    m_paintedAt = m_widget.mapTo(m_widget.window(), QPoint(0, 0));
    m_pixel = QRect(painted.begin()->topLeft() + m_paintedAt, QSize(1, 1));
    if (m_queued)
        return;
    m_queued = true;
    // Behind the event that paints, which flushes the store when the paint
    // is done.
    QMetaObject::invokeMethod(
        &m_widget, [this] { syncNow(); }, Qt::QueuedConnection);
}

bool StoreSyncAhead::applies(const QRegion& painted) const
{
    if (!m_onX11 || pixelsOf(painted) < kLargePixels)
        return false;
    const QWindow* window = m_widget.window()->windowHandle();
    return window != nullptr && !window->format().hasAlpha();
}

bool StoreSyncAhead::repeats(const QRegion& painted)
{
    const QRect bounds = painted.boundingRect();
    const bool same = bounds == m_lastLarge;
    m_lastLarge = bounds;
    return same;
}

// Qt waits for the server when the region it prepares for a paint meets one
// it has handed the server since it last waited. One pixel the paint has
// just written is enough, and keeps the store's account of which pixels it
// holds true: a larger region would count as the store's own pixels that a
// scroll has since left on the server's side. If the widget has moved since
// (a scroll), the next paint waits as before.
void StoreSyncAhead::syncNow()
{
    m_queued = false;
    QBackingStore* store = m_widget.backingStore();
    if (store == nullptr || !m_widget.isVisible() ||
        m_widget.mapTo(m_widget.window(), QPoint(0, 0)) != m_paintedAt || m_refreshWaiting())
        return;
    store->beginPaint(QRegion(m_pixel));
    store->endPaint();
}
