#include "in_session/view/InSessionGUI_Qt.h"

#include "in_session/controller/IInSessionGUIListener.h"
#include "in_session/controller/IMouseEventListener.h"
#include "in_session/model/IDisplay.h"
#include "in_session/view/CursorState.h"
#include "in_session/view/DisplayWindow.h"
#include "in_session/view/OverlayController.h"
#include "in_session/view/PerformanceIndicatorContext.h"
#include "in_session/view/SessionBranding.h"
#include "in_session/view/WidgetSnapshot.h"
#include "in_session/view/XKeyboardAccess.h"
#include "in_session/view/impls/testView/SessionTestHandlerHook.h"
#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/impls/qt/WindowPlacement.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

// The session windows' lines: category 109, no result code.
#define GUI_LOG(level, ...) client_log(HALV_EVENT_CAT_CLIENT, level, HALV_OK, __VA_ARGS__)

InSessionGUI_Qt::InSessionGUI_Qt(bool fullScreen, int numWindows, const QString& applicationName,
                                 const std::string& sessionLabel, std::shared_ptr<const SessionBranding> branding,
                                 SettingsManager& settings)
    : InSessionGUI_Qt(fullScreen, numWindows, applicationName, sessionLabel, std::move(branding), settings, Options())
{
}

InSessionGUI_Qt::InSessionGUI_Qt(bool fullScreen, int numWindows, const QString& applicationName,
                                 const std::string& sessionLabel, std::shared_ptr<const SessionBranding> branding,
                                 SettingsManager& settings, Options options)
    : m_cursorState(std::make_shared<CursorState>()),
      m_numWindows(numWindows),
      m_applicationName(applicationName),
      m_caption(sessionLabel.empty() ? applicationName
                                     : applicationName + " - " + QString::fromStdString(sessionLabel)),
      m_branding(std::move(branding)),
      m_settings(settings),
      m_options(std::move(options)),
      m_reconnectingText(tr("Your session was interrupted. Please wait while we attempt to reconnect....")),
      m_overlay(new OverlayController(this)),
      m_performance(new PerformanceIndicatorContext(this)),
      m_closeTimer(new QTimer(this)),
      m_testHandler(makeSessionTestHandler(static_cast<InSessionTestTarget*>(this))),
      m_sessionEvents(m_testHandler)
{
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_closeTimer->setSingleShot(true);
    connect(this, &InSessionGUI_Qt::triggerSetCursorShape, this, &InSessionGUI_Qt::onSetCursorShape);
    connect(this, &InSessionGUI_Qt::triggerSetCursorVisibility, this, &InSessionGUI_Qt::onSetCursorVisibility);
    connect(this, &InSessionGUI_Qt::triggerSetCursorLocation, this, &InSessionGUI_Qt::onSetCursorLocation);
    connect(this, &InSessionGUI_Qt::triggerReconnectingInteraction, this,
            &InSessionGUI_Qt::onTriggerReconnectingInteraction);
    connect(this, &InSessionGUI_Qt::triggerStopReconnectingInteractionDelayed, this,
            &InSessionGUI_Qt::onTriggerStopReconnectingInteractionDelayed);
    connect(this, &InSessionGUI_Qt::performanceIndicatorStatusChanged, m_performance,
            &PerformanceIndicatorContext::performanceIndicatorStatusChanged);
    connect(m_closeTimer, &QTimer::timeout, this, &InSessionGUI_Qt::onTriggerStopReconnectingInteractionNow);
    qRegisterMetaType<CursorShapeData>("CursorShapeData");
    qRegisterMetaType<sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA>("sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA");
    setFullScreens(fullScreen);
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

InSessionGUI_Qt::~InSessionGUI_Qt()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    if (m_testHandler)
        m_testHandler->detach();
    client_log(HALV_EVENT_CAT_BROKER, kLogDebug, HALV_OK, "Destructing InSessionGUI_Qt");
    // The session phase ends outside any event loop, where the deferred
    // deletion the windows ask for on closing never runs: every session would
    // leave its windows, their pictures and backing stores behind.
    const QList<QPointer<DisplayWindow>> closing(m_windows.begin(), m_windows.end());
    if (!m_windows.isEmpty())
        createOrDestroyWindowsToNum(0);
    for (const QPointer<DisplayWindow>& window : closing)
        delete window.data();
}

bool InSessionGUI_Qt::onGuiThread() const
{
    return QThread::currentThread() == thread();
}

