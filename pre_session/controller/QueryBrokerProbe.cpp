/*
 * Asks what kind of broker answers at one address and, when a card's certificate was kept back
 * from it, may open a second connection to fetch the broker's certificate for the user. The card's
 * certificate must be handed in before get_broker_type, which builds the query with the transports
 * set so far. update drives both connections, and take_answer either completes or starts the
 * judging.
 */
#include "pre_session/controller/QueryBrokerProbe.h"

#include "broker_client_tools/client_certificate_transports.h"

namespace
{
// The judging connection's limit, the probe's longest.
const std::chrono::milliseconds kJudgingLimit(20000);
}  // namespace

QueryBrokerProbe::QueryBrokerProbe(const std::string& url, BROKER_TYPE type)
    : m_url(url), m_type(type), m_transports(QueryBrokerClient::default_transport_factory())
{
}

QueryBrokerProbe::~QueryBrokerProbe() = default;

void QueryBrokerProbe::present_client_certificate(x509_st* certificate,
                                                  const ConnectionBrokerClient::RsaSigningHandler& handler,
                                                  const std::string& taken_by_user)
{
    m_signing_clock = SigningClock::create();
    m_transports = transports_presenting_certificate(QueryBrokerClient::default_transport_factory(), certificate,
                                                     m_signing_clock->timing(handler), taken_by_user);
}

void QueryBrokerProbe::judge_withheld_in(Security::Modes mode)
{
    m_judging_mode = mode;
}

void QueryBrokerProbe::get_broker_type(const Completion& completion)
{
    // The lambda keeps its own share of the clock that also times the card's signing handler, so
    // the query can read it for as long as it lives.
    if (m_signing_clock) {
        std::shared_ptr<SigningClock> clock = m_signing_clock;
        m_query = std::make_unique<QueryBrokerClient>(m_url, m_type, m_transports, [clock] { return clock->now(); });
        m_query->limit_by_own_clock_only();
    } else {
        m_query = std::make_unique<QueryBrokerClient>(m_url, m_type, m_transports);
    }
    m_query->get_broker_type([this, completion](BROKER_TYPE found) { take_answer(found, completion); });
}

void QueryBrokerProbe::take_answer(BROKER_TYPE found, const Completion& completion)
{
    // In a mode other than MODE_WARN the failure goes straight to the completion and m_to_decide
    // stays empty, so ProbeUrl shows the refusal instead of asking the user.
    if (found == BrokerTypeValues::BROKER_PROBE_FAILED && m_judging_mode == Security::MODE_WARN && m_signing_clock &&
        m_query->certificate_withheld()) {
        judge_broker_certificate(completion);
        return;
    }
    completion(found);
}

// The broker insists on the card, which went only to a broker OpenSSL
// verifies: a connection as the sign-in's own (its mode, the card kept back
// until the broker is accepted) says what the user is to decide about.
void QueryBrokerProbe::judge_broker_certificate(const Completion& completion)
{
    m_judge = m_transports();
    if (!m_judge) {
        completion(BrokerTypeValues::BROKER_PROBE_FAILED);
        return;
    }
    m_judge->connect(
        m_url, m_judging_mode,
        [this, completion](IHttpsXmlClient::ConnectResult result) {
            // Filled before the completion runs, and by a certificate failure alone. The probe is
            // reported as failed either way, since the broker's kind is still unknown; ProbeUrl
            // probes again once the user takes the certificate.
            if (result.value == IHttpsXmlClient::ConnectResult::CONNECT_CERT_FAILURE)
                m_to_decide = BrokerCertificate{result.warning_only, result.err_msg, result.cert_info, result.host_name};
            m_judge->disconnect();
            completion(BrokerTypeValues::BROKER_PROBE_FAILED);
        },
        IHttpsXmlClient::ConnectTimeout(kJudgingLimit), "443");
}

std::optional<IBrokerProbe::BrokerCertificate> QueryBrokerProbe::broker_certificate_to_decide() const
{
    return m_to_decide;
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
    if (m_judge)
        m_judge->disconnect();
}

void QueryBrokerProbe::update()
{
    // The query goes first: its answer may create m_judge, which then gets its first update in the
    // same pass.
    if (m_query)
        m_query->update();
    // Held while its completion runs.
    if (std::shared_ptr<IHttpsXmlClient> judge = m_judge)
        judge->update(false);
}

bool QueryBrokerProbe::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    // Once the judge exists the query has already answered, so the judge alone is waited for.
    if (std::shared_ptr<IHttpsXmlClient> judge = m_judge)
        return judge->wait_for_work(deadline);
    return m_query && m_query->wait_for_work(deadline);
}
