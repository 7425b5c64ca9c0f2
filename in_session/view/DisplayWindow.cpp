#include "in_session/view/DisplayWindow.h"

#include "in_session/model/IDisplay.h"
#include "in_session/view/BufferWidget.h"
#include "in_session/view/MenuBarDetector.h"
#include "in_session/view/MenuOverlay.h"
#include "in_session/view/OverlayController.h"
#include "in_session/view/OverlayDialog.h"
#include "in_session/view/PerformanceIndicatorContext.h"
#include "in_session/view/SessionBranding.h"
#include "in_session/view/SurrogateBufferWidget.h"
#include "in_session/view/session_picture_accessibility.h"
#include "session_base/log/ClientLog.h"
#include "session_base/view/impls/qt/scroll_area_accessibility.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{
void paintRoles(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::All, QPalette::Window, colour);
    palette.setColor(QPalette::All, QPalette::WindowText, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// "&View" as said: "View"; "&&" stays a literal "&".
QString withoutMnemonic(const QString& title)
{
    QString said;
    for (int i = 0; i < title.size(); ++i)
    {
        if (title[i] == QLatin1Char('&') && i + 1 < title.size())
            ++i;
        said += title[i];
    }
    return said;
}

// What a screen reader is told of the picture and of the area that scrolls
// it goes in before the window's first widget is made: an interface the
// toolkit made for a widget before it would stay the widget's.
BufferWidget* pictureForReaders(BufferWidget* given)
{
    install_scroll_area_accessibility();
    install_session_picture_accessibility();
    return given ? given : new BufferWidget();
}
}  // namespace

DisplayWindow::DisplayWindow(const QString& applicationName, const QString& caption, const SessionBranding& branding,
                             const OverlayController& overlay, const PerformanceIndicatorContext& performance,
                             BufferWidget* buffer)
    : m_buffer(pictureForReaders(buffer)),
      m_scrollArea(new QScrollArea()),
      m_pages(new QStackedWidget()),
      m_surrogate(new SurrogateBufferWidget()),
      m_applicationName(applicationName),
      m_overlay(overlay),
      m_performance(performance),
      m_menuOverlay(nullptr),
      m_detector(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_pixelRatio = devicePixelRatioF();
    connect(this, &DisplayWindow::triggerPageChange, this, &DisplayWindow::showPage);

    m_pages->insertWidget(LoadingPage, branding.createLoadingScreen());
    paintRoles(m_surrogate, QColor(75, 75, 75));
    m_surrogate->setFocusPolicy(Qt::StrongFocus);
    m_pages->insertWidget(1, m_surrogate);
    // Pointer moves over what lies around the picture go on up to the
    // window, which gives those that fall on the picture's pixels to it.
    for (QWidget* around : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_pages),
                            static_cast<QWidget*>(m_scrollArea), m_scrollArea->viewport()})
        around->setMouseTracking(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidget(m_buffer);
    m_scrollArea->setFocusProxy(m_buffer);
    paintRoles(m_scrollArea, Qt::black);
    m_scrollArea->setAlignment(Qt::AlignCenter | Qt::AlignBottom);
    m_pages->insertWidget(BufferPage, m_scrollArea);
    m_buffer->setFocusPolicy(Qt::StrongFocus);

    // The picture takes the keyboard: a screen reader names what has it.
    for (QWidget* picture : {static_cast<QWidget*>(m_buffer), static_cast<QWidget*>(m_surrogate)})
        picture->setAccessibleName(tr("Remote desktop"));

    m_menuOverlay = new MenuOverlay(this);
    m_pages->setCurrentIndex(LoadingPage);
    setCentralWidget(m_pages);

    m_detector = new MenuBarDetector(this);
    m_detector->setGeometry(QRect(rect().topLeft(), QSize(rect().width(), 1)));
    connect(m_detector, &MenuBarDetector::triggerEnterEvent, m_menuOverlay, &MenuOverlay::animateOpen);
    connect(m_detector, &MenuBarDetector::triggerLeaveEvent, m_menuOverlay, &MenuOverlay::animateClose);
    for (QObject* source : {static_cast<QObject*>(m_buffer), static_cast<QObject*>(m_surrogate)}) {
        connect(source, SIGNAL(focusIn()), this, SIGNAL(displayFocusChanged()));
        connect(source, SIGNAL(focusOut()), this, SIGNAL(displayFocusChanged()));
    }
    connect(m_buffer, &BufferWidget::mouseEvent, this, &DisplayWindow::onMouseEvent);
    connect(m_surrogate, &SurrogateBufferWidget::mouseEvent, this, &DisplayWindow::onMouseEvent);

    setWindowTitle(caption);
    buildMenus(applicationName);
    for (QMenuBar* bar : {menuBar(), m_menuOverlay->menuBar()})
        bar->installEventFilter(this);

    statusBar()->hide();
    menuBar()->show();
    m_menuOverlay->hide();
    m_detector->raise();
    m_menuOverlay->raise();
    if (overlay.isVisible())
        overlayDialog();
    else
        connect(&overlay, &OverlayController::showOverlay, this, [this] { overlayDialog(); });
}

