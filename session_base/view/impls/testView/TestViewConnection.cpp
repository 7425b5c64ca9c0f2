/*
 * Serves one harness connection, whose requests come as frames of a 4-byte length header and a
 * protobuf body. Reading goes from header to body to handle_request and back to the header, so a
 * connection handles one request at a time. Answers pass through a queue that write_next and
 * handle_write drain. A request the host does not answer itself waits in wait_for_page, which
 * blocks the server thread and with it the other connections. Each pending read or write holds a
 * shared pointer that keeps the connection alive.
 */
#include "session_base/view/impls/testView/TestViewConnection.h"

#include "session_base/view/impls/testView/TestUIServer.h"

#include <sys/socket.h>

#include <cerrno>

#include <boost/asio/read.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

#include "session_base/log/ClientLog.h"
#include "session_base/view/impls/testView/PackedMessage.h"
#include "session_base/view/impls/testView/ResponseStatus.h"
#include "session_base/view/impls/testView/TestViewServerHost.h"

namespace
{
const std::uint32_t kHeaderBytes = 4;

using Response = TestViewCmd::Response;
using Request = TestViewCmd::Request;
using ResponseStatus = TestViewServer::ResponseStatus;

// Pages that session code publishes; the sign-in handler is not asked
// while one of them is pending.
bool is_session_page(const std::shared_ptr<Response>& seen)
{
    // Nothing pending counts as no session page, so the sign-in handler is asked.
    if (!seen)
        return false;
    switch (seen->page())
    {
    case Response::IN_SESSION_VIEW:
    case Response::IN_SESSION_VIEW_ACTIVE:
    case Response::IN_SESSION_VIEW_DISCONNECTED:
    case Response::IN_SESSION_VIEW_RECONNECTING:
        return true;
    default:
        return false;
    }
}
}  // namespace

TestViewConnection::TestViewConnection(boost::asio::io_context& io, std::shared_ptr<TestServerContext> context)
    : m_socket(io), m_context(std::move(context)), m_request(std::make_shared<Request>())
{
}

std::string TestViewConnection::request_name(const Request& request)
{
    const auto* type = Request::descriptor()->FindEnumTypeByName("RequestType");
    // A number without a name in the enum gives an empty string, so the log line just shows no
    // name.
    const auto* value = type ? type->FindValueByNumber(request.type()) : nullptr;
    return value ? value->name() : std::string();
}

std::string TestViewConnection::response_name(const Response& response)
{
    const auto* type = Response::descriptor()->FindEnumTypeByName("ResponseType");
    const auto* value = type ? type->FindValueByNumber(response.page()) : nullptr;
    return value ? value->name() : std::string();
}

void TestViewConnection::start_read_header()
{
    m_buffer.resize(kHeaderBytes);
    // The captured pointer keeps the connection, and with it m_buffer, alive until the read
    // completes.
    auto self = shared_from_this();
    boost::asio::async_read(m_socket, boost::asio::buffer(m_buffer.data(), kHeaderBytes),
                            [self](const boost::system::error_code& error, size_t) { self->handle_read_header(error); });
}

void TestViewConnection::handle_read_header(const boost::system::error_code& error)
{
    if (error)
        return;  // the harness left; the last reference goes with this handler
    const std::uint32_t length = PackedMessage<Request>::decode_header(m_buffer.data());
    // Checked before the buffer grows to the length the harness claims. With the default limit a
    // length of 1048576 passes and 1048577 closes the connection.
    if (length > m_context->config.max_body_bytes)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_SUSPICIOUS,
                   "%s: request of %u bytes is over the limit of %u bytes: closing this connection",
                   "handle_read_header", length, m_context->config.max_body_bytes);
        close();
        return;
    }
    start_read_body(length);
}

void TestViewConnection::start_read_body(std::uint32_t length)
{
    m_buffer.resize(kHeaderBytes + size_t(length));
    auto self = shared_from_this();
    // A length of 0 completes without waiting for more bytes, and an empty body is then parsed.
    boost::asio::async_read(m_socket, boost::asio::buffer(m_buffer.data() + kHeaderBytes, length),
                            [self](const boost::system::error_code& error, size_t) { self->handle_read_body(error); });
}

