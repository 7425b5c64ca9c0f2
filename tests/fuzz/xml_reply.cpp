#include "tests/fuzz/xml_reply.h"

#include <cstring>

#include "broker_https_xml_client/xml_depth.h"

namespace halv_fuzz {

std::optional<IHttpsXmlClient::PostResult> parse_like_the_transport(const std::string& body)
{
    IHttpsXmlClient::PostResult result;
    result.reply_buffer = std::shared_ptr<char[]>(new char[body.size() + 1]);
    std::memcpy(result.reply_buffer.get(), body.data(), body.size());
    result.reply_buffer[body.size()] = '\0';
    if (!xml_depth_within(result.reply_buffer.get()))
        return std::nullopt;
    try {
        result.document = std::make_shared<rapidxml::xml_document<char>>();
        result.document->parse<0>(result.reply_buffer.get());
    } catch (rapidxml::parse_error const&) {
        return std::nullopt;
    }
    return result;
}

}  // namespace halv_fuzz