void InSessionGUI_Qt::setInSessionGUIListener(IInSessionGUIListener* listener)
{
    m_listener = listener;
}

void InSessionGUI_Qt::setMouseListener(IMouseEventListener* listener)
{
    m_mouseListener = listener;
}

// ------------------------------------------------------------ windows

int InSessionGUI_Qt::windowCountFor(bool fullScreen, int requested, int screenCount)
{
    if (!fullScreen)
        return requested > 0 ? requested : 1;
    // A count below 0 is no count at all: one window per monitor, never none.
    return requested > 0 ? std::min(requested, screenCount) : screenCount;
}

QList<InSessionGUI_Qt::Screen> InSessionGUI_Qt::desktopScreens(int& primary) const
{
    QList<Screen> screens;
    const QList<QScreen*> desktop = QGuiApplication::screens();
    primary = int(desktop.indexOf(QGuiApplication::primaryScreen()));
    for (const QScreen* screen : desktop)
        screens.append(Screen{screen->geometry(), screen->devicePixelRatio()});
    return screens;
}

void InSessionGUI_Qt::createOrDestroyWindowsToRequiredNum(bool fullScreen)
{
    int count = windowCountFor(fullScreen, m_numWindows, int(QGuiApplication::screens().size()));
    if (fullScreen && !m_artificialTopology.isEmpty()) {
        GUI_LOG(kLogInfo, "TestView: overriding number of required windows %d->%d", count,
                int(m_artificialTopology.numDisplays()));
        count = int(m_artificialTopology.numDisplays());
    }
    GUI_LOG(kLogInfo, "Creating %d windows, %s", count, fullScreen ? "fullscreen" : "windowed");
    if (count != m_windows.size())
        createOrDestroyWindowsToNum(count);
}

void InSessionGUI_Qt::createOrDestroyWindowsToNum(int count)
{
    if (count > m_windows.size()) {
        const bool first = m_windows.isEmpty();
        int width = 800, height = 600;
        if (first) {
            bool savedFullScreen = false;
            m_settings.readWindowSize(width, height, savedFullScreen);
            GUI_LOG(kLogDebug, "Read window size %d x %d, %s fullscreen", width, height, savedFullScreen ? "IS" : "IS NOT");
        }
        int offset = 100;
        while (m_windows.size() < count) {
            DisplayWindow* window = createWindow();
            const QSize size = first && m_windows.isEmpty() ? QSize(width, height) : QSize(800, 600);
            // The saved size may be a larger screen's, or the screen may
            // scale: the window stays within the screen, its title bar on it.
            const QPoint corner(offset, offset);
            const QRect place = window_placement::placed(QRect(corner, size), window_placement::availableAt(corner),
                                                         window_placement::frameOf(*window));
            window->move(place.topLeft());
            window->resize(place.size());
            offset += 50;
            m_windows.append(window);
        }
        return;
    }
    if (count == 0 && !m_windows.isEmpty())
        saveWindowSize(*m_windows.first());
    while (m_windows.size() > count) {
        DisplayWindow* window = m_windows.takeLast();
        window->hide();
        window->closeByProgram();
    }
}

void InSessionGUI_Qt::saveWindowSize(const DisplayWindow& window)
{
    const QRect normal = window.normalGeometry();
    const bool fullScreen = window.isSessionFullScreen();
    GUI_LOG(kLogDebug, "Saving window size %d x %d, %s fullscreen", normal.width(), normal.height(),
            fullScreen ? "IS" : "IS NOT");
    m_settings.writeWindowSize(normal.width(), normal.height(), fullScreen);
}

