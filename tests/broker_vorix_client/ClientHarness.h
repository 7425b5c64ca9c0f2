#pragma once

#include "broker_vorix_client/VorixBrokerClient.h"
#include "tests/fixtures/transport/MockTransport.h"
#include "tests/fixtures/transport/mock_exchange.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>

// Fixed local identity, so request bytes can be compared whole.
inline LocalIdentity fixed_identity(const std::string& time_zone = "W. Europe Standard Time")
{
    LocalIdentity identity;
    identity.mac_address = [](const std::string&) { return std::string("AA:BB:CC:DD:EE:01"); };
    identity.client_log_id = [](const std::string& mac) { return "log-id-for-" + mac; };
    identity.windows_time_zone = [time_zone] { return time_zone; };
    return identity;
}

// A reply document around one response node.
inline std::string reply_doc(const std::string& response, const std::string& version = "2.1")
{
    return "<?xml version=\"1.0\"?><vorix-broker version=\"" + version + "\">" + response + "</vorix-broker>";
}

// A mock transport on a fixed, non-loopback address, so request bytes show
// where the address goes.
inline std::shared_ptr<MockTransport> fixed_address_transport()
{
    auto transport = std::make_shared<MockTransport>();
    transport->ip_address = "10.0.0.5";
    return transport;
}

// A client on a mock transport, connected unless asked not to be.
struct ClientHarness {
    explicit ClientHarness(const std::string& version = "2.1", bool oauth = false, const std::string& locale = "en_US",
                           LocalIdentity identity = fixed_identity(), bool connect = true)
        : transport(fixed_address_transport()),
          client(std::make_unique<VorixBrokerClient>(transport, std::move(identity)))
    {
        client->connect_to_broker("https://127.0.0.1:8443", "Halvane vorix client", "2.1", "Unknown", locale,
                                  Security::MODE_WARN, version, oauth,
                                  [this](BrokerResult result, CertResult cert) {
                                      connected.emplace(result, cert);
                                  });
        if (connect) {
            transport->connect_result(IHttpsXmlClient::ConnectResult());
            client->update();
        }
    }

    // Sends one request through `send`, answers it with `reply` and returns
    // what the handler received; fails the test unless it ran exactly once.
    template <typename... Args, typename Send>
    std::tuple<Args...> exchange(Send send, const std::string& reply)
    {
        return exchange_on_mock<Args...>(*transport, *client, send, parsed_reply(reply));
    }

    std::tuple<BrokerResult, AuthResult> auth_exchange(
        const std::function<void(AuthenticationHandler)>& send, const std::string& reply)
    {
        return exchange<BrokerResult, AuthResult>(send, reply);
    }

    const std::string& last_request() const { return transport->posts.back().xml; }

    std::shared_ptr<MockTransport> transport;
    std::unique_ptr<VorixBrokerClient> client;
    std::optional<std::tuple<BrokerResult, CertResult>> connected;
};

// "no error" or "error <severity> <message> | <title> | <detail>", so that a
// table row can state the whole outcome in one text.
inline std::string describe(const BrokerResult& result)
{
    if (!result.is_error)
        return "ok";
    std::string text = "error " + std::to_string(result.severity) + " " + result.message + " | " + result.title;
    if (!result.detail.empty())
        text += " | " + result.detail;
    return text;
}
