#include "broker_kelm_client/KelmReplyChecks.h"

namespace kelm_reply {

namespace {

const char* const kRequestTitle = "Making connection server request";
const char* const kGenericTitle = "Generic broker error";

} // namespace

ResponseCheck check_envelope(const IHttpsXmlClient::PostResult& result)
{
    ResponseCheck check;
    if (result.is_error) {
        if (result.value == IHttpsXmlClient::PostResult::POST_TIMEOUT)
            check.error = BrokerResult("https request timeout", kRequestTitle, true);
        else
            check.error = BrokerResult("https request error", kRequestTitle, false);
        return check;
    }
    const kelm_xml::Node* broker = result.document ? kelm_xml::first_child_element(*result.document) : nullptr;
    if (broker == nullptr) {
        check.error = BrokerResult("bad XML reply - missing broker_node", kRequestTitle, false);
        return check;
    }
    const kelm_xml::Node* response = kelm_xml::first_child_element(*broker);
    if (response == nullptr) {
        check.error = BrokerResult("bad XML reply - missing message node", kRequestTitle, false);
        return check;
    }
    check.response = response;
    return check;
}

ResponseCheck check_response(const IHttpsXmlClient::PostResult& result)
{
    ResponseCheck check = check_envelope(result);
    if (check.response) {
        check.error = check_for_error_result(*check.response);
        if (check.error)
            check.response = nullptr;
    }
    return check;
}

std::optional<BrokerResult> check_for_error_result(const kelm_xml::Node& node)
{
    if (!kelm_xml::has_name(node, "result"))
        return std::nullopt;
    if (kelm_xml::text_of(node) != "error")
        return BrokerResult("Unexpected Result Value found at top level result", kGenericTitle, false);
    return broker_error(retrieve_user_message(node, ""), retrieve_error_message(node), kGenericTitle);
}

std::string retrieve_error_code(const kelm_xml::Node& node)
{
    const kelm_xml::Node* code = kelm_xml::next_sibling_element(node, "error-code");
    return code ? kelm_xml::text_of(*code) : "Not Found";
}

std::string retrieve_error_message(const kelm_xml::Node& node)
{
    std::string text = "Error-Code: " + retrieve_error_code(node) + ". ";
    if (const kelm_xml::Node* message = kelm_xml::next_sibling_element(node, "error-message"))
        text += "Message: " + kelm_xml::text_of(*message) + ". ";
    return text;
}

std::string retrieve_user_message(const kelm_xml::Node& node, const std::string& fallback)
{
    const kelm_xml::Node* message = kelm_xml::next_sibling_element(node, "user-message");
    return message ? kelm_xml::text_of(*message) : fallback;
}

BrokerResult broker_error(const std::string& user_message, const std::string& error_message,
                          const std::string& title)
{
    if (!user_message.empty())
        return BrokerResult(SEVERITY_ERROR, user_message, title, error_message, false);
    return BrokerResult(error_message, title, false);
}

} // namespace kelm_reply
