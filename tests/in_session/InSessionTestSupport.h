// Shared pieces of the session-phase tests: the stand-in session library
// with fast timings and an in-process host, an internal-error recorder, a
// recording view derived from InertView, and doubles of the parts a manager
// drives (GUI, keyboard source, keyboard state).
#pragma once

#include "in_session/controller/IEventSource.h"
#include "in_session/controller/IInSessionGUI.h"
#include "in_session/controller/InSessionPartsFactory.h"
#include "in_session/keyboard/KeyboardStateBase.h"
#include "session_base/view/InSessionView.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/impls/testView/SessionEvents_Test.h"
#include "stand_in/vorix_session/host/standin_host.h"
#include "tests/fixtures/views/InertView.h"
#include "vorix_client.h"
#include "vorix_client_test_control.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "tests/fixtures/patience.h"

namespace in_session_test {

// Calls of Vorix_internal_error, which the tests expect never to happen for
// outside input.
class InternalErrors
{
public:
    InternalErrors();
    ~InternalErrors();
    std::vector<std::string> functions() const;

private:
    static void record(const char* text, const char* function, int line, void* context);
    mutable std::mutex m_lock;
    std::vector<std::string> m_functions;
};

// A fresh stand-in library per test with fast timings and a host on
// 127.0.0.1. The library is not initialised; the code under test does that.
class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    sHALV_VORIX_CLIENT_TARGET target() const;
    // Host lines received so far that start with prefix.
    std::vector<std::string> hostLines(const std::string& prefix) const;
    uint32_t calls(const char* name) const { return Vorix_Test_CallCount(name); }
    sVORIX_TEST_CALL call(const char* name, uint32_t nth) const;
    // Waits until the library has made `count` calls of that name.
    bool waitForCall(const char* name, uint32_t count) const;

    std::unique_ptr<vorix_standin::StandInHost> host;
    std::unique_ptr<InternalErrors> internalErrors;
    sHALV_VORIX_CLIENT_ALT_TARGETS noAlternates{};
    sHALV_VORIX_CLIENT_GATEWAY_TICKET noTicket{};
};

// The event log of this test program, open in a temporary home for a whole
// suite; lines can be read back.
class SuiteLog
{
public:
    static void open(const char* program);
    static void close();
    static std::string text();
};

struct ShownMessage
{
    std::string kind;  // "error" or "warning"
    std::string text;
    std::string context;
    unsigned options = 0;
};

class RecordingStatus : public StatusInteraction
{
public:
    void set_my_status_text(const std::string& text, const std::string& source) override;
    void show_interaction() override {}
    void hide_interaction() override {}
    EResultType result_interaction() const override { return RESULT_NONE; }
    bool isFinished() const override { return false; }
    void setFinished(bool) override {}

    std::vector<std::pair<std::string, std::string>> texts() const;
    // The thread of the last text.
    std::thread::id thread() const;

private:
    std::thread::id m_thread;
    mutable std::mutex m_lock;
    std::vector<std::pair<std::string, std::string>> m_texts;
};

// The process view as the session phase sees it: modal messages and status
// texts are recorded, in-session views are counted.
class RecordingView : public InertView
{
public:
    InSessionView* get_new_insession_view_instance() const override;
    void release_insession_view_instance(InSessionView** view) const override;
    StatusInteraction* get_status_interaction() const override { return &status; }
    // The test view's, so that a harness's pages are published as they are
    // for the client's test view.
    SessionEvents* sessionEvents() override { return &events; }
    void create_error_interaction_modal(const std::string& message, const std::string& context,
                                        unsigned options) override;
    void create_warning_interaction_modal(const std::string& message, const std::string& context) override;

    std::vector<ShownMessage> messages() const;

    mutable RecordingStatus status;
    SessionEvents_Test events;
    mutable int inSessionViewsMade = 0;
    mutable int inSessionViewsReleased = 0;
    // Runs while a modal message is "shown", on the thread that shows it.
    std::function<void()> whileShowing;

private:
    mutable std::mutex m_lock;
    std::vector<ShownMessage> m_messages;
};

