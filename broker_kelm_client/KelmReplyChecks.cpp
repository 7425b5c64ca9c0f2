/*
 * Sorts a post result into a usable response element or a BrokerResult, and builds the error texts
 * that the individual reply readers share. The envelope check comes first, as it yields the node
 * on which check_for_error_result and the sibling lookups work.
 */
#include "broker_kelm_client/KelmReplyChecks.h"

namespace kelm_reply {

namespace {

const char* const kRequestTitle = "Making connection server request";
const char* const kGenericTitle = "Generic broker error";

} // namespace

// Goes from transport to content, and the first failure wins. An unanswered request is tested
// before is_error so that its own sentence is not replaced by a general one. The returned node
// belongs to result's document and must not outlive it.
ResponseCheck check_envelope(const IHttpsXmlClient::PostResult& result)
{
    ResponseCheck check;
    if (result.unanswered) {
        // The transport's sentence is for the user: what happened, and that
        // nothing was repeated.
        check.error = BrokerResult(SEVERITY_ERROR, result.err_msg, kRequestTitle, std::string(), false);
        return check;
    }
    if (result.is_error) {
        if (result.value == IHttpsXmlClient::PostResult::POST_TIMEOUT)
            check.error = BrokerResult("https request timeout", kRequestTitle, true);
        else
            check.error = BrokerResult("https request error", kRequestTitle, false);
        return check;
    }
    // A null document is reported just like one without a root element.
    const xml_lookup::Node* broker = result.document ? xml_lookup::first_child_element(*result.document) : nullptr;
    if (broker == nullptr) {
        check.error = BrokerResult("bad XML reply - missing broker_node", kRequestTitle, false);
        return check;
    }
    const xml_lookup::Node* response = xml_lookup::first_child_element(*broker);
    if (response == nullptr) {
        check.error = BrokerResult("bad XML reply - missing message node", kRequestTitle, false);
        return check;
    }
    check.response = response;
    return check;
}

// A top-level result is a failure whatever its text: even "ok" gives the unexpected-value error,
// and only "error" has its sibling messages read.
std::optional<BrokerResult> check_for_error_result(const xml_lookup::Node& node)
{
    if (!xml_lookup::has_name(node, "result"))
        return std::nullopt;
    if (xml_lookup::text_of(node) != "error")
        return BrokerResult("Unexpected Result Value found at top level result", kGenericTitle, false);
    return broker_error(retrieve_user_message(node, ""), retrieve_error_message(node), kGenericTitle);
}

std::string retrieve_error_code(const xml_lookup::Node& node)
{
    const xml_lookup::Node* code = xml_lookup::next_sibling_element(node, "error-code");
    return code ? xml_lookup::text_of(*code) : "Not Found";
}

// Code "X1" with message "Busy" gives "Error-Code: X1. Message: Busy. "; with neither element the
// text is "Error-Code: Not Found. ".
std::string retrieve_error_message(const xml_lookup::Node& node)
{
    std::string text = "Error-Code: " + retrieve_error_code(node) + ". ";
    if (const xml_lookup::Node* message = xml_lookup::next_sibling_element(node, "error-message"))
        text += "Message: " + xml_lookup::text_of(*message) + ". ";
    return text;
}

std::string retrieve_user_message(const xml_lookup::Node& node, const std::string& fallback)
{
    const xml_lookup::Node* message = xml_lookup::next_sibling_element(node, "user-message");
    return message ? xml_lookup::text_of(*message) : fallback;
}

BrokerResult broker_error(const std::string& user_message, const std::string& error_message,
                          const std::string& title)
{
    if (!user_message.empty())
        return BrokerResult(SEVERITY_ERROR, user_message, title, error_message, false);
    return BrokerResult(error_message, title, false);
}

} // namespace kelm_reply