DisplayWindow* InSessionGUI_Qt::createWindow()
{
    auto* window = new DisplayWindow(m_applicationName, m_caption, *m_branding, *m_overlay, *m_performance);
    connect(this, &InSessionGUI_Qt::hostCursorUpdated, window, &DisplayWindow::onHostCursorUpdated);
    connect(this, &InSessionGUI_Qt::hostCursorLocationUpdated, window, &DisplayWindow::onHostCursorPositionUpdated);
    connect(m_performance, &PerformanceIndicatorContext::performanceIndicatorStatusChanged, window,
            &DisplayWindow::onPerformanceIndicatorStatusChanged);
    connect(window, &DisplayWindow::windowClosed, this, &InSessionGUI_Qt::onWindowClosed);
    connect(window, &DisplayWindow::windowResized, this, &InSessionGUI_Qt::sendDesiredTopology);
    connect(window, &DisplayWindow::displayFocusChanged, this, &InSessionGUI_Qt::onDisplayFocusChanged);
    connect(window, &DisplayWindow::menuItemAbout, this, &InSessionGUI_Qt::onMenuItemAbout);
    connect(window, &DisplayWindow::menuItemFullScreen, this, &InSessionGUI_Qt::onMenuItemFullScreen);
    connect(window, &DisplayWindow::menuItemExit, this, &InSessionGUI_Qt::onMenuItemExit);
    connect(window, &DisplayWindow::menuItemDisconnect, this, &InSessionGUI_Qt::onMenuItemDisconnect);
    connect(window, &DisplayWindow::menuItemSendCtrlAltDel, this, &InSessionGUI_Qt::onMenuItemSendCtrlAltDel);
    connect(window, &DisplayWindow::mouseEvent, this, &InSessionGUI_Qt::onMouseEvent);
    // A window gone by any path leaves the list, so that nothing reaches it
    // afterwards.
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        m_windows.removeIf([gone](const DisplayWindow* w) { return static_cast<const QObject*>(w) == gone; });
    });
    return window;
}

void InSessionGUI_Qt::setFullScreens(bool fullScreen)
{
    m_batch = true;
    createOrDestroyWindowsToRequiredNum(fullScreen);
    if (fullScreen)
        moveFullScreenWindowsToDisplays();
    const bool artificial = !m_artificialTopology.isEmpty();
    for (int i = 0; i < m_windows.size(); ++i) {
        DisplayWindow* window = m_windows[i];
        GUI_LOG(kLogDebug, "iterating through window %d/%d %p", i, int(m_windows.size()), static_cast<void*>(window));
        if (window->isSessionFullScreen() != fullScreen || artificial)
            window->setFullScreen(fullScreen, artificial);
        if (window->isHidden())
            window->show();
        window->raise();
    }
    m_batch = false;
    sendDesiredTopology();
}

void InSessionGUI_Qt::moveFullScreenWindowsToDisplays()
{
    m_nativeLayout = nativeTopology();
    const int n = std::min(int(m_nativeLayout.numDisplays()), int(m_windows.size()));
    GUI_LOG(kLogDebug, "Preparing %d full screens", n);
    const bool artificial = !m_artificialTopology.isEmpty();
    for (int i = 0; i < n; ++i) {
        const Topology::DisplayInfo& display = m_nativeLayout.displayInfo(unsigned(i));
        DisplayWindow* window = m_windows[i];
        if (artificial)
            GUI_LOG(kLogInfo, "Detected artificial topology, resizing display %d to %dx%d as well as moving to (%d,%d)", i,
                    display.width, display.height, display.x, display.y);
        window->placeOnMonitor(QRect(display.x, display.y, display.width, display.height), artificial);
        const DisplayIdentifier id = window->uniqueId();
        GUI_LOG(kLogDebug, "%s: move display %d(%d,%d) %dx%d to position %d, %d %s monitor", "moveFullScreenWindowsToDisplays",
                i, id.x, id.y, display.width, display.height, display.x, display.y,
                unsigned(i) == m_nativeLayout.getPrimaryDisplayId() ? "Primary" : "Secondary");
    }
}

void InSessionGUI_Qt::onWindowClosed(DisplayWindow* window)
{
    m_windows.removeAll(window);
    if (!m_windows.isEmpty()) {
        sendDesiredTopology();
        return;
    }
    saveWindowSize(*window);
    IInSessionGUIListener* listener = m_listener;
    if (!listener) {
        internal_error("onWindowClosed", __LINE__, InternalErrorCause::OwnCode);
        return;
    }
    listener->closeSession();
}

bool InSessionGUI_Qt::hasKeyboardInterceptorTarget()
{
    forgetKeysReleasedUnseen();
    if (!m_keysTakenByClient.empty())
        return false;
    return std::any_of(m_windows.begin(), m_windows.end(),
                       [](const DisplayWindow* window) { return window->hasKeyboardFocus(); });
}

// ------------------------------------------------------------ layouts

