#pragma once

#include "Tools/testview_client/InSessionListener.h"
#include "in_session/controller/IInSessionGUI.h"

#include <QObject>

#include <atomic>
#include <mutex>

class SettingsManager;

// The session GUI of a build without session windows. It keeps the
// decode buffers the manager hands it as a window would, asks the host for
// the local screens' layout (or the saved window size when windowed), and
// ends the session when the terminate-after time has passed. It shows
// nothing: no display, cursor, overlay or about box.
class MinimalInSessionGUI : public QObject, public IInSessionGUI, public InSessionListener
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
    void registerInSessionHandler(View_Test* view) override;
    std::shared_ptr<TestViewCmd::Response> handleInSessionRequest(
        std::shared_ptr<TestViewCmd::Request> request) override;
    Topology nativeTopology() const override;
    void allowFocusStealing() override;

    // The number of decode buffers held now.
    size_t displayCount() const;

public slots:
    void onTerminateAfter();

private:
    SettingsManager& m_settings;
    std::atomic<bool> m_fullScreen;
    std::atomic<IInSessionGUIListener*> m_listener{nullptr};
    std::atomic<bool> m_focusStealing{false};
    std::atomic<int> m_performanceStatus{0};
    mutable std::mutex m_displaysLock;
    std::vector<std::shared_ptr<IDisplay>> m_displays;
};
