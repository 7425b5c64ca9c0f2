#include "tests/in_session/InSessionTestSupport.h"

#include "tests/client/ClientTestSupport.h"

#include <chrono>
#include <cstdio>

namespace in_session_test {

InternalErrors::InternalErrors()
{
    Vorix_Test_SetInternalErrorHandler(&InternalErrors::record, this);
}

InternalErrors::~InternalErrors()
{
    // The library holds a raw pointer to this object, so the handler is withdrawn while the mutex
    // and the list still exist.
    Vorix_Test_SetInternalErrorHandler(nullptr, nullptr);
}

std::vector<std::string> InternalErrors::functions() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_functions;
}

void InternalErrors::record(const char*, const char* function, int, void* context)
{
    auto* self = static_cast<InternalErrors*>(context);
    std::lock_guard<std::mutex> lock(self->m_lock);
    // A null name is stored as an empty string, because building a std::string from a null pointer
    // is undefined.
    self->m_functions.push_back(function ? function : "");
}

void LibraryTest::SetUp()
{
    Vorix_Exit();
    ASSERT_EQ(0, Vorix_Test_Reset());
    sVORIX_TEST_TIMINGS fast{};
    fast.frame_interval_ms = 5;
    fast.connect_timeout_ms = 10000;
    fast.reconnect_interval_ms = 5;
    fast.reconnect_attempts = 3;
    fast.performance_period_ms = 0;
    ASSERT_EQ(0, Vorix_Test_SetTimings(&fast));
    internalErrors = std::make_unique<InternalErrors>();
    host = std::make_unique<vorix_standin::StandInHost>();
    ASSERT_TRUE(host->listening());
}

// The library exits while the recorder and the host are still alive, so errors raised during
// shutdown are still recorded and the host is there until the end. GoogleTest runs this even after
// a failed assertion in SetUp, when either pointer may still be null; resetting it then does
// nothing.
void LibraryTest::TearDown()
{
    Vorix_Exit();
    internalErrors.reset();
    Vorix_Test_Reset();
    host.reset();
}

sHALV_VORIX_CLIENT_TARGET LibraryTest::target() const
{
    sHALV_VORIX_CLIENT_TARGET record{};
    std::snprintf(record.ip_address, sizeof record.ip_address, "127.0.0.1");
    std::snprintf(record.hostname, sizeof record.hostname, "desktop.example");
    std::snprintf(record.port, sizeof record.port, "%u", unsigned(host->port()));
    std::snprintf(record.session_id, sizeof record.session_id, "session-7");
    std::snprintf(record.connect_tag, sizeof record.connect_tag, "TAG0123456789");
    return record;
}

std::vector<std::string> LibraryTest::hostLines(const std::string& prefix) const
{
    std::vector<std::string> lines;
    // A line shorter than the prefix compares unequal, and an empty prefix matches every line.
    for (const auto& line : host->lines())
        if (line.text.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line.text);
    return lines;
}

sVORIX_TEST_CALL LibraryTest::call(const char* name, uint32_t nth) const
{
    sVORIX_TEST_CALL record{};
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. A failed
    // lookup therefore marks the test as failed, but the caller still gets a record and carries
    // on.
    EXPECT_EQ(0, Vorix_Test_GetCall(name, nth, &record)) << name << " #" << nth;
    return record;
}

bool LibraryTest::waitForCall(const char* name, uint32_t count) const
{
    // A failed wait only returns false, so the caller has to assert on the result.
    return Vorix_Test_WaitForCall(name, count, 20000) == 0;
}

namespace {
LoggedHome* g_log_home = nullptr;
}

void SuiteLog::open(const char* program)
{
    g_log_home = new LoggedHome(program);
    // A failed ASSERT leaves only this function, not the caller. The pointer is already set by
    // then, so close() still frees the object.
    ASSERT_TRUE(g_log_home->log_open());
    // Every level, so that tests can read the detail lines back.
    ASSERT_EQ(0, halv_event_set_filter_mode(4));
}

void SuiteLog::close()
{
    delete g_log_home;
    g_log_home = nullptr;
}

std::string SuiteLog::text()
{
    return current_log_text();
}

void RecordingStatus::set_my_status_text(const std::string& text, const std::string& source)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_texts.push_back({text, source});
    m_thread = std::this_thread::get_id();
}

std::thread::id RecordingStatus::thread() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_thread;
}

std::vector<std::pair<std::string, std::string>> RecordingStatus::texts() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_texts;
}

namespace {

// Each instance refers to the status object of the RecordingView that made it, so texts from
// successive views collect in one list, and no instance may outlive that view.
class RecordingInSessionView : public InSessionView
{
public:
    explicit RecordingInSessionView(StatusInteraction& status) : m_status(status) {}
    StatusInteraction* get_status_interaction() override { return &m_status; }
    ErrorInteraction* get_error_interaction(const std::string&) override { return nullptr; }

private:
    StatusInteraction& m_status;
};

}  // namespace

InSessionView* RecordingView::get_new_insession_view_instance() const
{
    ++inSessionViewsMade;
    return new RecordingInSessionView(status);
}

void RecordingView::release_insession_view_instance(InSessionView** view) const
{
    ++inSessionViewsReleased;
    View::release_insession_view_instance(view);
}

