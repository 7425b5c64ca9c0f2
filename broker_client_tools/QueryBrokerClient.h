#pragma once

#include "broker_client_tools/BrokerType.h"
#include "broker_client_tools/iUpdate.h"
#include "broker_https_xml_client/IHttpsXmlClient.h"

#include <functional>
#include <memory>
#include <string>

// Finds out what answers at an address: opens unverified TLS connections and
// posts an empty document of each broker protocol; the first kind whose
// document gets a parseable reply wins. Driven by polling update(); the
// result arrives once through the handler.
class QueryBrokerClient : public iUpdate, public BrokerTypeValues {
public:
    using QueryHandler = std::function<void(BROKER_TYPE)>;
    using TransportFactory = std::function<std::shared_ptr<IHttpsXmlClient>()>;

    // BROKER_UNKNOWN walks the broker kinds with growing time limits; any
    // other type checks only that kind. `make_transport` gives each try a
    // fresh transport (the real HTTPS transport unless a test injects one).
    QueryBrokerClient(const std::string& url, BROKER_TYPE type,
                      TransportFactory make_transport = default_transport_factory());
    ~QueryBrokerClient() override;

    QueryBrokerClient(const QueryBrokerClient&) = delete;
    QueryBrokerClient& operator=(const QueryBrokerClient&) = delete;

    void get_broker_type(const QueryHandler& handler);
    void update() override;
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;
    virtual void disconnect_from_broker();

    static TransportFactory default_transport_factory();

private:
    void try_next();
    void handle_connect(const IHttpsXmlClient::ConnectResult& result);
    void handle_post_resp(const IHttpsXmlClient::PostResult& result);
    void set_broker_type(BROKER_TYPE type);
    void renew_https_xml_client();

    TransportFactory make_transport_;
    std::shared_ptr<IHttpsXmlClient> previous_transport_;
    std::shared_ptr<IHttpsXmlClient> transport_;
    QueryHandler handler_;
    BROKER_TYPE type_;
    std::string url_;
    int timeout_position_ = 0;
    bool single_;
    // Set once the handler has run; later completions of the transport in
    // use (such as its still-armed connect time limit) are ignored.
    bool reported_ = false;
};
