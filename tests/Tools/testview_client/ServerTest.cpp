// The test server as a harness sees it: framed answers on a real socket,
// their numbering, the pending page, waits and how connections end.
#include <gtest/gtest.h>

#include <ostream>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <cerrno>
#include <vector>

#include <netinet/in.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include "session_base/view/impls/testView/TestUIServer.h"
#include "tests/Tools/testview_client/HarnessSocket.h"
#include "tests/Tools/testview_client/ServerTestSupport.h"
#include "tests/fixtures/patience.h"

namespace
{
using TestViewCmd::Request;
using TestViewCmd::Response;
using ResponseStatus = TestViewServer::ResponseStatus;

// The request carries number 40 and the answer number 1, so a server that echoed the request's
// number would fail here.
TEST(TestServer, StartIsAnsweredAtOnceAndReleasesTheStartUp)
{
    RunningServer server;
    HarnessSocket harness(server.port());
    const auto answer = harness.ask(make_request(40, Request::START_APPLICATION));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::APPLICATION_STARTED);
    EXPECT_EQ(answer->response_trans_id(), 1) << "a running count, not the request's number";
    EXPECT_FALSE(answer->has_cursor_mode());
    EXPECT_TRUE(server.host.connected);
    EXPECT_TRUE(ResponseStatus::is_empty()) << "the start answer is not published";
}

TEST(TestServer, AnswersAreNumberedAcrossConnections)
{
    RunningServer server;
    HarnessSocket first(server.port());
    HarnessSocket second(server.port());
    // Published before the first question, so both status queries find a page waiting and neither
    // has to wait for one.
    publish(Response::ENTER_BROKER_URL);

    // Three of the requests share the number 9 and come from two connections; the answers still
    // count 1, 2, 3, 4 in the order they were asked.
    const auto a = first.ask(make_request(9, Request::START_APPLICATION));
    const auto b = second.ask(make_request(9, Request::QUERY_STATUS));
    const auto c = first.ask(make_request(9, Request::QUERY_STATUS));
    const auto d = second.ask(make_request(1, Request::START_APPLICATION));
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(a->response_trans_id(), 1);
    EXPECT_EQ(b->response_trans_id(), 2);
    EXPECT_EQ(c->response_trans_id(), 3);
    EXPECT_EQ(d->response_trans_id(), 4);
    EXPECT_EQ(b->page(), Response::ENTER_BROKER_URL);
    EXPECT_EQ(c->page(), Response::ENTER_BROKER_URL) << "the same pending page, asked twice";
}

TEST(TestServer, PendingPageCarriesTheCursorADirectAnswerDoesNot)
{
    RunningServer server;
    // The handler is a plain function object that the server thread calls without a lock, so it
    // has to be set before a harness can send anything.
    server.host.pre_session = [](const Request& request) {
        if (request.type() != Request::SET_DESKTOP)
            return ResponseStatus::ResponsePtr();
        // The answer is only created and returned, not put in the slot with Set, which is what
        // makes it a direct answer. SELECT_DESKTOP stays pending.
        auto answer = ResponseStatus::create_response(Response::UNEXPECTED_STATE, nullptr);
        answer->add_return_args("no such desktop");
        return answer;
    };
    server.host.cursor_normal = false;
    publish(Response::SELECT_DESKTOP);
    HarnessSocket harness(server.port());

    const auto pending = harness.ask(make_request(1, Request::QUERY_STATUS));
    ASSERT_TRUE(pending);
    ASSERT_TRUE(pending->has_cursor_mode());
    EXPECT_EQ(pending->cursor_mode().mode(), Response::CURSOR_WAIT);

    // The page is not published again: the changed cursor in the second answer shows that the mode
    // is taken when the server answers, not when the page was published.
    server.host.cursor_normal = true;
    const auto again = harness.ask(make_request(2, Request::QUERY_STATUS));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cursor_mode().mode(), Response::CURSOR_DEFAULT);

    const auto direct = harness.ask(make_request(3, Request::SET_DESKTOP));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->page(), Response::UNEXPECTED_STATE);
    EXPECT_FALSE(direct->has_cursor_mode());
    ASSERT_EQ(direct->return_args_size(), 1);
    EXPECT_EQ(direct->return_args(0), "no such desktop");
}

