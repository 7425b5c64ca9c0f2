/*
 * Runs the test server on its own thread and ties it to the life of the view. startTestUiServer
 * parses the address, starts a Worker and polls the view until a harness has connected. The Worker
 * listens, publishes its port through BoundPort and serves inside io.run() until stopTestUiServer
 * stops the io_context and joins the thread. ServerControl is the state both sides share.
 */
#include "session_base/view/impls/testView/TestUIServer.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <atomic>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <google/protobuf/stubs/common.h>

#include "session_base/log/ClientLog.h"
#include "session_base/view/impls/testView/TestViewServer.h"
#include "session_base/view/impls/testView/TestViewServerHost.h"
#include "session_base/view/impls/testView/TestViewServerImpl.h"

namespace
{
const char* const kLoopback = "127.0.0.1";

// The listening port, published once by the server thread.
struct BoundPort
{
    std::mutex lock;
    std::condition_variable known;
    // Tells a published port of 0 (could not listen) from no port published yet.
    bool settled = false;
    unsigned short port = 0;

    void publish(unsigned short value)
    {
        std::lock_guard<std::mutex> guard(lock);
        settled = true;
        port = value;
        known.notify_all();
    }
};

// The running server, so that the view's end can stop it.
struct ServerControl
{
    std::mutex lock;
    boost::asio::io_context* io = nullptr;  // while the server thread runs it
    std::thread thread;
    // Atomic because stopping() reads it without the lock.
    std::atomic<bool> stopping{false};
};

ServerControl& server_control()
{
    static ServerControl instance;
    return instance;
}

BoundPort& bound_port()
{
    static BoundPort instance;
    return instance;
}

// The body of the server thread.
class Worker
{
public:
    Worker(boost::asio::ip::tcp::endpoint endpoint, TestViewServerHost* view, TestServerConfig config)
        : m_endpoint(endpoint), m_view(view), m_config(std::move(config))
    {
    }

    void operator()()
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Creating test server on port:%d....", int(m_endpoint.port()));
        GOOGLE_PROTOBUF_VERIFY_VERSION;
        try
        {
            boost::asio::io_context io;
            TestViewServer::TestViewServerImpl server(io, *m_view, m_endpoint, m_config);
            client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: test server listening on %s port %u", "operator()",
                       m_endpoint.address().to_string().c_str(), unsigned(server.bound_port()));
            // Published before the stop check, so whoever waits for the port is released even when
            // the server never gets to run.
            bound_port().publish(server.bound_port());
            {
                std::lock_guard<std::mutex> guard(server_control().lock);
                // A stop that came before this point found no io_context to stop. Without the
                // check run() would start anyway and the join in stopTestUiServer would keep
                // waiting.
                if (server_control().stopping)
                    return;
                server_control().io = &io;
            }
            // Runs without the lock, which stopTestUiServer needs to reach io.
            io.run();
            // Withdraws the pointer while io still exists, so that a later stop does not touch a
            // destroyed context.
            std::lock_guard<std::mutex> guard(server_control().lock);
            server_control().io = nullptr;
        }
        catch (const std::exception& error)
        {
            client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_OK, "%s: Exception in asio:%s", "operator()", error.what());
            // Releases waiters when listening failed. An exception from a handler inside run()
            // ends here too, and 0 then replaces the port published before.
            bound_port().publish(0);
            if (m_config.end_process)
                m_config.end_process(2);
        }
    }

private:
    boost::asio::ip::tcp::endpoint m_endpoint;
    TestViewServerHost* m_view;
    TestServerConfig m_config;
};

std::string without_brackets(const std::string& address)
{
    // "[::1]" becomes "::1", the form make_address reads.
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        return address.substr(1, address.size() - 2);
    return address;
}
}  // namespace

bool TestUIServer::listen_endpoint(const std::string& port, boost::asio::ip::tcp::endpoint& endpoint)
{
    std::string address_text = kLoopback;
    std::string port_text = port;
    // The last colon splits, so "[::1]:4051" gives "[::1]" and "4051". A bare "::1" gives ":" and
    // "1" and is refused, as ":" is no address.
    const auto colon = port.rfind(':');
    if (colon != std::string::npos)
    {
        address_text = without_brackets(port.substr(0, colon));
        port_text = port.substr(colon + 1);
    }
    // atol stops at the first character that is no digit: "4051x" reads as 4051. "-1" is refused
    // by the range check.
    const long number = port_text.empty() ? long(kDefaultPort) : std::atol(port_text.c_str());
    if (number < 0 || number > 65535)
        return false;
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(address_text, error);
    if (error)
        return false;
    endpoint = boost::asio::ip::tcp::endpoint(address, static_cast<unsigned short>(number));
    return true;
}

bool TestUIServer::startTestUiServer(TestViewServerHost* view, const std::string& port, TestServerConfig config)
{
    boost::asio::ip::tcp::endpoint endpoint;
    if (!listen_endpoint(port, endpoint))
    {
        // Nothing could ever reach the client; waiting for a harness would
        // hang it for good.
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_ERR_INVALID_PARAM, "%s: \"%s\" names no address and port to listen on",
                   "startTestUiServer", port.c_str());
        bound_port().publish(0);
        if (config.end_process)
            config.end_process(2);
        return false;
    }
    // Copied here because config is moved into the Worker below.
    const auto period = config.period;
    {
        ServerControl& control = server_control();
        std::lock_guard<std::mutex> guard(control.lock);
        // A server of an earlier view that was never stopped keeps running
        // on its own, as before.
        if (control.thread.joinable())
            control.thread.detach();
        // Reset before the thread starts; a flag left from an earlier stop would make the new
        // Worker return at once.
        control.stopping = false;
        control.thread = std::thread(Worker(endpoint, view, std::move(config)));
    }
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: waiting for test client to connect to testview server...",
               "startTestUiServer");
    // Has no time limit: START_APPLICATION ends it by calling set_connected() on the host.
    while (!view->is_connected())
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + period);
    TestViewServer::set_active(true);
    return true;
}

void TestUIServer::stopTestUiServer()
{
    ServerControl& control = server_control();
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(control.lock);
        // io->stop() does not interrupt a handler that is already running; one that waits for a
        // page sees this flag and gives up.
        control.stopping = true;
        if (control.io)
            control.io->stop();
        // Moved out so that the join happens without the lock. The Worker takes the same lock
        // after run(), and joining while holding it would deadlock.
        thread = std::move(control.thread);
    }
    // A thread cannot join itself: when the stop comes from the server thread, it is detached and
    // ends after the current handler returns.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
    else if (thread.joinable())
        thread.detach();
}

bool TestUIServer::stopping()
{
    return server_control().stopping;
}

unsigned short TestUIServer::wait_for_bound_port()
{
    BoundPort& bound = bound_port();
    std::unique_lock<std::mutex> lock(bound.lock);
    // The predicate returns at once when the port is already settled and ignores spurious
    // wake-ups.
    bound.known.wait(lock, [&bound] { return bound.settled; });
    return bound.port;
}
