#include "broker_https_xml_client/HttpsXmlClient.h"

IHttpsXmlClient* CreateHttpsXmlClient()
{
    return new HttpsXmlClient();
}

IHttpsXmlClient* CreateHttpsXmlClient(HttpsXmlClient::Options const& options)
{
    return new HttpsXmlClient(options);
}
