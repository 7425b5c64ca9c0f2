// The two splitters of a broker address: the transport's and the sign-in's.

#include <stdexcept>

#include "broker_client_tools/Uri.h"
#include "broker_https_xml_client/server_url.h"
#include "tests/fuzz/fuzz_target.h"

// Gives the same text to two independent splitters and throws when a result breaks a rule, so the
// uncaught exception ends the run as a finding. Refusal by parse_server_url is a normal outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url = halv_fuzz::as_text(data, size);
    ServerUrl split;
    if (parse_server_url(url, "443", split)) {
        if (split.host.empty() || url.size() > kMaxBrokerAddressLength)
            throw std::logic_error("an address that should have been refused was taken");
        if (split.host.find(':') != std::string::npos)
            throw std::logic_error("a host with a colon");
    }
    // Runs for refused addresses too, so the length bound has to hold for arbitrary text: from the
    // 14 characters of "broker.example", neither host nor port may exceed 14.
    Uri uri(url);
    if (uri.host.size() > url.size() || uri.port.size() > url.size())
        throw std::logic_error("parts longer than the address");
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    return {"broker.example", "https://broker.example:8443", "http://10.0.0.1", "127.0.0.1:4433",
            "https://[::1]:443", "broker.example:", "https://broker.example/vorix-broker"};
}