void RecordingView::create_error_interaction_modal(const std::string& message, const std::string& context,
                                                   unsigned options)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.push_back({"error", message, context, options});
    }
    // Runs after the lock is released, so the hook can call messages() without deadlocking on the
    // non-recursive mutex.
    if (whileShowing)
        whileShowing();
}

void RecordingView::create_warning_interaction_modal(const std::string& message, const std::string& context)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A warning arrives without options, so its entry always carries 2.
        m_messages.push_back({"warning", message, context, 2});
    }
    if (whileShowing)
        whileShowing();
}

std::vector<ShownMessage> RecordingView::messages() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
}

void RecordingGUI::setInSessionGUIListener(IInSessionGUIListener* listener)
{
    std::lock_guard<std::mutex> lock(m_record->lock);
    m_record->listener = listener;
}

void RecordingGUI::setMouseListener(IMouseEventListener* listener)
{
    std::lock_guard<std::mutex> lock(m_record->lock);
    m_record->mouseListener = listener;
}

void RecordingGUI::setFullScreens(bool fullScreen)
{
    {
        std::lock_guard<std::mutex> lock(m_record->lock);
        m_record->fullScreens.push_back(fullScreen);
    }
    m_record->notify();
}

void RecordingGUI::setDisplays(std::vector<std::shared_ptr<IDisplay>> displays)
{
    {
        std::lock_guard<std::mutex> lock(m_record->lock);
        // The size is taken before the move empties the argument. Calls with two displays and then
        // one leave displaySets at {2, 1} and displays holding just the last one.
        m_record->displaySets.push_back(displays.size());
        m_record->displays = std::move(displays);
    }
    m_record->notify();
}

Topology RecordingGUI::desiredTopology()
{
    std::lock_guard<std::mutex> lock(m_record->lock);
    // Read afresh on each call, so a test can change the desired topology under the lock between
    // calls.
    return m_record->desired;
}

bool RecordingGUI::hasKeyboardInterceptorTarget()
{
    std::lock_guard<std::mutex> lock(m_record->lock);
    return m_record->keyboardTarget;
}

void RecordingGUI::scheduleDisconnect(int seconds)
{
    {
        std::lock_guard<std::mutex> lock(m_record->lock);
        // Only the request is noted; no countdown starts here.
        m_record->scheduledDisconnects.push_back(seconds);
    }
    m_record->notify();
}

void RecordingGUI::setPerformanceState(const sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA& state)
{
    {
        std::lock_guard<std::mutex> lock(m_record->lock);
        m_record->performance.push_back(state.status);
    }
    m_record->notify();
}

void RecordingGUI::showReconnectingInteraction()
{
    {
        std::lock_guard<std::mutex> lock(m_record->lock);
        ++m_record->reconnectingShown;
    }
    m_record->notify();
}

void RecordingGUI::closeReconnectingInteraction()
{
    {
        std::lock_guard<std::mutex> lock(m_record->lock);
        ++m_record->reconnectingClosed;
    }
    m_record->notify();
}

void RecordingGUI::setCursorLocation(unsigned displayId, int x, int y)
{
    {
        std::lock_guard<std::mutex> lock(m_record->lock);
        // The cast is needed because braces reject narrowing from unsigned to int. Display 1 at
        // 10, 20 is stored as {1, 10, 20}.
        m_record->cursorLocations.push_back({int(displayId), x, y});
    }
    m_record->notify();
}

// The requested visibility is dropped; tests can see only how often it was set.
void RecordingGUI::setCursorVisibility(bool)
{
    {
        std::lock_guard<std::mutex> lock(m_record->lock);
        ++m_record->cursorVisibilityCalls;
    }
    m_record->notify();
}

Topology RecordingGUI::nativeTopology() const
{
    // Fixed at one 1024 by 768 display at the origin, whatever the record's desired topology says.
    return layout({display(0, 0, 1024, 768)});
}

void FakeEventSource::activateKeyboardIntercept(bool activate)
{
    m_record->interceptActive = activate;
    // This list has no lock, unlike the atomic flag above, so read it only when no activation can
    // be running.
    m_record->activations.push_back(activate);
}

std::unique_ptr<IInSessionGUI> TestParts::createGUI(bool fullScreen, int, const std::string&, const BrandingFactory&,
                                                    SettingsManager&)
{
    madeFullScreen = fullScreen;
    // Every GUI made by one factory writes to the same record, so counts and lists carry over if
    // the manager creates a second one.
    return std::make_unique<RecordingGUI>(gui);
}

std::unique_ptr<IEventSource> TestParts::createEventSource(SettingsManager&, const char*)
{
    return std::make_unique<FakeEventSource>(keyboard);
}

std::unique_ptr<KeyboardStateBase> TestParts::createKeyboardState()
{
    // Shares its record with the event source, so lock bits that a test puts in localLocks are
    // what init() picks up.
    return std::make_unique<FakeKeyboardState>(keyboard);
}

Topology layout(std::initializer_list<Topology::DisplayInfo> displays)
{
    Topology topology;
    for (const Topology::DisplayInfo& d : displays)
        topology.addDisplay(d);
    return topology;
}

Topology::DisplayInfo display(int x, int y, int width, int height)
{
    Topology::DisplayInfo info;
    info.x = x;
    info.y = y;
    info.width = width;
    info.height = height;
    return info;
}

}  // namespace in_session_test