Topology InSessionGUI_Qt::nativeTopologyOf(const QList<Screen>& screens, int primary)
{
    Topology topology;
    for (int i = 0; i < screens.size(); ++i) {
        const Screen& screen = screens[i];
        // One host pixel for each device pixel: the size grows by the ratio;
        // the toolkit keeps a screen's corner in device pixels already.
        Topology::DisplayInfo display;
        display.x = screen.geometry.x();
        display.y = screen.geometry.y();
        display.width = int(std::lround(screen.geometry.width() * screen.devicePixelRatio));
        display.height = int(std::lround(screen.geometry.height() * screen.devicePixelRatio));
        topology.addDisplay(display);
        GUI_LOG(kLogDebug, "InSessionGUI_Qt::nativeTopology() display: %d(%s)  x: %d   y: %d   w: %d   h: %d", i,
                i == primary ? "primary" : "secondary", display.x, display.y, display.width, display.height);
    }
    if (primary != 0 && primary > 0 && primary < screens.size() && !topology.isHardHostTopology()) {
        topology.swapDisplays(0, unsigned(primary));
        GUI_LOG(kLogDebug, "calcDeskTop:: %d is primary, swapping array entries", primary);
    }
    topology.setPrimaryDisplayId(0);
    return topology;
}

Topology InSessionGUI_Qt::nativeTopology() const
{
    if (!m_artificialTopology.isEmpty())
        return m_artificialTopology;
    int primary = 0;
    const QList<Screen> screens = desktopScreens(primary);
    return nativeTopologyOf(screens, primary);
}

Topology InSessionGUI_Qt::desiredTopology()
{
    // Only the GUI thread may look at the windows; the session library asks
    // on its own thread and gets the layout last worked out.
    if (!onGuiThread()) {
        std::lock_guard<std::mutex> lock(m_desiredLock);
        return m_desiredCopy;
    }
    Topology topology = computeDesiredTopology();
    std::lock_guard<std::mutex> lock(m_desiredLock);
    m_desiredCopy = topology;
    return topology;
}

namespace
{
int devicePixelsIn(int scaledUnits, qreal ratio)
{
    // A product meant whole (1.5 x 600) may fall short of it by a rounding.
    return int(std::floor(scaledUnits * ratio + 1e-6));
}
}  // namespace

Topology InSessionGUI_Qt::computeDesiredTopology() const
{
    if (!m_artificialTopology.isEmpty())
        return m_artificialTopology;
    Topology topology;
    int runningX = 0;
    int primary = -1;
    for (int i = 0; i < m_windows.size(); ++i) {
        const DisplayWindow* window = m_windows[i];
        const QRect visible = window->visibleRect();
        const qreal ratio = window->devicePixelRatioF();
        Topology::DisplayInfo display;
        if (window->isSessionFullScreen()) {
            const QPoint corner = window->pictureCorner();
            display.x = corner.x();
            display.y = corner.y();
            if (display.x == 0 && display.y == 0) {
                if (primary < 0)
                    primary = i;
                else
                    GUI_LOG(kLogDebug, "%s: detected additional display with origin of (0,0): %d and current primary %d",
                            "calcDesiredTopology", i, primary);
            }
        } else {
            display.x = runningX;
            display.y = 0;
        }
        // Whole device pixels the window covers: rounded up, a scale of 1.5
        // would ask for a picture one pixel larger than the window, and the
        // window would scroll it.
        display.width = devicePixelsIn(visible.width(), ratio);
        display.height = devicePixelsIn(visible.height(), ratio);
        topology.addDisplay(display);
        runningX += display.width;
    }
    if (primary < 0) {
        GUI_LOG(kLogDebug, "%s: could not find any displays with origin (0,0), setting display 0 as primary",
                "calcDesiredTopology");
        primary = 0;
    }
    topology.setPrimaryDisplayId(unsigned(primary));
    return topology;
}

void InSessionGUI_Qt::sendDesiredTopology()
{
    if (m_batch)
        return;
    const Topology topology = desiredTopology();
    IInSessionGUIListener* listener = m_listener;
    if (listener && topology.numDisplays() > 0)
        listener->desiredTopologyChanged(topology);
}

void InSessionGUI_Qt::setDisplays(std::vector<std::shared_ptr<IDisplay>> displays)
{
    // The windows belong to the GUI thread: from a library thread the
    // buffers wait there, held by the queued call.
    QMetaObject::invokeMethod(this, [this, displays = std::move(displays)] { applyDisplays(displays); });
}

