// The masked print of a document for the broker log, sent and received:
// whatever the document, a planted secret never appears and the print stays
// within its bound.

#include <stdexcept>

#include "broker_https_xml_client/xml_log.h"
#include "tests/fuzz/broker_seeds.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/xml_reply.h"

namespace {

const char* const kSecret = "S3cr3t-Planted-Value";

// Bound of the printed text plus its closing marker line.
const size_t kMaxPrint = 64 * 1024 + 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body = halv_fuzz::as_text(data, size);
    auto reply = halv_fuzz::parse_like_the_transport(body);
    if (!reply)
        return 0;
    const std::string printed = print_masked_xml(*reply->document);
    if (printed.size() > kMaxPrint)
        throw std::logic_error("the print is over its bound");
    // The secret may only show where the input itself has it outside a secret element.
    if (body.find(kSecret) == std::string::npos && printed.find(kSecret) != std::string::npos)
        throw std::logic_error("a secret appeared from nowhere");

    const std::string planted = "<r><password>" + std::string(kSecret) + "</password><connect-tag>" +
                                std::string(kSecret) + "</connect-tag>" + body + "</r>";
    if (auto wrapped = halv_fuzz::parse_like_the_transport(planted)) {
        const std::string masked = print_masked_xml(*wrapped->document);
        const size_t first_secret = masked.find(kSecret);
        if (first_secret != std::string::npos && body.find(kSecret) == std::string::npos)
            throw std::logic_error("a planted secret reached the log");
        log_xml_doc(*wrapped->document, MSG_SENDING, "/vorix-broker/xml");
    }
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    std::vector<std::string> all = vorix_replies();
    all.push_back("<a><password a='1'>x<b>y</b></password><gateway-ticket>GT-1234567890</gateway-ticket></a>");
    all.push_back("<old-password>p\nq</old-password>");
    return all;
}
