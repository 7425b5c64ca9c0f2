#pragma once

#include "in_session/controller/IInSessionGUI.h"
#include "in_session/model/Topology.h"
#include "in_session/view/CursorShapeData.h"
#include "in_session/view/SessionEventsLink.h"
#include "in_session/view/impls/testView/InSessionTestTarget.h"

#include <QCursor>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class CursorState;
class SessionTestHandler;
class DisplayWindow;
class OverlayController;
class PerformanceIndicatorContext;
class QDialog;
class QTimer;
class SessionBranding;
class SettingsManager;

// The session's windows: one per display shown, full screen on the local
// monitors or windowed in a row. It works out the layout it wants from the
// host, hands the decode buffers to the windows, puts the host's cursor on
// them, shows the reconnecting overlay and the performance icon, and carries
// every call from another thread over to the GUI thread.
class InSessionGUI_Qt : public QObject,
                        public IInSessionGUI,
                        private InSessionTestTarget
{
    Q_OBJECT

public:
    struct Options
    {
        // How long the reconnecting overlay stays up at least.
        int reconnectingMinimumMs = 3000;
        // Milliseconds since the epoch.
        std::function<int64_t()> now;
        // The native scan codes of the local keys down now, or nothing when
        // the platform cannot tell. Unset: the X server's, on X.
        std::function<std::optional<std::vector<quint32>>()> heldKeys;
    };

    // A local monitor as the layout sees it.
    struct Screen
    {
        QRect geometry;  // in the toolkit's units; its top-left is in device pixels
        qreal devicePixelRatio = 1.0;
    };

    InSessionGUI_Qt(bool fullScreen, int numWindows, const QString& applicationName, const std::string& sessionLabel,
                    std::shared_ptr<const SessionBranding> branding, SettingsManager& settings);
    InSessionGUI_Qt(bool fullScreen, int numWindows, const QString& applicationName, const std::string& sessionLabel,
                    std::shared_ptr<const SessionBranding> branding, SettingsManager& settings, Options options);
    ~InSessionGUI_Qt() override;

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

    // The windows for a mode: requested 0 (or less, in full screen) means
    // one per monitor.
    static int windowCountFor(bool fullScreen, int requested, int screenCount);
    // The layout of these monitors, the primary one first.
    static Topology nativeTopologyOf(const QList<Screen>& screens, int primary);

    const QList<DisplayWindow*>& windows() const { return m_windows; }
    const OverlayController& overlay() const { return *m_overlay; }
    const QTimer& closeTimer() const { return *m_closeTimer; }
    QString caption() const { return m_caption; }

signals:
    void hostCursorUpdated(QCursor cursor);
    void triggerSetCursorShape(CursorShapeData shape);
    void triggerSetCursorVisibility(bool visible);
    void triggerSetCursorLocation(uint displayId, int x, int y);
    void hostCursorLocationUpdated(uint displayId, int x, int y);
    void triggerReconnectingInteraction();
    void triggerStopReconnectingInteractionDelayed();
    void performanceIndicatorStatusChanged();

public slots:
    void onWindowClosed(DisplayWindow* window);
    void sendDesiredTopology();
    void onMenuItemAbout();
    void onMenuItemFullScreen();
    void onMenuItemSendCtrlAltDel();
    void onMenuItemExit();
    void onMenuItemDisconnect(bool cancelReconnection);
    void onDisplayFocusChanged();
    void onMouseEvent(uint displayId, int x, int y, int wheel, uint buttons);
    void onSetCursorShape(CursorShapeData shape);
    void onSetCursorVisibility(bool visible);
    void onSetCursorLocation(uint displayId, int x, int y);
    void onTerminateAfter();
    // What the test handler starts, run queued on the GUI thread.
    void onMenuEnableFullScreen();
    void onMenuDisableFullScreen();
    void onMoveWindow(int x, int y);
    void onResizeWindow(int width, int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tellKeyboardTargetChanged();
    void forgetKeysReleasedUnseen();
    std::optional<std::vector<quint32>> heldKeys();

private slots:
    void onTriggerReconnectingInteraction();
    void onTriggerStopReconnectingInteractionDelayed();
    void onTriggerStopReconnectingInteractionNow();

private:
    // The windows as the test handler sees them; GUI thread only.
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

    bool onGuiThread() const;
    void applyDisplays(const std::vector<std::shared_ptr<IDisplay>>& displays);
    Topology computeDesiredTopology() const;
    void createOrDestroyWindowsToRequiredNum(bool fullScreen);
    void createOrDestroyWindowsToNum(int count);
    DisplayWindow* createWindow();
    void moveFullScreenWindowsToDisplays();
    void saveWindowSize(const DisplayWindow& window);
    QList<Screen> desktopScreens(int& primary) const;

    std::atomic<IInSessionGUIListener*> m_listener{nullptr};
    std::atomic<IMouseEventListener*> m_mouseListener{nullptr};
    std::shared_ptr<CursorState> m_cursorState;
    std::mutex m_cursorLock;
    int m_numWindows;
    QString m_applicationName;
    QString m_caption;
    std::shared_ptr<const SessionBranding> m_branding;
    SettingsManager& m_settings;
    Options m_options;
    Topology m_nativeLayout;
    Topology m_artificialTopology;
    bool m_batch = false;
    bool m_focusCheckQueued = false;
    // Keys the client's own menus and dialogs took and that are still down.
    std::set<quint32> m_keysTakenByClient;
    bool m_heldKeysAsked = false;
    std::atomic<bool> m_focusStealing{false};
    QString m_reconnectingText;
    OverlayController* m_overlay;
    PerformanceIndicatorContext* m_performance;
    QTimer* m_closeTimer;
    int64_t m_reconnectingShownAt = 0;
    std::unique_ptr<QDialog> m_aboutDialog;
    QList<DisplayWindow*> m_windows;
    // What other threads read of the desired layout.
    mutable std::mutex m_desiredLock;
    Topology m_desiredCopy;
    std::shared_ptr<SessionTestHandler> m_testHandler;  // null unless the test view runs
    SessionEventsLink m_sessionEvents;
};
