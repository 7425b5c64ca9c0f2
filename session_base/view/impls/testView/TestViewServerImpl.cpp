#include "session_base/view/impls/testView/TestViewServerImpl.h"

#include "session_base/log/ClientLog.h"
#include "session_base/view/impls/testView/TestServerContext.h"
#include "session_base/view/impls/testView/TestViewConnection.h"

TestViewServer::TestViewServerImpl::TestViewServerImpl(boost::asio::io_context& io, TestViewServerHost& host,
                                                       const boost::asio::ip::tcp::endpoint& endpoint,
                                                       TestServerConfig config)
    : m_io(io),
      m_acceptor(io),
      m_context(std::make_shared<TestServerContext>(host, std::move(config)))
{
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen();
    start_accept();
}

unsigned short TestViewServer::TestViewServerImpl::bound_port() const
{
    return m_acceptor.local_endpoint().port();
}

void TestViewServer::TestViewServerImpl::start_accept()
{
    auto connection = std::make_shared<TestViewConnection>(m_io, m_context);
    m_acceptor.async_accept(connection->socket(), [this, connection](const boost::system::error_code& error) {
        handle_accept(connection, error);
    });
}

void TestViewServer::TestViewServerImpl::handle_accept(const std::shared_ptr<TestViewConnection>& connection,
                                                       const boost::system::error_code& error)
{
    if (error)
    {
        if (error != boost::asio::error::operation_aborted)
            client_log(HALV_EVENT_CAT_BROKER, 1, 0, "%s: no further harness connections are accepted (%s)",
                       "handle_accept", error.message().c_str());
        return;
    }
    connection->start_read_header();
    start_accept();
}
