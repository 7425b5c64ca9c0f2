/*
 * Turns a transport's connect outcome into the pair of results a broker handler expects, and keeps
 * count of the last requests that should still get out before a connection is given up.
 * final_request() wraps a completion so that it is counted, and finish_final_requests() then
 * drives the transport until the count is zero or the time is up.
 */
#include "broker_client_tools/XmlBrokerClient.h"

#include "broker_client_utils/broker_log.h"
#include "common/event/include/halv_types.h"

void XmlBrokerClient::report_connect_result(const IHttpsXmlClient::ConnectResult& result,
                                            const BrokerConnectedHandler& handler, AbortedConnect aborted)
{
    CertResult verified;
    verified.cert_verified = result.cert_verified;
    // Whether an abort counts as a certificate failure is the caller's choice; otherwise it ends
    // in the last branch as a plain connection error.
    const bool certificate_failure =
        result.value == IHttpsXmlClient::ConnectResult::CONNECT_CERT_FAILURE ||
        (result.value == IHttpsXmlClient::ConnectResult::CONNECT_ABORTED &&
         aborted == AbortedConnect::AsCertificateFailure);
    verified.store_problem = result.store_problem;
    if (result.value == IHttpsXmlClient::ConnectResult::CONNECT_OK) {
        handler(BrokerResult(), verified);
    } else if (certificate_failure) {
        CertResult failed(result.cert_info, result.err_msg, result.host_name, result.warning_only);
        failed.store_problem = result.store_problem;
        // The broker result stays the default one here, as on success, so a handler has to look at
        // the certificate result to tell the two apart.
        handler(BrokerResult(), failed);
    } else if (result.value == IHttpsXmlClient::ConnectResult::CONNECT_ERROR) {
        handler(BrokerResult(result.err_msg, result.typ_msg, false), verified);
    } else if (result.value == IHttpsXmlClient::ConnectResult::CONNECT_TIMEOUT) {
        handler(BrokerResult(kConnectTimeoutText, kConnectingTitle, false), CertResult());
    } else {
        // An abort is not asked for, but a caller must not wait for ever
        // should the transport report one.
        handler(BrokerResult("Error connecting to connection broker", kConnectingTitle, false), CertResult());
    }
}

IHttpsXmlClient::HttpPostHandler XmlBrokerClient::final_request(IHttpsXmlClient::HttpPostHandler completion)
{
    // Counted on wrapping, not on posting, so each wrapped completion should be posted.
    ++m_final_requests_in_flight;
    // A request given up on may still complete later, after the count was
    // reset for it: it must not take a later request's place in the count.
    return while_alive([this, completion, generation = m_final_generation](IHttpsXmlClient::PostResult result) {
        // The count drops before the completion runs, so a final request made inside it is counted
        // afresh and waited for under the same deadline.
        if (generation == m_final_generation)
            --m_final_requests_in_flight;
        completion(result);
    });
}

void XmlBrokerClient::finish_final_requests(IHttpsXmlClient& transport, std::chrono::milliseconds limit,
                                            const char* request)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_final_requests_in_flight > 0 && std::chrono::steady_clock::now() < deadline) {
        // False means the transport has nothing to wait for; going on would only spin until the
        // deadline.
        if (!transport.wait_for_work(deadline))
            break;
    }
    if (m_final_requests_in_flight <= 0)
        return;
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE,
                       "The %s posted last was not sent and answered within %d ms; the broker may never get it",
                       request, static_cast<int>(limit.count()));
    m_final_requests_in_flight = 0;
    // If a request of generation 4 is given up, the count is 0 and the generation 5. A new request
    // makes the count 1, and the late completion, still holding 4, leaves it at 1 but runs its
    // handler.
    ++m_final_generation;
}