void InSessionGUI_Qt::applyDisplays(const std::vector<std::shared_ptr<IDisplay>>& displays)
{
    QList<DisplayWindow*> unassigned = m_windows;
    const int windowCount = int(m_windows.size());
    const int displayCount = int(displays.size());
    const int paired = std::min(displayCount, windowCount);
    const bool hardHost = m_nativeLayout.isHardHostTopology();
    int adjustX = 0, adjustY = 0;
    // Windowed, no monitor layout is kept: there is nothing to line the
    // host's origins up with (its smallest origin would overflow the sum).
    if (!hardHost && displayCount >= 2 && !m_nativeLayout.isEmpty()) {
        int serverX = 0, serverY = 0;
        for (int i = 0; i < paired; ++i) {
            const DisplayIdentifier origin = DisplayIdentifier::fromUniqueId(displays[size_t(i)]->uniqueId());
            serverX = std::min(serverX, origin.x);
            serverY = std::min(serverY, origin.y);
        }
        const int localX = m_nativeLayout.getMinOriginX(unsigned(displayCount));
        const int localY = m_nativeLayout.getMinOriginY(unsigned(displayCount));
        adjustX = localX - serverX;
        adjustY = localY - serverY;
        GUI_LOG(kLogInfo, "%s Reconcile %u origins: min server origin (%d,%d), min local origin (%d,%d) adjustment = (%d,%d)",
             "setDisplays", unsigned(windowCount), serverX, serverY, localX, localY, adjustX, adjustY);
    }
    // Each display goes to the window on the monitor at its origin. One whose
    // monitor has no window takes a window no other display claims, so that
    // every display that fits is shown; windows are matched first so that a
    // fallback never takes a window that another display's monitor holds.
    std::vector<int> target(size_t(paired), -1);
    std::vector<bool> claimed(size_t(windowCount), false);
    for (int i = 0; i < paired; ++i) {
        if (hardHost) {
            target[size_t(i)] = i;
        } else if (windowCount < 2) {
            target[size_t(i)] = 0;
        } else {
            const DisplayIdentifier origin = DisplayIdentifier::fromUniqueId(displays[size_t(i)]->uniqueId());
            const int w = m_nativeLayout.associatedDisplayId(origin.x + adjustX, origin.y + adjustY);
            // A monitor beyond the windows there are is no window to show it.
            if (w >= 0 && w < windowCount && !claimed[size_t(w)])
                target[size_t(i)] = w;
        }
        if (target[size_t(i)] >= 0)
            claimed[size_t(target[size_t(i)])] = true;
    }
    for (int i = 0; i < paired; ++i) {
        if (target[size_t(i)] >= 0)
            continue;
        const DisplayIdentifier origin = DisplayIdentifier::fromUniqueId(displays[size_t(i)]->uniqueId());
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "%s could not find a mapping for %d (%d+%d,%d+%d)",
                   "setDisplays", i, origin.x, adjustX, origin.y, adjustY);
        int w = i;
        if (claimed[size_t(w)])
            w = int(std::find(claimed.begin(), claimed.end(), false) - claimed.begin());
        target[size_t(i)] = w;
        claimed[size_t(w)] = true;
    }
    for (int i = 0; i < paired; ++i) {
        const std::shared_ptr<IDisplay>& display = displays[size_t(i)];
        const DisplayIdentifier origin = DisplayIdentifier::fromUniqueId(display->uniqueId());
        const int w = target[size_t(i)];
        if (!hardHost)
            GUI_LOG(kLogInfo, "%s mapped %d to %d", "setDisplays", i, w);
        DisplayWindow* window = m_windows[w];
        window->setDisplay(display, i);
        unassigned.removeAll(window);
        GUI_LOG(kLogDebug, "%s: detected %s ordering of topologies from the server.  Window[%d] <- %d (%d,%d)", "setDisplays",
                w == i ? "expected" : "different", w, i, origin.x, origin.y);
    }
    for (DisplayWindow* window : unassigned)
        window->setDisplay(nullptr, -1);
    emit performanceIndicatorStatusChanged();
}

// ------------------------------------------------------------ cursor

void InSessionGUI_Qt::setCursorShape(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA& shape)
{
    emit triggerSetCursorShape(CursorShapeData(shape));
}

void InSessionGUI_Qt::setCursorVisibility(bool visible)
{
    emit triggerSetCursorVisibility(visible);
}

void InSessionGUI_Qt::setCursorLocation(unsigned displayId, int x, int y)
{
    emit triggerSetCursorLocation(displayId, x, y);
}

