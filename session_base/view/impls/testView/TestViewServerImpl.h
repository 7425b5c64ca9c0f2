#pragma once

#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "session_base/view/impls/testView/TestServerConfig.h"
#include "session_base/view/impls/testView/TestViewServer.h"

class TestViewConnection;
class TestViewServerHost;
struct TestServerContext;

// Accepts harness connections on one endpoint and starts each one's reading.
// Construction opens, binds and listens, and throws when that fails.
class TestViewServer::TestViewServerImpl
{
public:
    TestViewServerImpl(boost::asio::io_context& io, TestViewServerHost& host,
                       const boost::asio::ip::tcp::endpoint& endpoint, TestServerConfig config);

    unsigned short bound_port() const;

private:
    void start_accept();
    void handle_accept(const std::shared_ptr<TestViewConnection>& connection, const boost::system::error_code& error);
    void accept_again_later();

    boost::asio::io_context& m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retry_timer;
    std::shared_ptr<TestServerContext> m_context;
};