OverlayDialog* DisplayWindow::overlayDialog()
{
    if (m_overlayDialog)
        return m_overlayDialog;
    m_overlayDialog = new OverlayDialog(m_overlay, this);
    connect(m_overlayDialog, &OverlayDialog::rejected, this, &DisplayWindow::onDisconnectActionSlot);
    m_overlayDialog->move(m_pages->pos());
    m_overlayDialog->resize(m_pages->size());
    // Over the picture, under the menu bar's strip and the menu overlay.
    m_overlayDialog->stackUnder(m_detector);
    return m_overlayDialog;
}

DisplayWindow::~DisplayWindow()
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Destructing DisplayWindow %d", int(m_displayId));
    m_buffer->setDisplay(nullptr);
}

void DisplayWindow::buildMenus(const QString& applicationName)
{
    menuBar()->setNativeMenuBar(false);
    QMenu* application = menuBar()->addMenu(applicationName);
    connect(application->addAction("&About " + applicationName), &QAction::triggered, this,
            &DisplayWindow::menuItemAbout);
    connect(application->addAction("&Quit " + applicationName), &QAction::triggered, this,
            &DisplayWindow::menuItemExit);
    QMenu* connection = menuBar()->addMenu(tr("Connection"));
    connect(connection->addAction(tr("&Disconnect")), &QAction::triggered, this,
            &DisplayWindow::onDisconnectActionSlot);
    connect(connection->addAction(tr("Send &CTRL-ALT-DEL")), &QAction::triggered, this,
            &DisplayWindow::menuItemSendCtrlAltDel);
    QMenu* view = menuBar()->addMenu(tr("&View"));
    m_fullScreenAction = view->addAction(tr("Show &Fullscreen"));
    connect(m_fullScreenAction, &QAction::triggered, this, &DisplayWindow::menuItemFullScreen);
    for (QMenu* menu : {application, connection, view})
    {
        // An open menu reads as its title, as the bar's item that opened it.
        menu->setAccessibleName(withoutMnemonic(menu->title()));
        m_menuOverlay->addMenu(menu);
    }
}

DisplayIdentifier DisplayWindow::uniqueId() const
{
    return m_buffer->uniqueId();
}

void DisplayWindow::setDisplay(std::shared_ptr<IDisplay> display, int displayId)
{
    if (display)
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
                   "Assigning display buffer to window (%d, %d) and giving it an ID of %d.", x(), y(), displayId);
    else
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Removing display buffer %d from window (%d, %d).",
                   int(m_displayId), x(), y());
    const bool attached = display != nullptr;
    m_buffer->setDisplay(std::move(display));
    m_displayId = attached ? displayId : -1;
    emit triggerPageChange(attached ? BufferPage : SurrogatePage);
}

void DisplayWindow::showPage(int page)
{
    m_pages->setCurrentIndex(page);
    if (QWidget* current = m_pages->currentWidget())
        current->setFocus(Qt::OtherFocusReason);
}

int DisplayWindow::currentPage() const
{
    return m_pages->currentIndex();
}

QRect DisplayWindow::normalGeometry() const
{
    return m_fullScreen ? m_normalGeometry : geometry();
}

