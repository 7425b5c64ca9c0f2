/*
 * Runs a real server on a thread of its own against a fake view, so that tests can reach it over a
 * socket. RunningServer empties the shared page slot before the server exists, and on the way out
 * stops and joins the thread before its members are destroyed. FakeHost counts calls on the server
 * thread and wakes a waiting test, while publish fills the slot the server answers from.
 */
#include "tests/Tools/testview_client/ServerTestSupport.h"

std::atomic<int> RunningServer::ended_with{-1};

std::shared_ptr<TestViewCmd::Response> FakeHost::ProcessPreSessionRequest(
    std::shared_ptr<TestViewCmd::Request> request)
{
    ++pre_session_calls;
    return pre_session ? pre_session(*request) : std::shared_ptr<TestViewCmd::Response>();
}

std::shared_ptr<TestViewCmd::Response> FakeHost::ProcessInSessionRequest(std::shared_ptr<TestViewCmd::Request>)
{
    ++in_session_calls;
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_handled;
    m_handled_changed.notify_all();
    return std::shared_ptr<TestViewCmd::Response>();
}

void FakeHost::wait_for_handled(int count)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Only in-session calls raise this count and it is not reset, so waiting for a second request
    // takes 2, not 1 again.
    m_handled_changed.wait(lock, [&] { return m_handled >= count; });
}

TestServerConfig RunningServer::quick_config()
{
    TestServerConfig config;
    config.period = std::chrono::milliseconds(5);
    config.max_looks = 2402;
    config.end_process = [](int status) { ended_with = status; };
    return config;
}

RunningServer::RunningServer(TestServerConfig config)
{
    ended_with = -1;
    TestViewServer::ResponseStatus::Clear();
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    m_server = std::make_unique<TestViewServer::TestViewServerImpl>(m_io, host,
                                                                   boost::asio::ip::tcp::endpoint(loopback, 0),
                                                                   std::move(config));
    m_thread = std::thread([this] { m_io.run(); });
}

RunningServer::~RunningServer()
{
    m_io.stop();
    m_thread.join();
    TestViewServer::ResponseStatus::Clear();
}

TestViewServer::ResponseStatus::ResponsePtr publish(TestViewCmd::Response::ResponseType page)
{
    auto response = TestViewServer::ResponseStatus::create_response(page, nullptr);
    TestViewServer::ResponseStatus::Set(response, nullptr);
    return response;
}
