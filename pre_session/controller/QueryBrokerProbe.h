#pragma once

#include <string>

#include "broker_client_tools/QueryBrokerClient.h"
#include "pre_session/controller/IBrokerProbe.h"

// The real broker-type probe behind the controller's probe interface.
class QueryBrokerProbe : public IBrokerProbe
{
public:
    QueryBrokerProbe(const std::string& url, BROKER_TYPE type);

    void get_broker_type(const Completion& completion) override;
    void disconnect_from_broker() override;
    void update() override;
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;

private:
    QueryBrokerClient m_query;
};
