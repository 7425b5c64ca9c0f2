#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "broker_https_xml_client/IHttpsXmlClient.h"

// What the broker clients that speak XML over the HTTPS transport share:
// completions that are dropped once the client is gone, and how a connect
// result reaches the caller.
class XmlBrokerClient : public ConnectionBrokerClient {
protected:
    // The two protocols differ in what an aborted handshake means to the caller.
    enum class AbortedConnect { AsCertificateFailure, AsError };

    // Runs `function` with the arguments it is called with, but only while
    // this client lives: a completion that arrives later is dropped.
    template <typename Function>
    auto while_alive(Function function) const
    {
        std::weak_ptr<bool> alive = m_alive;
        return [alive, function](auto&&... arguments) {
            if (alive.lock())
                function(std::forward<decltype(arguments)>(arguments)...);
        };
    }

    // A reply handler that calls `method` of the client with the reply and
    // the bound values, while the client lives.
    template <typename Client, typename... Parameters, typename... Bound>
    IHttpsXmlClient::HttpPostHandler completion(void (Client::*method)(const IHttpsXmlClient::PostResult&,
                                                                         Parameters...),
                                                Bound... bound)
    {
        Client* self = static_cast<Client*>(this);
        return while_alive(
            [self, method, bound...](IHttpsXmlClient::PostResult result) { (self->*method)(result, bound...); });
    }

    // Hands the transport's connect result to the caller as its records.
    static void report_connect_result(const IHttpsXmlClient::ConnectResult& result,
                                      const BrokerConnectedHandler& handler, AbortedConnect aborted);

    // From now on every completion is dropped. A client's destructor calls it
    // before its members go, so that none reaches a half-destroyed client.
    void end_completions() { m_alive.reset(); }

    // Marks a request posted at the end without waiting for its answer (the
    // logout): its completion is `completion`, called as before.
    IHttpsXmlClient::HttpPostHandler final_request(IHttpsXmlClient::HttpPostHandler completion);
    // The end of the client's conversation (disconnecting or going): a final
    // request still unsent or unanswered gets up to `limit` on `transport`
    // before the connection closes under it, else the log says it was lost.
    // Runs the completions that come back meanwhile.
    void finish_final_requests(IHttpsXmlClient& transport, std::chrono::milliseconds limit, const char* request);

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_final_requests_in_flight = 0;
    unsigned m_final_generation = 0;
};
