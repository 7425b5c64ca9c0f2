/*
 * Listens on one endpoint and hands each accepted socket to its own connection object. One accept
 * is pending at a time: its handler starts the connection's reading and then accepts again, or,
 * after a failure, waits on a timer first. All connections share one context made from the host
 * and the configuration.
 */
#include "session_base/view/impls/testView/TestViewServerImpl.h"

#include "session_base/log/ClientLog.h"
#include "session_base/view/impls/testView/TestServerContext.h"
#include "session_base/view/impls/testView/TestViewConnection.h"

TestViewServer::TestViewServerImpl::TestViewServerImpl(boost::asio::io_context& io, TestViewServerHost& host,
                                                       const boost::asio::ip::tcp::endpoint& endpoint,
                                                       TestServerConfig config)
    : m_io(io),
      m_acceptor(io),
      m_retry_timer(io),
      m_context(std::make_shared<TestServerContext>(host, std::move(config)))
{
    m_acceptor.open(endpoint.protocol());
    // Must be set before bind, or a restarted server could be refused its port while old
    // connections linger.
    m_acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen();
    start_accept();
}

// Asks the socket itself, so an endpoint with port 0 yields the port the system chose.
unsigned short TestViewServer::TestViewServerImpl::bound_port() const
{
    return m_acceptor.local_endpoint().port();
}

void TestViewServer::TestViewServerImpl::start_accept()
{
    // The socket has to exist before the accept that fills it; the handler's copy of the pointer
    // keeps the connection alive until then.
    auto connection = std::make_shared<TestViewConnection>(m_io, m_context);
    m_acceptor.async_accept(connection->socket(), [this, connection](const boost::system::error_code& error) {
        handle_accept(connection, error);
    });
}

void TestViewServer::TestViewServerImpl::handle_accept(const std::shared_ptr<TestViewConnection>& connection,
                                                       const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted || !m_acceptor.is_open())
        return;  // the server is going away
    if (error)
    {
        // Out of descriptors, or a connection that died in the backlog: the
        // server keeps serving the harnesses it has and accepts again soon.
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_OK, "%s: accepting a harness connection failed (%s): trying again",
                          "handle_accept", error.message().c_str());
        if (m_context->config.accept_failed)
            m_context->config.accept_failed();
        accept_again_later();
        return;
    }
    connection->start_read_header();
    start_accept();
}

void TestViewServer::TestViewServerImpl::accept_again_later()
{
    m_retry_timer.expires_after(m_context->config.accept_retry_pause);
    m_retry_timer.async_wait([this](const boost::system::error_code& error) {
        // A cancelled wait arrives here with an error and must not start another accept.
        if (!error)
            start_accept();
    });
}