// A window's position counts its frame, and the window manager tells the
// frame it drops on going full screen only after the new geometry: a layout
// worked out in between would stand the host's display where the frame was.
QPoint DisplayWindow::pictureCorner() const
{
    const QPoint own = geometry().topLeft();
    const QScreen* shown = screen();
    if (!shown)
        return own;
    const QPoint origin = shown->geometry().topLeft();
    const qreal ratio = devicePixelRatioF();
    return origin + QPoint(int(std::lround((own.x() - origin.x()) * ratio)), int(std::lround((own.y() - origin.y()) * ratio)));
}

void DisplayWindow::rememberWindowedPlace()
{
    if (!m_fullScreen && isVisible())
        m_windowedPlace = geometry();
}

void DisplayWindow::placeOnMonitor(const QRect& monitor, bool resizeToIt)
{
    // Where the user had the window: moving it onto its monitor first must
    // not become the place it returns to.
    rememberWindowedPlace();
    m_placedForFullScreen = !m_fullScreen;
    // A window not yet shown is shown once, already full screen: mapped
    // windowed first, the window manager may still be placing it when full
    // screen is asked for, and it then keeps the windowed size.
    if (isVisible())
        showNormal();
    move(monitor.topLeft());
    if (resizeToIt)
        resize(monitor.size());
}

// Back from full screen the window goes where the user last had it. One that
// never was windowed (a session started full screen) is centred on its
// monitor, with room for its frame: put where its monitor starts, its title
// bar would lie off the screen.
QRect DisplayWindow::windowedPlace() const
{
    if (m_windowedPlace.isValid())
        return m_windowedPlace;
    const QScreen* monitor = screen();
    if (!monitor)
        return m_normalGeometry;
    const QRect available = monitor->availableGeometry();
    QSize size = m_normalGeometry.size();
    if (size.width() > available.width() * 9 / 10 || size.height() > available.height() * 9 / 10)
        size = size.scaled(available.size() * 8 / 10, Qt::KeepAspectRatio);
    QRect place(QPoint(), size);
    place.moveCenter(available.center());
    return place;
}

void DisplayWindow::setFullScreen(bool fullScreen, bool frameless)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "setFullScreen: change display %d view mode to %d",
               int(m_displayId), fullScreen ? 1 : 0);
    if (fullScreen) {
        m_fullScreenAction->setText(tr("Exit &Fullscreen"));
        menuBar()->hide();
        m_menuOverlay->show();
        m_menuOverlay->showImmediately();
        if (!m_fullScreen) {
            if (!m_placedForFullScreen)
                rememberWindowedPlace();
            m_normalGeometry = geometry();
        }
        m_placedForFullScreen = false;
        m_fullScreen = true;
        if (frameless) {
            setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
            return;
        }
        setWindowState(Qt::WindowFullScreen);
        return;
    }
    const bool leaving = m_fullScreen;
    m_fullScreenAction->setText(tr("Show &Fullscreen"));
    m_menuOverlay->hide();
    m_menuOverlay->hideImmediately();
    menuBar()->show();
    setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
    setWindowState(Qt::WindowNoState);
    m_fullScreen = false;
    if (leaving)
        setGeometry(windowedPlace());
}

bool DisplayWindow::hasKeyboardFocus() const
{
    // An open menu, or a dialog of the client's own, has the keyboard while it
    // is there: a popup leaves the focus widget as it was.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    const QWidget* current = m_pages->currentWidget();
    if (current == m_scrollArea)
        return m_buffer->hasFocus();
    return current && current->hasFocus();
}

QRect DisplayWindow::visibleRect() const
{
    return centralWidget()->geometry();
}

QRect DisplayWindow::bufferRect() const
{
    return QRect(m_buffer->mapTo(this, QPoint(0, 0)), m_buffer->size());
}

size_t DisplayWindow::warpCount() const
{
    std::lock_guard<std::mutex> lock(m_warpLock);
    return m_warps.size();
}

void DisplayWindow::onMouseEvent(int x, int y, int wheel, unsigned buttons)
{
    bool echo = false;
    {
        std::lock_guard<std::mutex> lock(m_warpLock);
        const auto found = std::find(m_warps.begin(), m_warps.end(), QPoint(x, y));
        if (found != m_warps.end()) {
            m_warps.erase(found, m_warps.end());
            echo = wheel == 0 && buttons == 0;
        }
    }
    // The move the client made itself when it followed the host's cursor.
    if (echo)
        return;
    emit mouseEvent(unsigned(int(m_displayId)), x, y, wheel, buttons);
}