// What the manager did to its GUI.
struct GuiRecord
{
    // Waits until the predicate holds under the lock; true once it does.
    template <typename Done>
    bool waitFor(Done done)
    {
        std::unique_lock<std::mutex> guard(lock);
        halv_test::wait_patiently(changed, guard, done, "the session's state the test waits for");
        return true;
    }
    void notify() { changed.notify_all(); }

    std::mutex lock;
    std::condition_variable changed;
    int cursorVisibilityCalls = 0;
    // Where the host put its cursor: display, x, y.
    std::vector<std::array<int, 3>> cursorLocations;
    std::vector<bool> fullScreens;
    std::vector<size_t> displaySets;
    std::vector<std::shared_ptr<IDisplay>> displays;
    int reconnectingShown = 0;
    int reconnectingClosed = 0;
    std::vector<int> performance;
    std::vector<int> scheduledDisconnects;
    bool keyboardTarget = false;
    Topology desired;
    IInSessionGUIListener* listener = nullptr;
    IMouseEventListener* mouseListener = nullptr;
};

class RecordingGUI : public IInSessionGUI
{
public:
    explicit RecordingGUI(std::shared_ptr<GuiRecord> record) : m_record(std::move(record)) {}

    void setInSessionGUIListener(IInSessionGUIListener* listener) override;
    void setMouseListener(IMouseEventListener* listener) override;
    void setFullScreens(bool fullScreen) override;
    void setDisplays(std::vector<std::shared_ptr<IDisplay>> displays) override;
    Topology desiredTopology() override;
    bool hasKeyboardInterceptorTarget() override;
    void setCursorShape(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA&) override {}
    void setCursorVisibility(bool) override;
    void setCursorLocation(unsigned displayId, int x, int y) override;
    void scheduleDisconnect(int seconds) override;
    void setPerformanceState(const sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA& state) override;
    void showAboutInteraction() override {}
    void showReconnectingInteraction() override;
    void closeReconnectingInteraction() override;
    void setSessionEvents(SessionEvents*) override {}
    Topology nativeTopology() const override;
    void allowFocusStealing() override {}

private:
    std::shared_ptr<GuiRecord> m_record;
};

struct KeyboardRecord
{
    std::atomic<bool> interceptActive{false};
    std::vector<bool> activations;
    // The local lock bits init() reads, as the platform would.
    std::atomic<int> localLocks{0};
    std::vector<std::pair<int, bool>> lockLights;
    std::vector<std::pair<int, int>> repeats;
    IKeyboardEventListener* listener = nullptr;
};

class FakeEventSource : public IEventSource
{
public:
    explicit FakeEventSource(std::shared_ptr<KeyboardRecord> record) : m_record(std::move(record)) {}
    void init() override {}
    void activateKeyboardIntercept(bool activate) override;
    bool keyboardInterceptIsActive() const override { return m_record->interceptActive; }
    void setKeyboardListener(IKeyboardEventListener* listener) override { m_record->listener = listener; }
    void setKeyboardRepeatRateAndDelay(int rate, int delay) override { m_record->repeats.push_back({rate, delay}); }

private:
    std::shared_ptr<KeyboardRecord> m_record;
};

class FakeKeyboardState : public KeyboardStateBase
{
public:
    explicit FakeKeyboardState(std::shared_ptr<KeyboardRecord> record) : m_record(std::move(record)) {}
    void init() override { setLockStatus(m_record->localLocks); }
    void setLockKey(Lock lock, bool on) override { m_record->lockLights.push_back({int(lock), on}); }

private:
    std::shared_ptr<KeyboardRecord> m_record;
};

class TestParts : public InSessionPartsFactory
{
public:
    std::unique_ptr<IInSessionGUI> createGUI(bool fullScreen, int, const std::string&, const BrandingFactory&,
                                             SettingsManager&) override;
    std::unique_ptr<IEventSource> createEventSource(SettingsManager&, const char*) override;
    std::unique_ptr<KeyboardStateBase> createKeyboardState() override;

    std::shared_ptr<GuiRecord> gui = std::make_shared<GuiRecord>();
    std::shared_ptr<KeyboardRecord> keyboard = std::make_shared<KeyboardRecord>();
    bool madeFullScreen = false;
};

Topology layout(std::initializer_list<Topology::DisplayInfo> displays);
Topology::DisplayInfo display(int x, int y, int width, int height);

}  // namespace in_session_test
