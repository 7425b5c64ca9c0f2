#pragma once

#include "broker_client_tools/BrokerType.h"
#include "broker_client_tools/iUpdate.h"
#include "broker_https_xml_client/IHttpsXmlClient.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Finds out what answers at an address: opens unverified TLS connections and
// posts an empty document of each broker protocol; the first kind whose
// document gets a parseable reply wins. Driven by polling update(); the
// result arrives once through the handler.
class QueryBrokerClient : public iUpdate, public BrokerTypeValues {
public:
    using QueryHandler = std::function<void(BROKER_TYPE)>;
    using TransportFactory = std::function<std::shared_ptr<IHttpsXmlClient>()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // BROKER_UNKNOWN walks the broker kinds with growing time limits; any
    // other type checks only that kind. `make_transport` gives each try a
    // fresh transport (the real HTTPS transport unless a test injects one);
    // `now` measures each try's limit (tests inject their own time).
    QueryBrokerClient(const std::string& url, BROKER_TYPE type,
                      TransportFactory make_transport = default_transport_factory(),
                      Clock now = std::chrono::steady_clock::now);
    ~QueryBrokerClient() override;

    QueryBrokerClient(const QueryBrokerClient&) = delete;
    QueryBrokerClient& operator=(const QueryBrokerClient&) = delete;

    // From now on each try's limit, measured on `now`, bounds its connection
    // too, and the transport gets no time limit of its own: one on the
    // steady clock would count a smart card's signatures, which a `now` of
    // a SigningClock leaves out.
    void limit_by_own_clock_only() { m_own_limit_only = true; }
    void get_broker_type(const QueryHandler& handler);
    void update() override;
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;
    virtual void disconnect_from_broker();
    // After a BROKER_PROBE_FAILED answer: OpenSSL's name of the alert with
    // which the server refused the client certificate, or asked for one it
    // was not shown; empty when the probe failed otherwise.
    const std::string& certificate_alert() const { return m_certificate_alert; }
    // With the alert: the card's certificate had been kept back, the
    // broker's own certificate not being verified.
    bool certificate_withheld() const { return m_certificate_withheld; }

    static TransportFactory default_transport_factory();

private:
    void try_next();
    void handle_connect(const IHttpsXmlClient::ConnectResult& result);
    void handle_post_resp(const IHttpsXmlClient::PostResult& result);
    void set_broker_type(BROKER_TYPE type);
    void renew_https_xml_client();
    void end_try(const std::string& reason);
    void log_try_failed(const std::string& reason) const;

    TransportFactory m_make_transport;
    Clock m_now;
    // End of the current try: connect, handshake and the reply to the probe
    // document all have to arrive before it.
    std::optional<std::chrono::steady_clock::time_point> m_try_deadline;
    std::shared_ptr<IHttpsXmlClient> m_previous_transport;
    std::shared_ptr<IHttpsXmlClient> m_transport;
    QueryHandler m_handler;
    BROKER_TYPE m_type;
    std::string m_url;
    std::string m_certificate_alert;
    bool m_certificate_withheld = false;
    int m_timeout_position = 0;
    bool m_single;
    bool m_own_limit_only = false;
    // Set once the handler has run; later completions of the transport in
    // use (such as its still-armed connect time limit) are ignored.
    bool m_reported = false;
};
