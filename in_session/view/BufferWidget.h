#pragma once

#include "in_session/model/DisplayIdentifier.h"
#include "in_session/model/IDisplayRefreshListener.h"
#include "in_session/view/FrameCopier.h"
#include "in_session/view/StoreSyncAhead.h"

#include <QRegion>
#include <QWidget>

#include <memory>
#include <mutex>

class IDisplay;
class QMouseEvent;

// Paints one decode buffer, one host pixel per device pixel, and turns the
// local mouse into that buffer's pixels. The session library reports
// refreshed rectangles on its own threads, a 4K frame as up to two thousand
// tiles: they gather in one region, and only the first of a batch queues a
// call to the GUI thread, which repaints the whole region gathered by then.
// A queued call per tile cost the library's thread a wake-up of the GUI
// thread per tile and the GUI thread a paint for every few tiles.
class BufferWidget : public QWidget, public IDisplayRefreshListener
{
    Q_OBJECT

public:
    BufferWidget();
    ~BufferWidget() override;

    // The display's host origin, or (123, 456) without one.
    DisplayIdentifier uniqueId() const;
    // Any thread.
    void setDisplay(std::shared_ptr<IDisplay> display);

    // A session-library thread, under the display's lock; or the GUI thread.
    void displayRefreshed(int x, int y, int w, int h) override;
    static unsigned qtButtonsToApiButtons(Qt::MouseButtons buttons);
    // The buffer pixel a pointer standing on this point of the widget
    // reports.
    QPoint bufferPixelAt(QPoint local) const;

    // A pointer event that the toolkit gave to a widget around this one. It
    // picks the receiver at the position rounded to whole scaled units:
    // scaled by 2, the picture's last device column and row round past its
    // edge. Takes the event when its device pixel lies on the picture, or
    // always while a press taken so is held; answers whether it took it.
    bool takeStrayEvent(QEvent* event, bool held);

    // The wheel turns of every buffer widget add up in one place; this
    // forgets the part short of a notch.
    static void resetAccumulatedWheel();

signals:
    void triggerResize(int width, int height);
    void triggerUpdate(int x, int y, int width, int height);
    void mouseEvent(int x, int y, int wheel, unsigned buttons);
    void focusIn();
    void focusOut();

protected:
    virtual void mouseEventCommon(QMouseEvent* event);
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void doResize(int width, int height);
    void doUpdate(int x, int y, int width, int height);

private:
    // Whether a refresh has come that no paint has been asked for yet.
    bool refreshWaiting();
    // The paint's copy without a painter; false where a painter must do it.
    bool copyToBackingStore(const QRegion& region, const uint8_t* pixels, QSize size, int rowBytes);

    // A position in the window (an event's scene position) to the buffer's
    // pixels.
    QPoint toBuffer(QPointF windowPosition) const;
    bool onPicture(QPoint bufferPixel) const;
    bool offPicture(QMouseEvent* event) const;
    // The size for the current display at the current pixel ratio.
    void refit();

    mutable std::mutex m_lock;
    std::shared_ptr<IDisplay> m_display;
    // Refreshed and not yet handed to the toolkit; a call to doUpdate is
    // queued while it is not empty. Its own lock: a refresh comes under the
    // display's lock, which setDisplay takes under m_lock.
    std::mutex m_refreshedLock;
    QRegion m_refreshed;
    FrameCopier m_copier;
    StoreSyncAhead m_storeSync{*this, [this] { return refreshWaiting(); }};
    // The buttons held went down off the picture: nothing of them is sent.
    bool m_pressOffPicture = false;
    static int s_accumulates;
};