void DisplayWindow::onHostCursorPositionUpdated(unsigned displayId, int x, int y)
{
    if (int(displayId) != m_displayId || !m_buffer)
        return;
    // The local cursor can only stand on whole scaled pixels: remember the
    // buffer position its echo will carry.
    const qreal ratio = m_buffer->devicePixelRatioF();
    const QPoint local(int(x / ratio), int(y / ratio));
    const QPoint echo = m_buffer->bufferPixelAt(local);
    {
        std::lock_guard<std::mutex> lock(m_warpLock);
        if (m_warps.size() < kMaxWarps)
            m_warps.push_front(echo);
    }
    QCursor::setPos(m_buffer->mapToGlobal(local));
}

void DisplayWindow::onHostCursorUpdated(QCursor newCursor)
{
    m_buffer->setCursor(newCursor);
}

void DisplayWindow::onDisconnectActionSlot()
{
    const bool reconnecting = m_overlayDialog && !m_overlayDialog->isHidden();
    if (reconnecting) {
        m_overlayDialog->setText(tr("Disconnecting..."));
        m_overlayDialog->enableButton(false);
    }
    emit menuItemDisconnect(reconnecting);
}

void DisplayWindow::onPerformanceIndicatorStatusChanged()
{
    if (m_displayId != 0) {
        delete m_trayIcon;
        m_trayIcon = nullptr;
        return;
    }
    // Without a tray host on the session bus, Qt 6.4 falls back to its X11
    // tray, which on Wayland can show nothing and only warns that a signal
    // of the X11 platform is missing. The next change of status looks again.
    if (!m_trayIcon && QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
        !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_trayIcon)
        m_trayIcon = new QSystemTrayIcon(this);
    switch (m_performance.status()) {
    case 3:
        m_trayIcon->setIcon(QIcon(":/bitmaps/bitmaps/performance-disconnected.png"));
        m_trayIcon->setToolTip(tr("Session lost"));
        break;
    case 2:
        m_trayIcon->setIcon(QIcon(":/bitmaps/bitmaps/performance-impaired.png"));
        m_trayIcon->setToolTip(tr("Session laggy"));
        break;
    case 1:
        m_trayIcon->setIcon(QIcon(":/bitmaps/bitmaps/performance-good.png"));
        m_trayIcon->setToolTip(tr("Session optimal"));
        break;
    default:
        break;
    }
    m_trayIcon->show();
}

void DisplayWindow::closeByProgram()
{
    m_closingByProgram = true;
    close();
}

void DisplayWindow::closeEvent(QCloseEvent* event)
{
    setDisplay(nullptr, -1);
    if (event->spontaneous() || !m_closingByProgram)
        emit windowClosed(this);
    event->accept();
}

bool DisplayWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    // The host's layout is in device pixels: on a screen of another ratio the
    // same window covers another number of them.
    if (event->type() == QEvent::ScreenChangeInternal && devicePixelRatioF() != m_pixelRatio) {
        m_pixelRatio = devicePixelRatioF();
        emit windowResized();
    }
    // The window manager answers a change of mode in its own time: the log
    // shows what the window had become when it did.
    if (event->type() == QEvent::WindowStateChange)
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK,
                   "DisplayWindow: window state 0x%x, %d x %d at (%d, %d), %s", unsigned(windowState()), width(),
                   height(), x(), y(), isVisible() ? "shown" : "hidden");
    return handled;
}

