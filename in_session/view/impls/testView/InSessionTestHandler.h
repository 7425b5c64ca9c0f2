#pragma once

#include "in_session/view/impls/testView/InSessionTestTarget.h"
#include "in_session/view/impls/testView/SessionTestHandlerHook.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// Answers the harness's requests during a session, on the test server's
// thread. Whatever touches windows, widgets, screens or the cursor is carried
// to the GUI thread; the server thread waits for the checks there and never
// for the actions they start. Only the keyboard and the statistics stay on
// the server thread. Shared: the test view keeps it alive for a request in
// flight, and the GUI detaches it before the windows go.
class InSessionTestHandler : public SessionTestHandler, public std::enable_shared_from_this<InSessionTestHandler>
{
public:
    struct Options
    {
        // The longest wait for the GUI thread: the server's own wait limit.
        std::chrono::milliseconds waitLimit;
        // Called after each key sent, with the pause the host needs between
        // keys; sleeps on the steady clock unless a test replaces it.
        std::function<void(std::chrono::milliseconds)> pause;
    };
    static Options defaultOptions();

    explicit InSessionTestHandler(InSessionTestTarget* target);
    InSessionTestHandler(InSessionTestTarget* target, Options options);

    // On the GUI thread, before the target goes: later requests are answered
    // as if no handler were registered, and hand-overs not yet run are dropped.
    void detach() override;

    std::shared_ptr<TestViewCmd::Response> handleInSessionRequest(
        std::shared_ptr<TestViewCmd::Request> request) override;

    static constexpr std::chrono::milliseconds kKeyPause{30};
    static constexpr int kMaxSnapshotSide = 16384;
    static constexpr unsigned kMaxArtificialDisplays = 16;
    // A layout the harness sets has origins within this of (0, 0), as a
    // host's layout has.
    static constexpr int kMaxDisplayOrigin = 1 << 20;
    static constexpr int kMaxKeyCalls = 256;

private:
    using ResponsePtr = std::shared_ptr<TestViewCmd::Response>;
    using Check = std::function<ResponsePtr(InSessionTestTarget&)>;

    // Runs check on the GUI thread and waits for its answer; empty when the
    // target went away or the GUI thread did not answer in time.
    ResponsePtr onGuiThread(Check check);
    // False once detached.
    bool attached();

    ResponsePtr navigation(const TestViewCmd::Request& request);
    ResponsePtr query(const TestViewCmd::Request& request);
    ResponsePtr menu(const TestViewCmd::Request& request);
    ResponsePtr changeWindow(const TestViewCmd::Request& request);
    ResponsePtr fullScreenTopology(const TestViewCmd::Request& request);
    ResponsePtr mouse(const TestViewCmd::Request& request);
    ResponsePtr keyboard(const TestViewCmd::Request& request);
    ResponsePtr snapshot(const TestViewCmd::Request& request);
    ResponsePtr networkQos(const TestViewCmd::Request& request);

    std::mutex m_lock;  // guards m_target; never held across a wait
    InSessionTestTarget* m_target;
    Options m_options;
};

// Appends text (empty for null) to the answer's texts.
void add_return_msg(const std::shared_ptr<TestViewCmd::Response>& response, const char* text);
