#include "pre_session/controller/QueryBrokerProbe.h"

#include "broker_client_tools/client_certificate_transports.h"

QueryBrokerProbe::QueryBrokerProbe(const std::string& url, BROKER_TYPE type)
    : m_url(url), m_type(type), m_transports(QueryBrokerClient::default_transport_factory())
{
}

QueryBrokerProbe::~QueryBrokerProbe() = default;

void QueryBrokerProbe::present_client_certificate(x509_st* certificate,
                                                  const ConnectionBrokerClient::RsaSigningHandler& handler)
{
    m_signing_clock = SigningClock::create();
    m_transports = transports_presenting_certificate(QueryBrokerClient::default_transport_factory(), certificate,
                                                     m_signing_clock->timing(handler));
}

void QueryBrokerProbe::get_broker_type(const Completion& completion)
{
    if (m_signing_clock) {
        std::shared_ptr<SigningClock> clock = m_signing_clock;
        m_query = std::make_unique<QueryBrokerClient>(m_url, m_type, m_transports, [clock] { return clock->now(); });
        m_query->limit_by_own_clock_only();
    } else {
        m_query = std::make_unique<QueryBrokerClient>(m_url, m_type, m_transports);
    }
    m_query->get_broker_type(completion);
}

std::string QueryBrokerProbe::certificate_alert() const
{
    return m_query ? m_query->certificate_alert() : std::string();
}

bool QueryBrokerProbe::certificate_withheld() const
{
    return m_query && m_query->certificate_withheld();
}

void QueryBrokerProbe::disconnect_from_broker()
{
    if (m_query)
        m_query->disconnect_from_broker();
}

void QueryBrokerProbe::update()
{
    if (m_query)
        m_query->update();
}

bool QueryBrokerProbe::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    return m_query && m_query->wait_for_work(deadline);
}
