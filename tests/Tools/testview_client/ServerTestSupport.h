#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "session_base/view/impls/testView/ResponseStatus.h"
#include "session_base/view/impls/testView/TestServerConfig.h"
#include "session_base/view/impls/testView/TestViewServerHost.h"
#include "session_base/view/impls/testView/TestViewServerImpl.h"

// Stands in for the test view: records what the server asks of it and
// answers sign-in requests with whatever the test sets.
class FakeHost : public TestViewServerHost
{
public:
    using Handler = std::function<std::shared_ptr<TestViewCmd::Response>(const TestViewCmd::Request&)>;

    void set_connected() override { connected = true; }
    bool is_connected() const override { return connected; }
    bool is_cursor_normal() const override { return cursor_normal; }
    std::shared_ptr<TestViewCmd::Response> ProcessPreSessionRequest(
        std::shared_ptr<TestViewCmd::Request> request) override;
    std::shared_ptr<TestViewCmd::Response> ProcessInSessionRequest(
        std::shared_ptr<TestViewCmd::Request> request) override;

    // Blocks until the server has handed count requests to a handler (the
    // in-session one is asked last).
    void wait_for_handled(int count);

    std::atomic<bool> connected{false};
    std::atomic<bool> cursor_normal{true};
    Handler pre_session;
    std::atomic<int> pre_session_calls{0};
    std::atomic<int> in_session_calls{0};

private:
    std::mutex m_lock;
    std::condition_variable m_handled_changed;
    int m_handled = 0;
};

// A test server on 127.0.0.1, port 0, served by a thread of the test.
class RunningServer
{
public:
    explicit RunningServer(TestServerConfig config = quick_config());
    ~RunningServer();

    unsigned short port() const { return m_server->bound_port(); }

    // Short periods; a process end is recorded instead of happening.
    static TestServerConfig quick_config();

    FakeHost host;
    static std::atomic<int> ended_with;  // -1 while nobody ended the process

private:
    boost::asio::io_context m_io;
    std::unique_ptr<TestViewServer::TestViewServerImpl> m_server;
    std::thread m_thread;
};

// Publishes a new page with no interaction, as session code does.
TestViewServer::ResponseStatus::ResponsePtr publish(TestViewCmd::Response::ResponseType page);
