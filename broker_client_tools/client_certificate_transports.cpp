/*
 * Wraps a transport factory so that, when there is a certificate, each transport it makes is moved
 * to a worker thread and given the signer and the certificate. The returned closure shares
 * ownership of the certificate, so it can be called repeatedly after the caller has released its
 * own reference.
 */
#include "broker_client_tools/client_certificate_transports.h"

#include "broker_client_tools/WorkerThreadHttpsXmlClient.h"

#include <memory>

#include <openssl/x509.h>

QueryBrokerClient::TransportFactory transports_presenting_certificate(QueryBrokerClient::TransportFactory make,
                                                                      x509_st* certificate,
                                                                      const RsaSigningHandler& signer,
                                                                      const std::string& taken_by_user)
{
    std::shared_ptr<X509> held;
    // X509_free gives back the reference taken here; with a null certificate, held stays empty and
    // transports pass through as made.
    if (certificate != nullptr && X509_up_ref(certificate) == 1)
        held.reset(certificate, X509_free);
    return [make = std::move(make), held, signer, taken_by_user]() {
        std::shared_ptr<IHttpsXmlClient> transport = make();
        if (transport && held) {
            transport = run_on_worker_thread(std::move(transport));
            transport->set_rsa_signing_handler(signer);
            transport->set_client_certificate(held.get());
            if (!taken_by_user.empty())
                transport->set_server_certificate_taken(taken_by_user);
        }
        return transport;
    };
}