// The toolkit gives a pointer event to the widget under the position rounded
// to whole scaled units. Scaled by 2, the picture's last device column and
// row round to just past it, and the strip that watches for the menu bar lies
// over its top row: those events come up here instead of to the picture, and
// are handed on. Nothing is handed on while the picture is not shown or the
// reconnection message covers it.
bool DisplayWindow::passToPicture(QEvent* event)
{
    const bool held = m_strayPressHeld;
    if (!held && (m_pages->currentWidget() != m_scrollArea || (m_overlayDialog && m_overlayDialog->isVisible())))
        return false;
    if (!m_buffer->takeStrayEvent(event, held))
        return false;
    event->accept();
    if (event->type() == QEvent::Wheel)
        return true;
    if (!held && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        // As a click on the picture itself does: the keyboard goes there too.
        m_buffer->setFocus(Qt::MouseFocusReason);
    m_strayPressHeld = static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
    return true;
}

void DisplayWindow::mousePressEvent(QMouseEvent* event)
{
    if (!passToPicture(event) && !passToMenuBar(event))
        QMainWindow::mousePressEvent(event);
}

// Scaled, the menu bar's last device row rounds onto the picture below it,
// which leaves a press there to the window: it is the menu bar's, at the
// bar's last row.
bool DisplayWindow::passToMenuBar(QMouseEvent* event)
{
    QMenuBar* bar = menuBar();
    if (!bar || !bar->isVisible())
        return false;
    const QPointF inBar = event->scenePosition() - QPointF(bar->mapTo(this, QPoint(0, 0)));
    if (inBar.x() < 0 || inBar.y() < 0 || inBar.x() >= bar->width() || inBar.y() >= bar->height())
        return false;
    const QPointF at(inBar.x(), std::min<qreal>(inBar.y(), bar->height() - 1));
    QMouseEvent pressed(event->type(), at, event->scenePosition(), event->globalPosition(), event->button(),
                        event->buttons(), event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(bar, &pressed);
    event->accept();
    return true;
}

void DisplayWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!passToPicture(event))
        QMainWindow::mouseReleaseEvent(event);
}

void DisplayWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!passToPicture(event) && !passToMenuBar(event))
        QMainWindow::mouseDoubleClickEvent(event);
}

void DisplayWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!passToPicture(event))
        QMainWindow::mouseMoveEvent(event);
}

void DisplayWindow::wheelEvent(QWheelEvent* event)
{
    if (!passToPicture(event))
        QMainWindow::wheelEvent(event);
}

// Escape closes a menu and leaves its bar holding the keyboard for the arrow
// keys, as desktop menus do: the keys typed next would go nowhere, and the
// Escape that let go of the bar would reach the host when the keyboard
// returns. In a session the user is back at the host's desktop once the menu
// is closed: when the key that closed it is up, the keyboard goes back to the
// picture.
bool DisplayWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        const auto* bar = qobject_cast<QMenuBar*>(watched);
        if (bar && bar->hasFocus() && !QApplication::activePopupWidget())
            QMetaObject::invokeMethod(this, &DisplayWindow::returnKeyboardToPicture, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void DisplayWindow::returnKeyboardToPicture()
{
    if (QApplication::activePopupWidget() || !qobject_cast<QMenuBar*>(QApplication::focusWidget()))
        return;
    if (QWidget* current = m_pages->currentWidget())
        current->setFocus(Qt::OtherFocusReason);
}

// A full-screen window's place is its display's origin in the layout the
// host is asked for: the window manager may put it there after the resize
// that came with the change of mode.
void DisplayWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (m_fullScreen && event->pos() != event->oldPos())
        emit windowResized();
}

// Two answers of the window manager close together (its placing of the
// window and, at once, full screen) can reach the window in an order where
// the window already has the later size while the event still carries the
// earlier one, and the event of the later size never comes. Laid out, and
// the host asked, for the event's size, a full-screen window would show an
// 800x600 picture for good. The size the window has is the one that counts.
void DisplayWindow::resizeEvent(QResizeEvent* event)
{
    if (event->size() != size()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK,
                   "DisplayWindow::resizeEvent: told %d x %d, the window is %d x %d", event->size().width(),
                   event->size().height(), width(), height());
        QResizeEvent actual(size(), event->size());
        QCoreApplication::sendEvent(this, &actual);
        return;
    }
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "DisplayWindow::resizeEvent: resize window to %d x %d from %d x %d",
               event->size().width(), event->size().height(), event->oldSize().width(), event->oldSize().height());
    QMainWindow::resizeEvent(event);
    m_menuOverlay->setWidth(event->size().width());
    m_detector->resize(event->size().width(), m_detector->height());
    if (m_overlayDialog) {
        m_overlayDialog->resize(m_pages->size());
        m_overlayDialog->move(m_pages->pos());
    }
    if (event->size() != event->oldSize())
        emit windowResized();
}