// Both pages are set before the harness connects, so the slot holds the second one when the server
// first looks.
TEST(TestServer, TheLaterOfTwoPublicationsIsAnswered)
{
    RunningServer server;
    publish(Response::STATUS_MSG);
    publish(Response::ENTER_DOMAIN_LOGIN);
    HarnessSocket harness(server.port());
    const auto answer = harness.ask(make_request(1, Request::QUERY_STATUS));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::ENTER_DOMAIN_LOGIN);
}

TEST(TestServer, ARequestThatFinishesThePageIsAnsweredWithTheNextPage)
{
    RunningServer server;
    publish(Response::ENTER_BROKER_URL);
    HarnessSocket harness(server.port());
    auto url = make_request(1, Request::SET_BROKER_URL);
    url.mutable_request_set_broker_url()->set_url("https://127.0.0.1:1");
    url.mutable_request_set_broker_url()->set_url_type(Request::BROKERED);
    // This sends without waiting for an answer, because the answer depends on the page published
    // further down; asking here would block before that line is reached.
    harness.send(url);

    // The server has seen ENTER_BROKER_URL and handed the request over; the
    // client now shows its progress page.
    server.host.wait_for_handled(1);
    // Publishing any earlier could replace ENTER_BROKER_URL before the server had seen it, and the
    // request would then meet the progress page instead.
    publish(Response::STATUS_MSG);
    const auto answer = harness.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::STATUS_MSG);
    EXPECT_TRUE(answer->has_cursor_mode());
}

// The sign-in may publish its last page and end (which clears the slot)
// before the server looks again: that page is still the answer.
TEST(TestServer, APagePublishedAndClearedBeforeTheServerLooksIsTheAnswer)
{
    RunningServer server;
    publish(Response::SELECT_DESKTOP);
    // The handler runs on the server thread, so publishing and clearing are both over before the
    // server can look at the slot again. Returning no answer sends it on to look for a page.
    server.host.pre_session = [](const Request&) {
        publish(Response::STATUS_MSG);
        ResponseStatus::Clear();
        return std::shared_ptr<Response>();
    };
    HarnessSocket harness(server.port());
    auto desktop = make_request(1, Request::SET_DESKTOP);
    desktop.mutable_request_set_desktop_name()->set_desktop("Windows A");
    const auto answer = harness.ask(desktop);
    ASSERT_TRUE(answer) << "no answer: the page was lost";
    EXPECT_EQ(answer->page(), Response::STATUS_MSG);
    // Still -1, so the wait did not run out and try to end the process.
    EXPECT_EQ(RunningServer::ended_with, -1);

    // The slot is empty now: the next question waits for a new page.
    harness.send(make_request(2, Request::QUERY_STATUS));
    // The order in which the server meets the request and this page does not matter: a waiting
    // request takes the page when it appears, and a later one finds it pending.
    publish(Response::IN_SESSION_VIEW);
    const auto next = harness.receive();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->page(), Response::IN_SESSION_VIEW);
}

TEST(TestServer, SessionPagesSkipTheSignInHandler)
{
    RunningServer server;
    publish(Response::IN_SESSION_VIEW_ACTIVE);
    HarnessSocket harness(server.port());
    harness.send(make_request(1, Request::NAVIGATION_REQ));
    // Only the in-session handler is asked; it gives no answer, so the
    // request waits for the next page.
    server.host.wait_for_handled(1);
    publish(Response::IN_SESSION_VIEW_DISCONNECTED);
    const auto answer = harness.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::IN_SESSION_VIEW_DISCONNECTED);
    // The counts are read after the answer has arrived, when the server is done with this
    // request's handlers.
    EXPECT_EQ(server.host.pre_session_calls, 0);
    EXPECT_EQ(server.host.in_session_calls, 1);
}

