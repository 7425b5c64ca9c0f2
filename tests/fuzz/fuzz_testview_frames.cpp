// Frames a harness sends to the test view: a 4-byte big-endian length, then
// the request body, one frame after the other, read as the server reads them.

#include <stdexcept>

#include "Tools/testview_client/testviewcmd.pb.h"
#include "session_base/view/impls/testView/PackedMessage.h"
#include "tests/fuzz/fuzz_target.h"

using TestViewCmd::Request;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::uint32_t cap = 1024u * 1024u;  // the test server's default limit
    Request request;
    size_t at = 0;
    while (size - at >= 4) {
        const std::uint32_t length = PackedMessage<Request>::decode_header(data + at);
        at += 4;
        if (length > cap || length > size - at)
            return 0;  // the server closes the connection, or waits for bytes that never come
        request.Clear();
        if (request.ParseFromArray(data + at, static_cast<int>(length))) {
            // What the server logs of a request: the name of its type.
            const auto* type = Request::descriptor()->FindEnumTypeByName("RequestType");
            (void)(type ? type->FindValueByNumber(request.type()) : nullptr);
            std::vector<std::uint8_t> again;
            PackedMessage<Request>(std::make_shared<Request>(request)).pack(again);
        }
        at += length;
    }
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    std::vector<std::string> frames;
    const auto frame = [](const Request& request) {
        std::vector<std::uint8_t> bytes;
        PackedMessage<Request>(std::make_shared<Request>(request)).pack(bytes);
        return std::string(bytes.begin(), bytes.end());
    };
    Request start;
    start.set_type(Request::START_APPLICATION);
    start.set_request_trans_id(1);
    Request status;
    status.set_type(Request::QUERY_STATUS);
    status.set_request_trans_id(2);
    frames.push_back(frame(start));
    frames.push_back(frame(start) + frame(status));
    frames.push_back(std::string(4, '\0') + frame(status));
    return frames;
}
