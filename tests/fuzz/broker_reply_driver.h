#pragma once
// Drives a broker client through every request it can send on the recording
// transport, answering each with the same fuzzed reply, as a hostile broker
// would answer whatever it is asked.

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "tests/fixtures/transport/MockTransport.h"

namespace halv_fuzz {

void answer_every_request(ConnectionBrokerClient& client, MockTransport& transport,
                          IHttpsXmlClient::PostResult const& reply);

}  // namespace halv_fuzz
