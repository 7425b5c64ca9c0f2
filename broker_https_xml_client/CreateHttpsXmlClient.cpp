#include "broker_https_xml_client/HttpsXmlClient.h"
#include "broker_https_xml_client/tls_client_context.h"
#include "broker_https_xml_client/tls_session_cache.h"

IHttpsXmlClient* CreateHttpsXmlClient()
{
    // The transports of one sign-in (the probe's, then the broker client's)
    // meet the same broker one after the other: one full handshake is enough,
    // and one TLS context with one read of the system's trust.
    HttpsXmlClient::Options options;
    options.session_cache = default_tls_session_cache();
    options.tls_context = default_tls_client_context();
    return new HttpsXmlClient(options);
}

IHttpsXmlClient* CreateHttpsXmlClient(HttpsXmlClient::Options const& options)
{
    return new HttpsXmlClient(options);
}
