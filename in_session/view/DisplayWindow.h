#pragma once

#include "in_session/model/DisplayIdentifier.h"
#include "in_session/view/SessionThreadSlice.h"

#include <QCursor>
#include <QMainWindow>
#include <QPoint>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

class BufferWidget;
class IDisplay;
class MenuBarDetector;
class MenuOverlay;
class OverlayController;
class OverlayDialog;
class PerformanceIndicatorContext;
class QAction;
class QScrollArea;
class QStackedWidget;
class QSystemTrayIcon;
class SessionBranding;
class SurrogateBufferWidget;

// One top-level window showing one display of the remote desktop: a loading
// page until a decode buffer arrives, the buffer in a scroll area, or a grey
// page when the buffer is taken away. It carries the menus, the full-screen
// menu bar, the reconnecting overlay, the performance icon (display 0 only)
// and moves the local cursor where the host puts its own without echoing
// that move back.
class DisplayWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum Page { LoadingPage = 0, BufferPage = 1, SurrogatePage = 2 };
    static constexpr size_t kMaxWarps = 128;

    // The window owns `buffer`; none: a plain BufferWidget. Measurements hand
    // in one that notes when it paints.
    DisplayWindow(const QString& applicationName, const QString& caption, const SessionBranding& branding,
                  const OverlayController& overlay, const PerformanceIndicatorContext& performance,
                  BufferWidget* buffer = nullptr);
    ~DisplayWindow() override;

    int displayId() const { return m_displayId; }
    DisplayIdentifier uniqueId() const;
    // -1 (or null) takes the buffer away.
    void setDisplay(std::shared_ptr<IDisplay> display, int displayId);
    QRect normalGeometry() const;
    // Moves a windowed window onto its monitor, before it goes full screen
    // there, remembering where the user had it.
    void placeOnMonitor(const QRect& monitor, bool resizeToIt);
    void setFullScreen(bool fullScreen, bool frameless);
    bool isSessionFullScreen() const { return m_fullScreen; }
    // The corner of the window's own area, without the window manager's
    // frame, in the desktop's device pixels (a screen's corner is one).
    QPoint pictureCorner() const;
    bool hasKeyboardFocus() const;
    QRect visibleRect() const;
    // Closes without telling the GUI: it closes windows itself only when it
    // no longer wants them. Every other close is the user's.
    void closeByProgram();
    QRect bufferRect() const;

    BufferWidget* bufferWidget() const { return m_buffer; }
    SurrogateBufferWidget* surrogateWidget() const { return m_surrogate; }
    // The reconnection notice, made the first time it is needed.
    OverlayDialog* overlayDialog();
    MenuOverlay* menuOverlay() const { return m_menuOverlay; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    int currentPage() const;
    QAction* fullScreenAction() const { return m_fullScreenAction; }
    size_t warpCount() const;

signals:
    void triggerPageChange(int newPage);
    void windowClosed(DisplayWindow* window);
    void windowResized();
    void displayFocusChanged();
    void menuItemAbout();
    void menuItemFullScreen();
    void menuItemSendCtrlAltDel();
    void menuItemExit();
    void menuItemDisconnect(bool cancelReconnection);
    void mouseEvent(unsigned displayId, int x, int y, int wheel, unsigned buttons);

public slots:
    // Any thread (the test handler calls it directly).
    void onMouseEvent(int x, int y, int wheel, unsigned buttons);
    void onPerformanceIndicatorStatusChanged();
    void onHostCursorUpdated(QCursor newCursor);
    void onHostCursorPositionUpdated(unsigned displayId, int x, int y);
    void onDisconnectActionSlot();

private slots:
    void showPage(int page);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Hands a pointer event that reached the window past its widgets to the
    // picture when it falls on the picture's pixels; answers whether it did.
    bool passToPicture(QEvent* event);
    bool passToMenuBar(QMouseEvent* event);
    void buildMenus(const QString& applicationName);
    void rememberWindowedPlace();
    QRect windowedPlace() const;
    void returnKeyboardToPicture();

    BufferWidget* m_buffer;
    QScrollArea* m_scrollArea;
    QStackedWidget* m_pages;
    SurrogateBufferWidget* m_surrogate;
    std::atomic<int> m_displayId{-1};
    QString m_applicationName;
    QRect m_normalGeometry;
    // Where the user last had the window while windowed; none yet: invalid.
    QRect m_windowedPlace;
    bool m_placedForFullScreen = false;
    bool m_fullScreen = false;
    bool m_closingByProgram = false;
    // A press handed to the picture from around it: what follows until the
    // last button is up goes there too.
    bool m_strayPressHeld = false;
    const OverlayController& m_overlay;
    // None until the notice first shows: most sessions never need it, and a
    // window that makes it with the others is slower to come up.
    OverlayDialog* m_overlayDialog = nullptr;
    mutable std::mutex m_warpLock;
    std::deque<QPoint> m_warps;  // newest first
    QSystemTrayIcon* m_trayIcon = nullptr;
    const PerformanceIndicatorContext& m_performance;
    MenuOverlay* m_menuOverlay;
    MenuBarDetector* m_detector;
    QAction* m_fullScreenAction = nullptr;
    qreal m_pixelRatio = 1;  // of the screen the window was last on
    // The GUI thread's refresh-to-screen tail beside busy tasks.
    SessionThreadSlice m_slice;
};
