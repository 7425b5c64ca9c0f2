#pragma once

#include "broker_kelm_client/KelmBrokerClient.h"
#include "tests/fixtures/transport/MockTransport.h"
#include "tests/fixtures/transport/mock_exchange.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// Each line followed by CR LF, as the client writes its documents.
inline std::string crlf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// A broker reply around one response element.
inline std::string reply_doc(const std::string& response)
{
    return "<?xml version=\"1.0\"?><broker version=\"4.0\">" + response + "</broker>";
}

// Options that need no system: a fixed time zone and mock transports for
// whatever replaces a disconnected transport.
inline KelmClientOptions test_options(std::vector<std::shared_ptr<MockTransport>>* fresh = nullptr)
{
    KelmClientOptions options;
    options.keepalive_period = std::chrono::hours(1);
    options.time_zone_id = [] { return std::string("Europe/Berlin"); };
    options.make_transport = [fresh]() -> std::shared_ptr<IHttpsXmlClient> {
        auto transport = std::make_shared<MockTransport>();
        if (fresh)
            fresh->push_back(transport);
        return transport;
    };
    return options;
}

// A client on a mock transport. It is not connected, so its posts reach the
// mock directly (the keep-alive decorator comes only with a connection).
struct KelmHarness {
    KelmHarness()
        : transport(std::make_shared<MockTransport>()),
          client(std::make_unique<KelmBrokerClient>(transport, test_options()))
    {
    }

    // Sends one request through `send`, answers it with `reply` and returns
    // what the handler received; fails the test unless it ran exactly once.
    template <typename... Args, typename Send>
    std::tuple<Args...> exchange(Send send, const std::string& reply)
    {
        return exchange_result<Args...>(send, parsed_reply(reply));
    }

    template <typename... Args, typename Send>
    std::tuple<Args...> exchange_result(Send send, IHttpsXmlClient::PostResult reply)
    {
        return exchange_on_mock<Args...>(*transport, *client, send, std::move(reply));
    }

    std::tuple<BrokerResult, AuthResult> auth(const std::function<void(AuthenticationHandler)>& send,
                                              const std::string& reply)
    {
        return exchange<BrokerResult, AuthResult>(send, reply);
    }

    const std::string& last_request() const { return transport->posts.back().xml; }

    std::shared_ptr<MockTransport> transport;
    std::unique_ptr<KelmBrokerClient> client;
};

// "ok" or "error <severity> <message> | <title>[ | <detail>]", so that a table
// row can state the whole outcome in one text.
inline std::string describe(const BrokerResult& result)
{
    if (!result.is_error)
        return "ok";
    std::string text = "error " + std::to_string(result.severity) + " " + result.message + " | " + result.title;
    if (!result.detail.empty())
        text += " | " + result.detail;
    return text;
}
