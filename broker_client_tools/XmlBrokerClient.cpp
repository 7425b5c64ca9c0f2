#include "broker_client_tools/XmlBrokerClient.h"

void XmlBrokerClient::report_connect_result(const IHttpsXmlClient::ConnectResult& result,
                                            const BrokerConnectedHandler& handler, AbortedConnect aborted)
{
    CertResult verified;
    verified.cert_verified = result.cert_verified;
    const bool certificate_failure =
        result.value == IHttpsXmlClient::ConnectResult::CONNECT_CERT_FAILURE ||
        (result.value == IHttpsXmlClient::ConnectResult::CONNECT_ABORTED &&
         aborted == AbortedConnect::AsCertificateFailure);
    if (result.value == IHttpsXmlClient::ConnectResult::CONNECT_OK)
        handler(BrokerResult(), verified);
    else if (certificate_failure)
        handler(BrokerResult(), CertResult(result.cert_info, result.err_msg, result.host_name, result.warning_only));
    else if (result.value == IHttpsXmlClient::ConnectResult::CONNECT_ERROR)
        handler(BrokerResult(result.err_msg, result.typ_msg, false), verified);
    else if (result.value == IHttpsXmlClient::ConnectResult::CONNECT_TIMEOUT)
        handler(BrokerResult(kConnectTimeoutText, kConnectingTitle, false), CertResult());
    else
        // An abort is not asked for, but a caller must not wait for ever
        // should the transport report one.
        handler(BrokerResult("Error connecting to connection broker", kConnectingTitle, false), CertResult());
}