void TestViewConnection::handle_read_body(const boost::system::error_code& error)
{
    if (error)
        return;
    handle_request();
}

void TestViewConnection::handle_request()
{
    const size_t length = m_buffer.size() - kHeaderBytes;
    // One Request object serves all requests of the connection, so a handler that kept the pointer
    // would see its contents change with the next request.
    m_request->Clear();
    if (!m_request->ParseFromArray(m_buffer.data() + kHeaderBytes, static_cast<int>(length)))
    {
        // The frame was read whole, so the stream is still in step: the
        // request gets no answer and the next frame is read as usual.
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_SUSPICIOUS,
                   "%s: a request of %zu bytes could not be read: skipped", "handle_request", length);
        start_read_header();
        return;
    }
    ResponsePtr answer = prepare_response(m_request);
    // No answer means the program was told to end or the wait gave no page. No further read is
    // started, so the connection runs out.
    if (!answer || !m_socket.is_open())
        return;
    // Numbered only now, so requests that get no answer use up no number.
    answer->set_response_trans_id(m_context->transaction_id++);
    if (!send(answer))
        return;
    // The answer is queued but perhaps not yet written, so a harness that sends without reading
    // makes the queue grow.
    start_read_header();
}

TestViewConnection::ResponsePtr TestViewConnection::prepare_response(const RequestPtr& request)
{
    // Taken before the host handles the request: a page published during that handling already
    // differs from seen, and wait_for_page returns it instead of missing it.
    const ResponsePtr seen = ResponseStatus::Inspect();
    client_log(HALV_EVENT_CAT_COMMON, kLogInfo, HALV_OK, "%s: receive request #%d:%s, currently displaying %s",
               "prepare_response", request->request_trans_id(), request_name(*request).c_str(),
               seen ? response_name(*seen).c_str() : "<none>");
    switch (request->type())
    {
    case Request::QUIT_APPLICATION:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Received quit command", "prepare_response");
        close();
        // Can return when the configuration replaces it or leaves it empty, hence the empty answer
        // after it.
        end_process(0);
        return ResponsePtr();
    case Request::QUERY_STATUS:
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Received QUERY_STATUS", "prepare_response");
        // The empty seen asks for whatever is pending now, not for a change.
        return wait_for_page(ResponsePtr());
    case Request::START_APPLICATION:
        // Releases the loop in startTestUiServer that holds the start-up.
        m_context->host.set_connected();
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Received connect command, sending APPLICATION_STARTED",
                   "prepare_response");
        return ResponseStatus::create_response(Response::APPLICATION_STARTED, nullptr);
    default:
        break;
    }
    ResponsePtr direct;
    // While a session page is pending only the in-session handler is asked. Otherwise it is asked
    // second, when the sign-in handler gave no answer.
    if (!is_session_page(seen))
        direct = m_context->host.ProcessPreSessionRequest(request);
    if (!direct)
        direct = m_context->host.ProcessInSessionRequest(request);
    if (direct)
        return direct;
    // Without a direct answer the reply is the page that follows seen, or the first one to appear
    // when nothing was pending.
    return wait_for_page(seen);
}

TestViewConnection::ResponsePtr TestViewConnection::wait_for_page(const ResponsePtr& seen)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Waiting for interaction", "prepare_response");
    const TestServerConfig& config = m_context->config;
    // Without the stopping() test, stopTestUiServer could be held in its join for a whole wait,
    // 2402 x 25 ms or about 60 seconds by default.
    const auto keep_waiting = [this] { return peer_still_open() && !TestUIServer::stopping(); };
    ResponsePtr answer;
    const ResponseStatus::WaitEnd end =
        seen ? ResponseStatus::wait_for_next(seen, answer, config.period, config.max_looks, keep_waiting)
             : ResponseStatus::wait_for_pending(answer, config.period, config.max_looks, keep_waiting);
    if (!wait_ended_well(end, seen ? "for interaction to change" : "for an interaction"))
        return ResponsePtr();
    // The cursor is read when the answer goes out, not when the page was published. It must follow
    // the check above, as answer may be empty until then.
    answer->mutable_cursor_mode()->set_mode(m_context->host.is_cursor_normal() ? Response::CURSOR_DEFAULT
                                                                              : Response::CURSOR_WAIT);
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Sending response %s", "prepare_response",
               response_name(*answer).c_str());
    return answer;
}

