#include "in_session/view/BufferWidget.h"

#include "in_session/model/IDisplay.h"
#include "in_session/view/SurrogateBufferWidget.h"
#include "session_base/log/ClientLog.h"

#include <QBackingStore>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

int BufferWidget::s_accumulates = 0;

namespace
{
constexpr int kWheelNotch = 120;
// Past this many rectangles a refreshed region is taken as its bounding
// rectangle: joining a rectangle to a region costs up to its count, and tiles
// reported out of order would otherwise make a frame cost its square.
constexpr int kMaxRefreshedRects = 128;
}  // namespace

BufferWidget::BufferWidget()
{
    connect(this, &BufferWidget::triggerResize, this, &BufferWidget::doResize);
    connect(this, &BufferWidget::triggerUpdate, this, &BufferWidget::doUpdate);
    setMouseTracking(true);
    // Every pixel is painted from the buffer: nothing to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

BufferWidget::~BufferWidget()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_display)
        m_display->setRefreshListener(nullptr);
}

DisplayIdentifier BufferWidget::uniqueId() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_display)
        return DisplayIdentifier{123, 456};
    return DisplayIdentifier::fromUniqueId(m_display->uniqueId());
}

void BufferWidget::setDisplay(std::shared_ptr<IDisplay> display)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_display)
        m_display->setRefreshListener(nullptr);
    m_display = std::move(display);
    if (!m_display)
        return;
    emit triggerResize(m_display->width(), m_display->height());
    m_display->setRefreshListener(this);
}

void BufferWidget::displayRefreshed(int x, int y, int w, int h)
{
    const QRect rect(x, y, w, h);
    if (rect.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_refreshedLock);
        const bool queued = !m_refreshed.isEmpty();
        m_refreshed += rect;
        if (m_refreshed.rectCount() > kMaxRefreshedRects)
            m_refreshed = m_refreshed.boundingRect();
        if (queued)
            return;
    }
    // Outside the lock: on the GUI thread the call is direct.
    emit triggerUpdate(x, y, w, h);
}

void BufferWidget::doResize(int width, int height)
{
    // The buffer's pixels are device pixels: the widget's size in the
    // toolkit's scaled units is smaller by the ratio.
    const qreal ratio = devicePixelRatioF();
    setFixedSize(int(std::ceil(width / ratio)), int(std::ceil(height / ratio)));
}

void BufferWidget::refit()
{
    int width = 0;
    int height = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_display)
            return;
        width = m_display->width();
        height = m_display->height();
    }
    doResize(width, height);
}

bool BufferWidget::event(QEvent* event)
{
    // Every widget of a window that went to another screen hears of it; that
    // screen may scale by another ratio, so the size in scaled units that
    // shows the buffer pixel for pixel changes.
    if (event->type() == QEvent::ScreenChangeInternal)
        refit();
    return QWidget::event(event);
}

void BufferWidget::doUpdate(int x, int y, int width, int height)
{
    QRegion refreshed(x, y, width, height);
    {
        std::lock_guard<std::mutex> lock(m_refreshedLock);
        refreshed += m_refreshed;
        m_refreshed = QRegion();
    }
    const qreal ratio = devicePixelRatioF();
    if (ratio == 1.0) {
        update(refreshed);
        return;
    }
    QRegion scaled;
    for (const QRect& rect : refreshed)
        scaled += QRectF(rect.x() / ratio, rect.y() / ratio, rect.width() / ratio, rect.height() / ratio).toAlignedRect();
    update(scaled);
}

void BufferWidget::paintEvent(QPaintEvent* event)
{
    // The display, not the lock, is held across the copy: a 4K frame takes
    // milliseconds, and a thread setting the display need not wait for it.
    std::shared_ptr<IDisplay> display;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        display = m_display;
    }
    if (!display)
        return;
    const int width = display->width();
    const int rowBytes = std::max(display->stride(), width) * 4;
    if (copyToBackingStore(event->region(), display->buffer(), QSize(width, display->height()), rowBytes)) {
        m_storeSync.painted(event->region());
        return;
    }
    // Over the library's pixels, without a copy; a rectangle the library is
    // writing meanwhile is repainted at its own refresh.
    QImage image(display->buffer(), width, display->height(), rowBytes, QImage::Format_RGB32);
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Rectangle by rectangle: the event's bounding rectangle of a box and a
    // panel far apart would copy all that lies between them.
    const qreal ratio = devicePixelRatioF();
    if (ratio != 1.0)
        image.setDevicePixelRatio(ratio);
    for (const QRect& target : event->region()) {
        if (ratio == 1.0) {
            painter.drawImage(target.topLeft(), image, target);
            continue;
        }
        const QRectF source(target.x() * ratio, target.y() * ratio, target.width() * ratio, target.height() * ratio);
        painter.drawImage(QRectF(target), image, source);
    }
}

bool BufferWidget::refreshWaiting()
{
    std::lock_guard<std::mutex> lock(m_refreshedLock);
    return !m_refreshed.isEmpty();
}

