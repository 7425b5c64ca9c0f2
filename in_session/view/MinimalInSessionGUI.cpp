/*
 * Stands in for the session windows: it answers layout questions, holds the displays it is given
 * and ends the session on a timer. desiredTopology picks between the saved window size and
 * nativeTopology, which in turn prefers artificial displays to the real screens. Calls that need
 * the listener load it once and cope with there being none. Flags and the listener are atomics,
 * while the display list and the artificial layout each have their own mutex. The test handler
 * sees this object through its private InSessionTestTarget side.
 */
#include "in_session/view/MinimalInSessionGUI.h"

#include "in_session/controller/IInSessionGUIListener.h"
#include "in_session/view/impls/testView/SessionTestHandlerHook.h"
#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"
#include "session_base/settings/SettingsManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <limits>

// m_sessionEvents is built from m_testHandler, so the handler must stay declared before it in the
// class.
MinimalInSessionGUI::MinimalInSessionGUI(bool fullScreen, SettingsManager& settings)
    : m_settings(settings),
      m_fullScreen(fullScreen),
      m_testHandler(makeSessionTestHandler(static_cast<InSessionTestTarget*>(this))),
      m_sessionEvents(m_testHandler)
{
}

MinimalInSessionGUI::~MinimalInSessionGUI()
{
    // The handler is shared and may outlive this object, so it is detached while the object's
    // members still exist.
    if (m_testHandler)
        m_testHandler->detach();
}

void MinimalInSessionGUI::setInSessionGUIListener(IInSessionGUIListener* listener)
{
    m_listener = listener;
}

void MinimalInSessionGUI::setMouseListener(IMouseEventListener*) {}

void MinimalInSessionGUI::setFullScreens(bool fullScreen)
{
    // The flag is set before the listener is told, because desiredTopology reads it to choose the
    // layout it reports.
    m_fullScreen = fullScreen;
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "The session is now %s (no session windows in this build)",
               fullScreen ? "full screen" : "windowed");
    // One load into a local makes the null test and the call use the same pointer, even if the
    // listener is changed in between.
    if (IInSessionGUIListener* listener = m_listener)
        listener->desiredTopologyChanged(desiredTopology());
}

void MinimalInSessionGUI::setDisplays(std::vector<std::shared_ptr<IDisplay>> displays)
{
    std::lock_guard<std::mutex> lock(m_displaysLock);
    m_displays = std::move(displays);
}

size_t MinimalInSessionGUI::displayCount() const
{
    std::lock_guard<std::mutex> lock(m_displaysLock);
    return m_displays.size();
}

Topology MinimalInSessionGUI::desiredTopology()
{
    // Full screen asks for all local screens; windowed asks for a single display of the saved
    // size.
    if (m_fullScreen)
        return nativeTopology();
    int width = 0, height = 0;
    bool maximised = false;
    m_settings.readWindowSize(width, height, maximised);
    Topology topology;
    Topology::DisplayInfo window;
    window.width = width;
    window.height = height;
    topology.addDisplay(window);
    return topology;
}

Topology MinimalInSessionGUI::nativeTopology() const
{
    {
        // Once the harness has added a display, its layout replaces the real screens rather than
        // adding to them. The block frees the lock before the screens are read.
        std::lock_guard<std::mutex> lock(m_artificialLock);
        if (!m_artificialTopology.isEmpty())
            return m_artificialTopology;
    }
    Topology topology;
    // Without a GUI application there are no screens to ask, so the layout stays empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return topology;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The position is kept as well as the size: two 1920 pixel wide screens side by side give
        // displays at x 0 and x 1920.
        const QRect geometry = screen->geometry();
        Topology::DisplayInfo display;
        display.x = geometry.x();
        display.y = geometry.y();
        display.width = geometry.width();
        display.height = geometry.height();
        topology.addDisplay(display);
    }
    return topology;
}

bool MinimalInSessionGUI::hasKeyboardInterceptorTarget()
{
    return false;
}