void InSessionGUI_Qt::onSetCursorShape(CursorShapeData shape)
{
    std::lock_guard<std::mutex> lock(m_cursorLock);
    m_cursorState->setCursorShape(shape);
    emit hostCursorUpdated(m_cursorState->cursor());
}

void InSessionGUI_Qt::onSetCursorVisibility(bool visible)
{
    std::lock_guard<std::mutex> lock(m_cursorLock);
    m_cursorState->setCursorVisibility(visible);
    emit hostCursorUpdated(m_cursorState->cursor());
}

void InSessionGUI_Qt::onSetCursorLocation(uint displayId, int x, int y)
{
    // The host moves the local cursor only while it is over a session
    // window's picture: elsewhere it belongs to the local desktop.
    const QPoint local = QCursor::pos();
    for (const DisplayWindow* window : m_windows) {
        QRect area = window->visibleRect() & window->bufferRect();
        area.moveTopLeft(window->mapToGlobal(area.topLeft()));
        if (area.contains(local)) {
            emit hostCursorLocationUpdated(displayId, x, y);
            return;
        }
    }
}

// ------------------------------------------------------------ the rest

void InSessionGUI_Qt::scheduleDisconnect(int seconds)
{
    const int64_t milliseconds = int64_t(seconds) * 1000;
    if (milliseconds <= 0 || milliseconds > std::numeric_limits<int>::max()) {
        GUI_LOG(kLogDebug, "%s invalid timer value %d", "scheduleDisconnect", seconds);
        return;
    }
    QTimer::singleShot(int(milliseconds), this, &InSessionGUI_Qt::onTerminateAfter);
}

void InSessionGUI_Qt::onTerminateAfter()
{
    while (!m_windows.isEmpty()) {
        DisplayWindow* window = m_windows.takeLast();
        window->closeByProgram();
    }
    IInSessionGUIListener* listener = m_listener;
    if (!listener) {
        internal_error("onTerminateAfter", __LINE__, InternalErrorCause::OwnCode);
        return;
    }
    listener->closeSession();
}

void InSessionGUI_Qt::setPerformanceState(const sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA& state)
{
    const int status = state.status;
    QMetaObject::invokeMethod(this, [this, status] { m_performance->setStatus(status); });
}

