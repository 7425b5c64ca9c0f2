#pragma once

#include <memory>
#include <string>

#include "broker_client_tools/QueryBrokerClient.h"
#include "broker_client_tools/SigningClock.h"
#include "pre_session/controller/IBrokerProbe.h"

// The real broker-type probe behind the controller's probe interface. The
// query starts with get_broker_type, so that a client certificate handed in
// before reaches every connection of the probe.
class QueryBrokerProbe : public IBrokerProbe
{
public:
    QueryBrokerProbe(const std::string& url, BROKER_TYPE type);
    ~QueryBrokerProbe() override;

    void present_client_certificate(x509_st* certificate, const ConnectionBrokerClient::RsaSigningHandler& handler,
                                    const std::string& taken_by_user) override;
    void judge_withheld_in(Security::Modes mode) override;
    void get_broker_type(const Completion& completion) override;
    std::string certificate_alert() const override;
    bool certificate_withheld() const override;
    std::optional<BrokerCertificate> broker_certificate_to_decide() const override;
    void disconnect_from_broker() override;
    void update() override;
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;

private:
    void take_answer(BROKER_TYPE found, const Completion& completion);
    void judge_broker_certificate(const Completion& completion);

    std::string m_url;
    BROKER_TYPE m_type;
    QueryBrokerClient::TransportFactory m_transports;
    // Set while a card's certificate is presented: the tries' limits leave
    // the card's signatures out.
    std::shared_ptr<SigningClock> m_signing_clock;
    std::unique_ptr<QueryBrokerClient> m_query;
    Security::Modes m_judging_mode = Security::MODE_UNSET;
    // The connection made as the sign-in's, after the card was kept back.
    std::shared_ptr<IHttpsXmlClient> m_judge;
    std::optional<BrokerCertificate> m_to_decide;
};
