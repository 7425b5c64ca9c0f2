// The broker client's mark on a request that may be sent again reaches the
// transport through every decorator a broker client puts in front of it: a
// kept connection the server drops after reading the request sends a marked
// request once more, and an unmarked one never.
#include "broker_client_tools/HttpsXmlClientKeepAlive.h"
#include "broker_client_tools/SharedHttpsXmlClient.h"
#include "broker_client_tools/WorkerThreadHttpsXmlClient.h"

#include "tests/fixtures/tls/tls_test_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using Decorate = std::function<std::shared_ptr<IHttpsXmlClient>(std::shared_ptr<IHttpsXmlClient>)>;

// One way of wrapping the plain client. The decorate function takes the transport and returns the
// client the test talks to; for the bare row that is the same pointer, so that row shows the
// expected result with nothing in front.
struct DecoratorRow {
    const char* name;
    Decorate decorate;
};

void PrintTo(const DecoratorRow& row, std::ostream* out) { *out << row.name; }

// Runs one asynchronous call to its end: start is handed a callback that stores the result, and
// update is polled until the callback has run. The callback holds a reference to the local got, so
// returning earlier would leave it dangling. There is no time limit, so a call that never reports
// keeps the test spinning.
template <typename Result, typename Start>
Result wait_for(IHttpsXmlClient& transport, Start start)
{
    std::optional<Result> got;
    start([&](Result result) { got = result; });
    while (!got) {
        transport.update(false);
        std::this_thread::yield();
    }
    return *got;
}

class RepeatableMark : public ::testing::TestWithParam<std::tuple<DecoratorRow, bool>> {};

TEST_P(RepeatableMark, ReachesTheTransportThroughTheDecorator)
{
    const DecoratorRow& row = std::get<0>(GetParam());
    const bool repeatable = std::get<1>(GetParam());
    const auto& pki = halv_test::test_pki();
    halv_test::TlsTestServer server(pki.identity(pki.self_signed));
    // Replies are queued in request order before anything is sent. The first answers the "one"
    // request, the second drops the connection on "two", and the third is used only if "two" is
    // sent again.
    server.push_reply(halv_test::Reply::ok("<first/>"));
    server.push_reply(halv_test::Reply().then_close());  // the request read, no reply byte
    server.push_reply(halv_test::Reply::ok("<again/>"));
    std::shared_ptr<IHttpsXmlClient> transport = row.decorate(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()));

    const auto connected = wait_for<IHttpsXmlClient::ConnectResult>(*transport, [&](auto done) {
        transport->connect(server.address(), Security::MODE_NO_VERIFY, done, std::nullopt, "443");
    });
    ASSERT_EQ(connected.value, IHttpsXmlClient::ConnectResult::CONNECT_OK) << connected.typ_msg;
    const auto first = wait_for<IHttpsXmlClient::PostResult>(*transport, [&](auto done) {
        transport->http_post_with_xml_path("/broker/xml", "<one/>", done, 600);
    });
    ASSERT_FALSE(first.is_error) << first.err_msg;

    const auto second = wait_for<IHttpsXmlClient::PostResult>(*transport, [&](auto done) {
        if (repeatable)
            transport->http_post_repeatable("/broker/xml", "<two/>", done, 600);
        else
            transport->http_post_with_xml_path("/broker/xml", "<two/>", done, 600);
    });

    // A repeatable post gives 3 requests: "one", "two" and "two" again, the last answered by the
    // third reply. Otherwise the count stays at 2 and the post ends as an error marked unanswered,
    // since no byte of a reply came.
    EXPECT_EQ(server.requests().size(), repeatable ? 3u : 2u);
    EXPECT_EQ(second.is_error, !repeatable) << second.err_msg;
    EXPECT_EQ(second.unanswered, !repeatable);
    transport->disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Decorators, RepeatableMark,
    ::testing::Combine(
        ::testing::Values(
            DecoratorRow{"bare", [](std::shared_ptr<IHttpsXmlClient> t) { return t; }},
            DecoratorRow{"worker_thread", [](std::shared_ptr<IHttpsXmlClient> t) { return run_on_worker_thread(t); }},
            DecoratorRow{"keep_alive",
                         [](std::shared_ptr<IHttpsXmlClient> t) {
                             return std::shared_ptr<IHttpsXmlClient>(
                                 CreateHttpsXmlClientKeepAlive(t, std::nullopt, std::function<void()>()));
                         }},
            DecoratorRow{"shared", [](std::shared_ptr<IHttpsXmlClient> t) {
                             return std::shared_ptr<IHttpsXmlClient>(std::make_shared<SharedHttpsXmlClient>(t));
                         }}),
        ::testing::Bool()),
    [](const auto& info) {
        // Combine pairs each decorator with both flags, giving 4 times 2 cases with names such as
        // keep_alive_repeatable and keep_alive_once.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_repeatable" : "_once");
    });

} // namespace
