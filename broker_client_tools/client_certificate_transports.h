#pragma once

#include "broker_client_tools/QueryBrokerClient.h"
#include "broker_https_xml_client/IHttpsXmlClient.h"

struct x509_st;

// A transport factory whose every transport presents `certificate` as its
// client certificate, signing through `signer` (a smart card's key): the
// broker-type probe gives each try a fresh transport, and a broker that
// insists on a client certificate fails every handshake without one. The
// factory keeps its own reference to the certificate. The certificate goes
// only to a server OpenSSL verifies, or to the one whose certificate has the
// SHA-256 fingerprint `taken_by_user` (taken at a warning; empty: none).
QueryBrokerClient::TransportFactory transports_presenting_certificate(QueryBrokerClient::TransportFactory make,
                                                                      x509_st* certificate,
                                                                      const RsaSigningHandler& signer,
                                                                      const std::string& taken_by_user = std::string());
