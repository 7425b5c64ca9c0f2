#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "Tools/testview_client/testviewcmd.pb.h"
#include "session_base/view/impls/testView/ResponseStatus.h"
#include "session_base/view/impls/testView/TestServerContext.h"

// One harness connection: reads framed requests one after the other and
// answers each on the server thread. Answers are queued and written without
// blocking, so a harness that does not read holds up nobody but itself, up to
// a bounded queue. Kept alive by its own pending read and write; it goes when
// the harness leaves or sends something it cannot take.
class TestViewConnection : public std::enable_shared_from_this<TestViewConnection>
{
public:
    using RequestPtr = std::shared_ptr<TestViewCmd::Request>;
    using ResponsePtr = std::shared_ptr<TestViewCmd::Response>;

    TestViewConnection(boost::asio::io_context& io, std::shared_ptr<TestServerContext> context);

    boost::asio::ip::tcp::socket& socket() { return m_socket; }
    void start_read_header();

    static std::string request_name(const TestViewCmd::Request& request);
    static std::string response_name(const TestViewCmd::Response& response);

private:
    void handle_read_header(const boost::system::error_code& error);
    void start_read_body(std::uint32_t length);
    void handle_read_body(const boost::system::error_code& error);
    void handle_request();
    ResponsePtr prepare_response(const RequestPtr& request);
    ResponsePtr wait_for_page(const ResponsePtr& seen);
    bool wait_ended_well(TestViewServer::ResponseStatus::WaitEnd end, const char* awaited);
    bool send(const ResponsePtr& answer);
    void write_next();
    void handle_write(const boost::system::error_code& error);
    bool peer_still_open();
    void end_process(int status);
    void close();

    boost::asio::ip::tcp::socket m_socket;
    std::shared_ptr<TestServerContext> m_context;
    std::vector<std::uint8_t> m_buffer;
    RequestPtr m_request;
    std::deque<std::vector<std::uint8_t>> m_send_queue;  // the front one is being written
    std::size_t m_queued_bytes = 0;
};
