#include "pre_session/controller/QueryBrokerProbe.h"

QueryBrokerProbe::QueryBrokerProbe(const std::string& url, BROKER_TYPE type) : m_query(url, type)
{
}

void QueryBrokerProbe::get_broker_type(const Completion& completion)
{
    m_query.get_broker_type(completion);
}

void QueryBrokerProbe::disconnect_from_broker()
{
    m_query.disconnect_from_broker();
}

void QueryBrokerProbe::update()
{
    m_query.update();
}

bool QueryBrokerProbe::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    return m_query.wait_for_work(deadline);
}