struct BadFrameRow
{
    const char* name;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(const BadFrameRow& row, std::ostream* out)
{
    *out << row.name;
}

// A length over the limit cannot be skipped without reading the body, so
// that connection ends; the others go on.
class OversizedFrameTest : public ::testing::TestWithParam<BadFrameRow>
{
};

// The bystander connects before the bad frame is sent and the later harness after the close, so
// both an open connection and a new one are shown to be unaffected.
TEST_P(OversizedFrameTest, ClosesThatConnectionOnlyWithoutAnswering)
{
    RunningServer server;
    publish(Response::ENTER_BROKER_URL);
    HarnessSocket bystander(server.port());
    HarnessSocket harness(server.port());
    harness.send_raw(GetParam().bytes);
    EXPECT_TRUE(harness.closed_by_server());

    const auto answer = bystander.ask(make_request(1, Request::QUERY_STATUS));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::ENTER_BROKER_URL);
    HarnessSocket later(server.port());
    EXPECT_TRUE(later.ask(make_request(2, Request::START_APPLICATION)));
    EXPECT_EQ(RunningServer::ended_with, -1);
}

// A frame read whole that does not parse gets no answer; the stream is still
// in step, so the same connection serves the next request.
class UnreadableFrameTest : public ::testing::TestWithParam<BadFrameRow>
{
};

// The slot holds ENTER_BROKER_URL while the request asks for a start, so an answer made for the
// unreadable frame would differ from the expected one.
TEST_P(UnreadableFrameTest, IsSkippedAndTheConnectionStaysOpen)
{
    RunningServer server;
    publish(Response::ENTER_BROKER_URL);
    HarnessSocket harness(server.port());
    harness.send_raw(GetParam().bytes);

    // Nothing is read between the two frames. An answer to the unreadable one would therefore be
    // received first and fail the page check below.
    const auto answer = harness.ask(make_request(7, Request::START_APPLICATION));
    ASSERT_TRUE(answer) << "the connection was closed";
    EXPECT_EQ(answer->page(), Response::APPLICATION_STARTED) << "the unreadable frame was answered";
    EXPECT_EQ(RunningServer::ended_with, -1);
}

// A frame starts with its body length in four bytes, highest first. For 1048577, which is
// 0x00100001, this gives 00 10 00 01, and no body follows.
std::vector<std::uint8_t> header_only(std::uint32_t length)
{
    return {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)};
}

// The first row is one byte over the limit of 1048576, the smallest length that must be refused;
// the second is the largest that four bytes can hold.
INSTANTIATE_TEST_SUITE_P(
    Frames, OversizedFrameTest,
    ::testing::Values(BadFrameRow{"over_one_mebibyte", header_only(1024u * 1024u + 1u)},
                      BadFrameRow{"largest_length", header_only(0xffffffffu)}),
    [](const auto& info) { return std::string(info.param.name); });

