#pragma once

#include "in_session/controller/IInSessionGUI.h"
#include "in_session/view/SessionEventsLink.h"
#include "in_session/view/impls/testView/InSessionTestTarget.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

class SessionTestHandler;

class SettingsManager;

// The session GUI of a build without session windows. It keeps the
// decode buffers the manager hands it as a window would, asks the host for
// the local screens' layout (or the saved window size when windowed), and
// ends the session when the terminate-after time has passed. It shows
// nothing: no display, cursor, overlay or about box.
class MinimalInSessionGUI : public QObject,
                            public IInSessionGUI,
                                private InSessionTestTarget
{
    Q_OBJECT

public:
    MinimalInSessionGUI(bool fullScreen, SettingsManager& settings);
    ~MinimalInSessionGUI() override;

    void setInSessionGUIListener(IInSessionGUIListener* listener) override;
    void setMouseListener(IMouseEventListener* listener) override;
    void setFullScreens(bool fullScreen) override;
    void setDisplays(std::vector<std::shared_ptr<IDisplay>> displays) override;
    Topology desiredTopology() override;
    bool hasKeyboardInterceptorTarget() override;
    void setCursorShape(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA& shape) override;
    void setCursorVisibility(bool visible) override;
    void setCursorLocation(unsigned displayId, int x, int y) override;
    void scheduleDisconnect(int seconds) override;
    void setPerformanceState(const sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA& state) override;
    void showAboutInteraction() override;
    void showReconnectingInteraction() override;
    void closeReconnectingInteraction() override;
    void setSessionEvents(SessionEvents* events) override;
    Topology nativeTopology() const override;
    void allowFocusStealing() override;

    // The number of decode buffers held now.
    size_t displayCount() const;

public slots:
    void onTerminateAfter();

private:
    // What the test handler finds here: no windows, the local screens or the
    // layout the harness set, and the host's layout from the listener.
    QObject* guiContext() override;
    int windowCount() const override;
    QWidget* window(int index) const override;
    int menuBarHeight(int index) const override;
    Topology clientTopology() const override;
    bool hostTopology(Topology& layout) const override;
    unsigned artificialDisplayCount() const override;
    void addArtificialDisplay(const Topology::DisplayInfo& display) override;
    void triggerMenu(MenuAction action) override;
    void disconnectWindow0() override;
    void moveWindow(int x, int y) override;
    void resizeWindow(int width, int height) override;
    void relayMouse(int display, int x, int y, int wheel, unsigned buttons) override;
    void placeCursor(unsigned display, int x, int y) override;
    QByteArray snapshot(int display, const QRect& rectangle) override;

private:
    SettingsManager& m_settings;
    std::atomic<bool> m_fullScreen;
    std::atomic<IInSessionGUIListener*> m_listener{nullptr};
    std::atomic<bool> m_focusStealing{false};
    std::atomic<int> m_performanceStatus{0};
    mutable std::mutex m_displaysLock;
    std::vector<std::shared_ptr<IDisplay>> m_displays;
    mutable std::mutex m_artificialLock;
    Topology m_artificialTopology;
    std::shared_ptr<SessionTestHandler> m_testHandler;  // null unless the test view runs
    SessionEventsLink m_sessionEvents;
};