void InSessionGUI_Qt::showAboutInteraction()
{
    if (!m_aboutDialog) {
        m_aboutDialog = std::make_unique<QDialog>();
        m_aboutDialog->setWindowTitle(m_applicationName + " - " + tr("About"));
        auto* layout = new QVBoxLayout(m_aboutDialog.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        QWidget* body = m_branding->createAboutContent();
        layout->addWidget(body);
        if (body->metaObject()->indexOfSignal("done()") >= 0)
            connect(body, SIGNAL(done()), m_aboutDialog.get(), SLOT(accept()));
    }
    m_aboutDialog->show();
}

void InSessionGUI_Qt::showReconnectingInteraction()
{
    emit triggerReconnectingInteraction();
}

void InSessionGUI_Qt::closeReconnectingInteraction()
{
    emit triggerStopReconnectingInteractionDelayed();
}

void InSessionGUI_Qt::onTriggerReconnectingInteraction()
{
    m_closeTimer->stop();
    m_overlay->show(m_reconnectingText);
    m_reconnectingShownAt = m_options.now();
}

void InSessionGUI_Qt::onTriggerStopReconnectingInteractionDelayed()
{
    const int64_t delay = m_reconnectingShownAt + m_options.reconnectingMinimumMs - m_options.now();
    m_closeTimer->start(int(std::clamp<int64_t>(delay, 0, m_options.reconnectingMinimumMs)));
}

void InSessionGUI_Qt::onTriggerStopReconnectingInteractionNow()
{
    m_closeTimer->stop();
    m_overlay->hide();
}

void InSessionGUI_Qt::setSessionEvents(SessionEvents* events)
{
    m_sessionEvents.setEvents(events);
}

QObject* InSessionGUI_Qt::guiContext()
{
    return this;
}

int InSessionGUI_Qt::windowCount() const
{
    return int(m_windows.size());
}

QWidget* InSessionGUI_Qt::window(int index) const
{
    return index >= 0 && index < m_windows.size() ? m_windows[index] : nullptr;
}

int InSessionGUI_Qt::menuBarHeight(int index) const
{
    const DisplayWindow* shown = index >= 0 && index < m_windows.size() ? m_windows[index] : nullptr;
    return shown && shown->menuWidget() ? shown->menuWidget()->height() : 0;
}

Topology InSessionGUI_Qt::clientTopology() const
{
    return nativeTopology();
}

bool InSessionGUI_Qt::hostTopology(Topology& layout) const
{
    IInSessionGUIListener* listener = m_listener;
    if (!listener)
        return false;
    layout = listener->lastHostTopology();
    return true;
}

unsigned InSessionGUI_Qt::artificialDisplayCount() const
{
    return m_artificialTopology.numDisplays();
}

void InSessionGUI_Qt::addArtificialDisplay(const Topology::DisplayInfo& display)
{
    m_artificialTopology.addDisplay(display);
}

void InSessionGUI_Qt::triggerMenu(MenuAction action)
{
    if (m_windows.isEmpty())
        return;
    DisplayWindow* first = m_windows.first();
    switch (action) {
    case MenuAction::Quit:
        QMetaObject::invokeMethod(first, "menuItemExit", Qt::QueuedConnection);
        break;
    case MenuAction::About:
        QMetaObject::invokeMethod(first, "menuItemAbout", Qt::QueuedConnection);
        break;
    case MenuAction::Disconnect:
        QMetaObject::invokeMethod(first, "onDisconnectActionSlot", Qt::QueuedConnection);
        break;
    case MenuAction::EnableFullScreen:
        QMetaObject::invokeMethod(this, "onMenuEnableFullScreen", Qt::QueuedConnection);
        break;
    case MenuAction::DisableFullScreen:
        QMetaObject::invokeMethod(this, "onMenuDisableFullScreen", Qt::QueuedConnection);
        break;
    case MenuAction::SendCtrlAltDel:
        QMetaObject::invokeMethod(first, "menuItemSendCtrlAltDel", Qt::QueuedConnection);
        break;
    }
}

void InSessionGUI_Qt::disconnectWindow0()
{
    if (!m_windows.isEmpty())
        QMetaObject::invokeMethod(m_windows.first(), "onDisconnectActionSlot", Qt::QueuedConnection);
}

void InSessionGUI_Qt::moveWindow(int x, int y)
{
    QMetaObject::invokeMethod(this, "onMoveWindow", Qt::QueuedConnection, Q_ARG(int, x), Q_ARG(int, y));
}

void InSessionGUI_Qt::resizeWindow(int width, int height)
{
    QMetaObject::invokeMethod(this, "onResizeWindow", Qt::QueuedConnection, Q_ARG(int, width), Q_ARG(int, height));
}

void InSessionGUI_Qt::relayMouse(int display, int x, int y, int wheel, unsigned buttons)
{
    if (display >= 0 && display < m_windows.size())
        m_windows[display]->onMouseEvent(x, y, wheel, buttons);
}

void InSessionGUI_Qt::placeCursor(unsigned display, int x, int y)
{
    emit triggerSetCursorLocation(display, x, y);
}

QByteArray InSessionGUI_Qt::snapshot(int display, const QRect& rectangle)
{
    if (display < 0 || display >= m_windows.size())
        return QByteArray();
    return widget_png(*m_windows[display], rectangle & m_windows[display]->rect());
}

void InSessionGUI_Qt::onMenuEnableFullScreen()
{
    setFullScreens(true);
}

void InSessionGUI_Qt::onMenuDisableFullScreen()
{
    setFullScreens(false);
}

// The harness may ask while windows come and go: a count other than one is
// logged, not an internal error.
void InSessionGUI_Qt::onMoveWindow(int x, int y)
{
    if (m_windows.size() != 1)
        GUI_LOG(kLogInfo, "%s: %d windows where one was expected", "onMoveWindow", int(m_windows.size()));
    if (!m_windows.isEmpty())
        m_windows.first()->move(x, y);
}

void InSessionGUI_Qt::onResizeWindow(int width, int height)
{
    if (m_windows.size() != 1)
        GUI_LOG(kLogInfo, "%s: %d windows where one was expected", "onResizeWindow", int(m_windows.size()));
    if (!m_windows.isEmpty() && width >= 1 && height >= 1)
        m_windows.first()->resize(width, height);
}

void InSessionGUI_Qt::allowFocusStealing()
{
    m_focusStealing = true;
}

// Focus moving within the session windows (a window switching between its
// loading and display pages, or one session window to the next) passes
// through "nothing has focus". Told at once, the capture would let go of the
// keyboard there and, on taking it again, release every modifier on the host
// in the middle of what is being typed; it follows where focus settles.
// A menu opened by a click is where focus settles, and it has the keyboard
// from that moment: keys typed at once after the click may already be on
// their way, and the capture, still holding the keyboard until a queued
// check, would send them to the host. It lets go at once.
void InSessionGUI_Qt::onDisplayFocusChanged()
{
    if (QApplication::activePopupWidget()) {
        tellKeyboardTargetChanged();
        return;
    }
    if (m_focusCheckQueued)
        return;
    m_focusCheckQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_focusCheckQueued = false;
            tellKeyboardTargetChanged();
        },
        Qt::QueuedConnection);
}