// False when the wait gave no page: the harness left, or the program was told
// to end because nothing came in time.
bool TestViewConnection::wait_ended_well(ResponseStatus::WaitEnd end, const char* awaited)
{
    // A harness that left costs only its connection; a timeout ends the whole program.
    if (end == ResponseStatus::WaitEnd::ABANDONED)
        return false;
    if (end == ResponseStatus::WaitEnd::TIMED_OUT)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_OK,
                   "%s: TestServer loop has been waiting too long %s: exiting program", "prepare_response",
                   awaited);
        end_process(1);
        return false;
    }
    return true;
}

bool TestViewConnection::send(const ResponsePtr& answer)
{
    std::vector<std::uint8_t> frame;
    PackedMessage<Response>(answer).pack(frame);
    // One answer always fits an empty queue, however large it is.
    if (!m_send_queue.empty() && m_queued_bytes + frame.size() > m_context->config.max_queued_bytes)
    {
        // With the default limit of 16777216 bytes, 16000000 waiting and a new frame of 1000000
        // make 17000000, so the connection closes.
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_OK,
                          "%s: the harness does not read its answers (%zu bytes waiting): closing this connection",
                          "handle_request", m_queued_bytes);
        close();
        return false;
    }
    m_queued_bytes += frame.size();
    m_send_queue.push_back(std::move(frame));
    // A size of 1 means no write is running. Otherwise handle_write starts the next one, as two
    // overlapping writes could mix the bytes of their frames.
    if (m_send_queue.size() == 1)
        write_next();
    return true;
}

void TestViewConnection::write_next()
{
    auto self = shared_from_this();
    // The frame stays at the front until handle_write removes it, because async_write reads from
    // this memory until it completes. Adding to the queue must not move it.
    const std::vector<std::uint8_t>& frame = m_send_queue.front();
    boost::asio::async_write(m_socket, boost::asio::buffer(frame),
                             [self](const boost::system::error_code& error, size_t) { self->handle_write(error); });
}

void TestViewConnection::handle_write(const boost::system::error_code& error)
{
    // operation_aborted comes from closing the socket on this side, so it is not logged as a
    // failure.
    if (error)
    {
        // A harness that went away costs only its own connection.
        if (error != boost::asio::error::operation_aborted)
            client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_OK,
                              "%s: could not send the answer (%s): closing this connection", "handle_request",
                              error.message().c_str());
        m_send_queue.clear();
        m_queued_bytes = 0;
        close();
        return;
    }
    // Subtracted only once the whole frame is written, so m_queued_bytes includes the frame in
    // progress.
    m_queued_bytes -= m_send_queue.front().size();
    m_send_queue.pop_front();
    if (!m_send_queue.empty())
        write_next();
}

bool TestViewConnection::peer_still_open()
{
    if (!m_socket.is_open())
        return false;
    char byte;
    // Peeks without waiting and leaves the byte for the next header read. A waiting byte means the
    // harness already sent more, EAGAIN means it is silent but connected, and 0 means it closed
    // its sending side.
    const ssize_t got = ::recv(m_socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0)
        return true;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_OK, "%s: the harness left while its request was waiting",
               "prepare_response");
    close();
    return false;
}

void TestViewConnection::end_process(int status)
{
    if (m_context->config.end_process)
        m_context->config.end_process(status);
}

void TestViewConnection::close()
{
    // Taking the error codes keeps both calls from throwing when the harness is already gone or
    // the socket already closed. Closing also cancels pending reads and writes, whose handlers
    // then run with an error.
    boost::system::error_code ignored;
    m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}