void MinimalInSessionGUI::setCursorShape(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA&) {}

void MinimalInSessionGUI::setCursorVisibility(bool) {}

void MinimalInSessionGUI::setCursorLocation(unsigned, int, int) {}

void MinimalInSessionGUI::scheduleDisconnect(int seconds)
{
    // The product is taken in 64 bits so the range test sees its true value: 3000000 seconds is
    // 3000000000 ms, above the int limit of 2147483647 that the timer takes. The longest time
    // accepted is 2147483 seconds; zero and negative times are refused too.
    const long long milliseconds = 1000LL * seconds;
    if (milliseconds <= 0 || milliseconds > std::numeric_limits<int>::max()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s invalid timer value %d", "scheduleDisconnect",
                   seconds);
        return;
    }
    // With this object as the context, the timer does not fire once the object is gone.
    QTimer::singleShot(int(milliseconds), this, &MinimalInSessionGUI::onTerminateAfter);
}

void MinimalInSessionGUI::onTerminateAfter()
{
    IInSessionGUIListener* listener = m_listener;
    // With no listener there is nobody to close the session, so an internal error is reported
    // instead.
    if (!listener) {
        internal_error("onTerminateAfter", __LINE__, InternalErrorCause::OwnCode);
        return;
    }
    listener->closeSession();
}

void MinimalInSessionGUI::setPerformanceState(const sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA& state)
{
    // Only the status is kept from the structure.
    m_performanceStatus = state.status;
}

void MinimalInSessionGUI::showAboutInteraction()
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "No about box in this build");
}

void MinimalInSessionGUI::showReconnectingInteraction() {}

void MinimalInSessionGUI::closeReconnectingInteraction() {}

void MinimalInSessionGUI::setSessionEvents(SessionEvents* events)
{
    m_sessionEvents.setEvents(events);
}

QObject* MinimalInSessionGUI::guiContext()
{
    return this;
}

int MinimalInSessionGUI::windowCount() const
{
    // No windows, to match the null from window and the zero from menuBarHeight.
    return 0;
}

QWidget* MinimalInSessionGUI::window(int) const
{
    return nullptr;
}

int MinimalInSessionGUI::menuBarHeight(int) const
{
    return 0;
}

Topology MinimalInSessionGUI::clientTopology() const
{
    return nativeTopology();
}

bool MinimalInSessionGUI::hostTopology(Topology& layout) const
{
    IInSessionGUIListener* listener = m_listener;
    // On false the caller's layout is left untouched.
    if (!listener)
        return false;
    layout = listener->lastHostTopology();
    return true;
}

unsigned MinimalInSessionGUI::artificialDisplayCount() const
{
    std::lock_guard<std::mutex> lock(m_artificialLock);
    return m_artificialTopology.numDisplays();
}

void MinimalInSessionGUI::addArtificialDisplay(const Topology::DisplayInfo& display)
{
    // The first display added here changes what nativeTopology returns, and with it clientTopology
    // and the full-screen desiredTopology.
    std::lock_guard<std::mutex> lock(m_artificialLock);
    m_artificialTopology.addDisplay(display);
}

// Without windows the handler answers "No windows have been created yet"
// before it would act on one.
void MinimalInSessionGUI::triggerMenu(MenuAction) {}

void MinimalInSessionGUI::disconnectWindow0() {}

void MinimalInSessionGUI::moveWindow(int, int) {}

void MinimalInSessionGUI::resizeWindow(int, int) {}

void MinimalInSessionGUI::relayMouse(int, int, int, int, unsigned) {}

void MinimalInSessionGUI::placeCursor(unsigned, int, int) {}

QByteArray MinimalInSessionGUI::snapshot(int, const QRect&)
{
    // There is no picture to take, so the result is empty for any display and rectangle.
    return QByteArray();
}

void MinimalInSessionGUI::allowFocusStealing()
{
    m_focusStealing = true;
}
