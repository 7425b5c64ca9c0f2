// The Kelm client's handling of every reply, through the recording transport
// (unconnected, so that no keep-alive thread runs beside the fuzzer).

#include "broker_kelm_client/KelmBrokerClient.h"
#include "tests/fuzz/broker_reply_driver.h"
#include "tests/fuzz/broker_seeds.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/xml_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto reply = halv_fuzz::parse_like_the_transport(halv_fuzz::as_text(data, size));
    if (!reply)
        return 0;
    auto transport = std::make_shared<MockTransport>();
    KelmClientOptions options;
    options.keepalive_period = std::chrono::hours(1);
    options.make_transport = [] { return std::make_shared<MockTransport>(); };
    options.time_zone_id = [] { return std::string("Europe/Berlin"); };
    KelmBrokerClient client(transport, options);
    halv_fuzz::answer_every_request(client, *transport, *reply);
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    return kelm_replies();
}
