// The connection-manager client's handling of every reply, through the
// recording transport.

#include "broker_vorix_client/VorixBrokerClient.h"
#include "tests/fuzz/broker_reply_driver.h"
#include "tests/fuzz/broker_seeds.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/xml_reply.h"

namespace {

// Answers with constants instead of asking the machine, so an input that fails on one host replays
// the same way on another.
LocalIdentity fixed_identity()
{
    LocalIdentity identity;
    identity.mac_address = [](const std::string&) { return std::string("AA:BB:CC:DD:EE:01"); };
    identity.client_log_id = [](const std::string& mac) { return "log-id-for-" + mac; };
    identity.windows_time_zone = [] { return std::string("W. Europe Standard Time"); };
    return identity;
}

}  // namespace

// Parses the input once, then plays that one reply to a client and transport built afresh, so no
// client state carries over between inputs. Input that yields no reply ends the run before a
// client exists.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto reply = halv_fuzz::parse_like_the_transport(halv_fuzz::as_text(data, size));
    if (!reply)
        return 0;
    auto transport = std::make_shared<MockTransport>();
    VorixBrokerClient client(transport, fixed_identity());
    client.connect_to_broker("https://127.0.0.1:8443", "Halvane vorix client", "2.1", "Unknown", "en_US",
                             Security::MODE_WARN, "2.1", false, [](BrokerResult, CertResult) {});
    // The connection attempt has to be answered, and update() run, before the requests are; a
    // default ConnectResult stands for its outcome.
    transport->connect_result(IHttpsXmlClient::ConnectResult());
    client.update();
    halv_fuzz::answer_every_request(client, *transport, *reply);
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    return vorix_replies();
}