// Each frame announces exactly the bytes it brings. A zero length is an empty body without the
// required fields, missing_type carries only field 1, and malformed_body is a tag that does not
// end.
INSTANTIATE_TEST_SUITE_P(
    Frames, UnreadableFrameTest,
    ::testing::Values(BadFrameRow{"zero_length", header_only(0)},
                      BadFrameRow{"missing_type", frame_of(std::string("\x08\x01", 2))},
                      BadFrameRow{"malformed_body", frame_of(std::string("\xff\xff\xff", 3))}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is set to the exact size of the request body, so the test fails if a length equal to
// the limit is refused.
TEST(TestServer, AFrameAtTheLimitIsRead)
{
    TestServerConfig config = RunningServer::quick_config();
    const auto request = make_request(1, Request::START_APPLICATION);
    config.max_body_bytes = std::uint32_t(request.ByteSizeLong());
    RunningServer server(config);
    HarnessSocket harness(server.port());
    const auto answer = harness.ask(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::APPLICATION_STARTED);
}

TEST(TestServer, AHarnessLeavingDuringAWaitLeavesTheClientRunning)
{
    // Production limits: without noticing the departure the wait would last
    // a minute and then end the process.
    TestServerConfig config = RunningServer::quick_config();
    // quick_config allows 2402 looks; at 25 ms each that is about 60 seconds, against about 12 at
    // its usual 5 ms.
    config.period = std::chrono::milliseconds(25);
    RunningServer server(config);
    {
        HarnessSocket leaving(server.port());
        leaving.send(make_request(1, Request::QUERY_STATUS));  // nothing is pending
    }
    HarnessSocket next(server.port());
    const auto answer = next.ask(make_request(2, Request::START_APPLICATION));
    ASSERT_TRUE(answer) << "the server thread is free again";
    EXPECT_EQ(answer->page(), Response::APPLICATION_STARTED);
    // Answers are numbered across connections, so a 2 here would mean that one had been made for
    // the harness that left.
    EXPECT_EQ(answer->response_trans_id(), 1) << "the departed harness got no answer";
    EXPECT_EQ(RunningServer::ended_with, -1);
}

// Waits that run out, and the quit request, end the process for real.
struct ExitRow
{
    const char* name;
    bool page_pending;
    Request::RequestType request;
    int status;
};

void PrintTo(const ExitRow& row, std::ostream* out)
{
    *out << row.name;
}

class ServerExitTest : public ::testing::TestWithParam<ExitRow>
{
};

// Runs in the child process of the death test and must not return, since EXPECT_EXIT fails when
// its statement comes to an end without an exit.
void serve_until_the_process_ends(const ExitRow& row)
{
    // The default configuration is used because quick_config only records the end of the process.
    // Five looks 1 ms apart let the wait run out at once.
    TestServerConfig config = default_test_server_config();
    config.period = std::chrono::milliseconds(1);
    config.max_looks = 5;
    RunningServer server(config);
    if (row.page_pending)
        publish(Response::ENTER_BROKER_URL);
    HarnessSocket harness(server.port());
    harness.send(make_request(1, row.request));
    // The result is of no interest: the call only keeps this thread busy until the connection
    // ends.
    harness.receive();
    // The server thread ends the process; this thread only outlasts it.
    std::promise<void> never;
    // Nothing fulfils the promise, so this blocks for good. Returning would run the destructor of
    // RunningServer and stop the server thread before it could exit.
    never.get_future().wait();
}

TEST_P(ServerExitTest, EndsTheProcessWithItsStatus)
{
    // In this style the child starts the test binary afresh and runs only this test, instead of
    // going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(serve_until_the_process_ends(GetParam()), ::testing::ExitedWithCode(GetParam().status), "");
}

// The first row waits for a page that does not come. The second has a page, but neither handler
// answers and the page stays as it is. Both run out with status 1, while quitting ends with 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, ServerExitTest,
    ::testing::Values(ExitRow{"nothing_published", false, Request::QUERY_STATUS, 1},
                      ExitRow{"page_never_changes", true, Request::SET_DOMAIN_LOGIN, 1},
                      ExitRow{"quit", true, Request::QUIT_APPLICATION, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// For a row that is not valid the address and port are placeholders; the test returns before it
// compares them.
struct EndpointRow
{
    const char* text;
    bool valid;
    const char* address;
    unsigned short port;
};

void PrintTo(const EndpointRow& row, std::ostream* out)
{
    *out << '"' << row.text << '"';
}

class ListenEndpointTest : public ::testing::TestWithParam<EndpointRow>
{
};

TEST_P(ListenEndpointTest, LoopbackUnlessAnAddressIsNamed)
{
    boost::asio::ip::tcp::endpoint endpoint;
    ASSERT_EQ(TestUIServer::listen_endpoint(GetParam().text, endpoint), GetParam().valid);
    if (!GetParam().valid)
        return;
    EXPECT_EQ(endpoint.address().to_string(), GetParam().address);
    EXPECT_EQ(endpoint.port(), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Rows, ListenEndpointTest,
                         ::testing::Values(EndpointRow{"", true, "127.0.0.1", 4050},
                                           EndpointRow{"4060", true, "127.0.0.1", 4060},
                                           EndpointRow{"0", true, "127.0.0.1", 0},
                                           EndpointRow{"http", true, "127.0.0.1", 0},
                                           EndpointRow{"0.0.0.0:4070", true, "0.0.0.0", 4070},
                                           EndpointRow{"[::1]:4080", true, "::1", 4080},
                                           EndpointRow{"65536", false, "", 0},
                                           EndpointRow{"-1", false, "", 0},
                                           EndpointRow{"host.example:4050", false, "", 0}),
                         [](const auto& info) { return "row_" + std::to_string(info.index); });
}  // namespace

namespace
{
// Counts something the server thread does; the test waits on it instead of on time.
struct Occurrences
{
    // The count changes under the same mutex the waiter checks it with, so a record made between
    // that check and the sleep cannot be missed.
    void record()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool wait_for_one()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate looks at the count and not at the signal, so something recorded before the
        // wait began also satisfies it.
        halv_test::wait_patiently(changed, lock, [this] { return count > 0; }, "the first one");
        return true;
    }
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

}  // namespace

// The listening socket of this process that is bound to `port`.
int listener_on(unsigned short port)
{
    // Tries descriptors 0 to 1023. Closed ones and those that are not sockets fail the getsockopt
    // call and are passed over; -1 means that no listener was found.
    for (int fd = 0; fd < 1024; ++fd)
    {
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        // Accepted connections have the same local port as the listener, so the port alone would
        // not tell them apart. The port is stored in network byte order and needs ntohs before the
        // comparison.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && ntohs(address.sin_port) == port)
            return fd;
    }
    return -1;
}

// One failed accept (out of descriptors, say) must not end the serving for
// good. The kernel fails every accept on a listening socket that was shut
// down, until it listens again.
TEST(TestServer, AFailedAcceptIsRetriedAndLaterHarnessesAreServed)
{
    // Shared ownership keeps the counter alive for as long as the server's configuration holds the
    // callback, whichever goes first.
    auto failures = std::make_shared<Occurrences>();
    TestServerConfig config = RunningServer::quick_config();
    config.accept_retry_pause = std::chrono::milliseconds(1);
    config.accept_failed = [failures] { failures->record(); };
    RunningServer server(config);
    const int listener = listener_on(server.port());
    ASSERT_GE(listener, 0);

    ASSERT_EQ(::shutdown(listener, SHUT_RD), 0);
    // The wait makes sure an accept has really failed before listen repairs the socket; without it
    // the server might not notice the interruption at all.
    const bool failed = failures->wait_for_one();
    ASSERT_EQ(::listen(listener, SOMAXCONN), 0);
    ASSERT_TRUE(failed) << "the accept never failed";

    // Connecting only works after the listen call above, and being answered shows that the server
    // went back to accepting after its pause.
    HarnessSocket later(server.port());
    const auto answer = later.ask(make_request(2, Request::START_APPLICATION));
    ASSERT_TRUE(answer) << "the server stopped accepting";
    EXPECT_EQ(answer->page(), Response::APPLICATION_STARTED);
    EXPECT_EQ(RunningServer::ended_with, -1);
}

// A harness connection with a tiny receive buffer that the test never reads
// from: whatever the server writes to it stays in the server's hands.
int non_reading_harness(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The size is set before connecting, because the receive window is negotiated from the buffer
    // when the connection is made.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it; after a failed connect it is closed here
    // and -1 is returned instead.
    return fd;
}

// True once the peer has ended the connection (reading everything it sent).
bool ended_by_peer(int fd)
{
    std::vector<char> sink(1 << 16);
    for (;;)
    {
        // Blocks until data or an end arrives. Zero bytes is an orderly close and ECONNRESET an
        // abrupt one; both count as ended, while other errors give false.
        const ssize_t got = ::recv(fd, sink.data(), sink.size(), 0);
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            return true;
        if (got < 0)
            return false;
    }
}

// A harness that sends without reading fills its own queue, not the server:
// its first answer alone is larger than every socket buffer on the way.
TEST(TestServer, AHarnessThatNeverReadsIsDroppedAndHoldsUpNobody)
{
    TestServerConfig config = RunningServer::quick_config();
    // The queue may hold 1 MiB and one answer is 8 MiB, so the first answer is already past the
    // limit while the harness leaves it unread.
    config.max_queued_bytes = 1024 * 1024;
    RunningServer server(config);
    auto handled = std::make_shared<Occurrences>();
    const std::string bulk(8 * 1024 * 1024, 'x');
    // The text and the counter are captured by value, so the handler does not depend on the
    // lifetime of this function's locals.
    server.host.pre_session = [bulk, handled](const Request& request) {
        if (request.type() != Request::SET_DESKTOP)
            return ResponseStatus::ResponsePtr();
        auto answer = ResponseStatus::create_response(Response::UNEXPECTED_STATE, nullptr);
        answer->add_return_args(bulk);
        handled->record();
        return answer;
    };
    const int greedy = non_reading_harness(server.port());
    ASSERT_GE(greedy, 0);
    // The requests are a few bytes each and go out without reading in between. Their answers would
    // come to 8 * 8 = 64 MiB if the server kept them all.
    for (int i = 0; i < 8; ++i)
    {
        const auto frame = frame_of(make_request(i, Request::SET_DESKTOP).SerializeAsString());
        ASSERT_EQ(::send(greedy, frame.data(), frame.size(), 0), ssize_t(frame.size()));
    }
    // The bystander must not ask before the server has made a large answer, or it could be served
    // before there was anything to be stuck on.
    ASSERT_TRUE(handled->wait_for_one());

    HarnessSocket bystander(server.port());
    const auto answer = bystander.ask(make_request(1, Request::START_APPLICATION));
    ASSERT_TRUE(answer) << "the server thread is stuck writing to the harness that does not read";
    EXPECT_EQ(answer->page(), Response::APPLICATION_STARTED);
    // This check comes last because it reads: draining the socket earlier would take the pressure
    // off the server that the bystander's request is meant to meet.
    EXPECT_TRUE(ended_by_peer(greedy)) << "the harness that does not read was never disconnected";
    ::close(greedy);
    EXPECT_EQ(RunningServer::ended_with, -1);
}

namespace
{
TEST(TestServer, StoppingEndsAWaitAndNoRequestReachesTheViewAfterwards)
{
    // The wait below would outlast the test by far: only the stop ends it.
    TestServerConfig config = RunningServer::quick_config();
    // One million looks at 25 ms are 25000 seconds, nearly seven hours.
    config.period = std::chrono::milliseconds(25);
    config.max_looks = 1000000;
    // The host is a local here, and the server calls into it from its own thread, so the server
    // has to be stopped before this function returns.
    FakeHost host;
    // The harness has its own thread so that it can connect and send the start request while
    // startTestUiServer is still running on this one. The socket is handed back through the
    // future, which keeps the connection open.
    auto harness = std::async(std::launch::async, [] {
        auto socket = std::make_unique<HarnessSocket>(TestUIServer::wait_for_bound_port());
        const auto started = socket->ask(make_request(1, Request::START_APPLICATION));
        EXPECT_TRUE(started && started->page() == Response::APPLICATION_STARTED);
        return socket;
    });
    ASSERT_TRUE(TestUIServer::startTestUiServer(&host, "0", config));
    std::unique_ptr<HarnessSocket> socket = harness.get();
    TestViewServer::ResponseStatus::Clear();
    // Nothing is pending: after asking the view the server waits for a page.
    socket->send(make_request(2, Request::NAVIGATION_REQ));
    // Without this the stop could come before the request was read, and no wait would be there to
    // end.
    host.wait_for_handled(1);

    TestUIServer::stopTestUiServer();
    // The total is taken after the stop, so a handler call made for the request sent below would
    // make it differ.
    const int handled = host.pre_session_calls + host.in_session_calls;
    // With a page pending, a server that still ran would have something to answer with, so the
    // close checked below is not just a lack of pages.
    publish(Response::ENTER_BROKER_URL);
    socket->send(make_request(3, Request::NAVIGATION_REQ));
    EXPECT_TRUE(socket->closed_by_server());
    EXPECT_EQ(host.pre_session_calls + host.in_session_calls, handled);
    EXPECT_EQ(RunningServer::ended_with, -1);
    // The slot is shared by the whole process; clearing it keeps this page out of the next test.
    TestViewServer::ResponseStatus::Clear();
}
}  // namespace