// Where the paint goes to the window's backing store (not to a grab's
// picture, nor through a painter shared with a parent), that store is an
// image this copier writes and nothing is scaled, the region goes straight
// into it: the region the paint was asked for is the visible part Qt clips
// the painter to, so it is the whole of what may be written.
bool BufferWidget::copyToBackingStore(const QRegion& region, const uint8_t* pixels, QSize size, int rowBytes)
{
    if (devicePixelRatioF() != 1.0 || backingStore() == nullptr || sharedPainter() != nullptr)
        return false;
    QPoint redirection;
    QPaintDevice* device = redirected(&redirection);
    if (device == nullptr || device != backingStore()->paintDevice() || device->devType() != QInternal::Image ||
        device->devicePixelRatioF() != 1.0)
        return false;
    auto* target = static_cast<QImage*>(device);
    if (!FrameCopier::takes(*target))
        return false;
    // The paint is redirected to the store with the widget's place in it,
    // negated.
    return m_copier.copy(region, pixels, size, rowBytes, *target, -redirection);
}

namespace
{
// Half a device pixel rounds up, as the painter rounds a picture that starts
// between two device pixels.
int nearestDevicePixel(qreal position)
{
    return int(std::floor(position + 0.5));
}
}  // namespace

// The pointer's own position is rounded to whole scaled units before a
// widget sees it: scaled by 2, every odd device pixel would be out of reach.
// Its position in the window keeps the device pixel, and this widget's
// corner is counted in device pixels the way the painter places it.
QPoint BufferWidget::toBuffer(QPointF windowPosition) const
{
    const qreal ratio = devicePixelRatioF();
    const QPoint corner = mapTo(window(), QPoint(0, 0));
    return QPoint(nearestDevicePixel(windowPosition.x() * ratio) - nearestDevicePixel(corner.x() * ratio),
                  nearestDevicePixel(windowPosition.y() * ratio) - nearestDevicePixel(corner.y() * ratio));
}

QPoint BufferWidget::bufferPixelAt(QPoint local) const
{
    return toBuffer(QPointF(mapTo(window(), local)));
}

bool BufferWidget::onPicture(QPoint bufferPixel) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_display && bufferPixel.x() >= 0 && bufferPixel.y() >= 0 && bufferPixel.x() < m_display->width() &&
           bufferPixel.y() < m_display->height();
}

bool BufferWidget::takeStrayEvent(QEvent* event, bool held)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!held && !onPicture(toBuffer(mouse->scenePosition())))
            return false;
        mouseEventCommon(mouse);
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!held && !onPicture(toBuffer(wheel->scenePosition())))
            return false;
        wheelEvent(wheel);
        return true;
    }
    default:
        return false;
    }
}

unsigned BufferWidget::qtButtonsToApiButtons(Qt::MouseButtons buttons)
{
    return SurrogateBufferWidget::qtButtonsToApiButtons(buttons);
}

void BufferWidget::mouseEventCommon(QMouseEvent* event)
{
    const QPoint position = toBuffer(event->scenePosition());
    emit mouseEvent(position.x(), position.y(), 0, qtButtonsToApiButtons(event->buttons()));
}

// Scaled, a device pixel just outside the picture may round onto this
// widget: the menu bar's last row lies half a scaled unit above the picture's
// first. A press that starts there is not the host's (the window hands it to
// the menu bar), nor is the release that ends it or a move with no button
// held; a drag that started on the picture goes on past its edge.
bool BufferWidget::offPicture(QMouseEvent* event) const
{
    return !onPicture(toBuffer(event->scenePosition()));
}

void BufferWidget::mousePressEvent(QMouseEvent* event)
{
    const bool first_button = (event->buttons() & ~event->button()) == Qt::NoButton;
    if (first_button && offPicture(event)) {
        m_pressOffPicture = true;
        event->ignore();
        return;
    }
    mouseEventCommon(event);
}

void BufferWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressOffPicture) {
        m_pressOffPicture = event->buttons() != Qt::NoButton;
        event->ignore();
        return;
    }
    mouseEventCommon(event);
}

void BufferWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    const bool first_button = (event->buttons() & ~event->button()) == Qt::NoButton;
    if (first_button && offPicture(event)) {
        m_pressOffPicture = true;
        event->ignore();
        return;
    }
    mouseEventCommon(event);
}

void BufferWidget::mouseMoveEvent(QMouseEvent* event)
{
    if ((m_pressOffPicture || event->buttons() == Qt::NoButton) && offPicture(event)) {
        event->ignore();
        return;
    }
    mouseEventCommon(event);
}

void BufferWidget::wheelEvent(QWheelEvent* event)
{
    const int sum = s_accumulates + event->angleDelta().y();
    s_accumulates = sum % kWheelNotch;
    const QPoint position = toBuffer(event->scenePosition());
    // Away from the user is a positive delta and a negative notch count.
    emit mouseEvent(position.x(), position.y(), sum / -kWheelNotch, qtButtonsToApiButtons(event->buttons()));
}

void BufferWidget::resetAccumulatedWheel()
{
    s_accumulates = 0;
}

void BufferWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    emit focusIn();
}

void BufferWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    emit focusOut();
}

void BufferWidget::keyPressEvent(QKeyEvent* event)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "key event received in the GUI -- ignoring.");
    QWidget::keyPressEvent(event);
}