void InSessionGUI_Qt::tellKeyboardTargetChanged()
{
    if (IInSessionGUIListener* listener = m_listener)
        listener->keyInterceptorTargetChanged();
}

// The capture takes every key while it is on, before this filter sees it; the
// keys seen here went to the client's own menus and dialogs. The key that
// closes one (Escape on the About box, Return on a menu item) is still down
// when the keyboard comes back to the picture, and the capture would press it
// on the host: the capture waits until such keys are up. A key released in
// another application never comes back here, so leaving the application
// forgets them.
bool InSessionGUI_Qt::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat())
            m_keysTakenByClient.insert(key->nativeScanCode());
        break;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat() && m_keysTakenByClient.erase(key->nativeScanCode()) != 0 &&
            m_keysTakenByClient.empty())
            onDisplayFocusChanged();
        break;
    }
    case QEvent::ApplicationDeactivate:
        m_keysTakenByClient.clear();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// A key's release goes where the keyboard is at that moment. Released while
// the focus of a closed dialog was on its way back to a session window,
// with nothing of the client's holding the keyboard, it never comes here,
// and the capture would wait for it for the rest of the session. Where the
// platform tells which keys are down, only those are waited for.
void InSessionGUI_Qt::forgetKeysReleasedUnseen()
{
    if (m_keysTakenByClient.empty())
        return;
    const std::optional<std::vector<quint32>> held = heldKeys();
    if (!held)
        return;
    for (auto key = m_keysTakenByClient.begin(); key != m_keysTakenByClient.end();) {
        if (std::find(held->begin(), held->end(), *key) == held->end()) {
            GUI_LOG(kLogDebug, "Key %u went up unseen", unsigned(*key));
            key = m_keysTakenByClient.erase(key);
        } else {
            ++key;
        }
    }
}

std::optional<std::vector<quint32>> InSessionGUI_Qt::heldKeys()
{
    if (!m_options.heldKeys && !m_heldKeysAsked) {
        m_heldKeysAsked = true;
        // On X a key event's native scan code is its X keycode.
        if (std::shared_ptr<XKeyboardAccess> x = XKeyboardAccess::connectForApplication())
            m_options.heldKeys = [x] {
                const std::vector<unsigned> codes = x->heldKeycodes();
                return std::optional<std::vector<quint32>>(std::vector<quint32>(codes.begin(), codes.end()));
            };
    }
    if (!m_options.heldKeys)
        return std::nullopt;
    return m_options.heldKeys();
}

void InSessionGUI_Qt::onMenuItemAbout()
{
    if (IInSessionGUIListener* listener = m_listener)
        listener->aboutInteraction();
}

void InSessionGUI_Qt::onMenuItemFullScreen()
{
    if (IInSessionGUIListener* listener = m_listener)
        listener->fullScreenToggled();
}

void InSessionGUI_Qt::onMenuItemSendCtrlAltDel()
{
    if (IInSessionGUIListener* listener = m_listener)
        listener->sendCtrlAltDelClicked();
}

void InSessionGUI_Qt::onMenuItemExit()
{
    if (IInSessionGUIListener* listener = m_listener)
        listener->exitApplication();
}

void InSessionGUI_Qt::onMenuItemDisconnect(bool cancelReconnection)
{
    IInSessionGUIListener* listener = m_listener;
    if (!listener) {
        internal_error("onMenuItemDisconnect", __LINE__, InternalErrorCause::OwnCode);
        return;
    }
    if (cancelReconnection)
        listener->cancelReconnection();
    listener->closeSession();
}

void InSessionGUI_Qt::onMouseEvent(uint displayId, int x, int y, int wheel, uint buttons)
{
    if (IMouseEventListener* listener = m_mouseListener)
        listener->mouseEvent(displayId, x, y, wheel, buttons);
}
