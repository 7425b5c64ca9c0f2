/*
 * Decides whether a posted request got a usable reply. check_response works from the outside in,
 * from the transport's outcome to the body, and stops at the first failure with a BrokerResult
 * that describes it. A body that is itself an error report goes through check_for_error_resp,
 * which takes the severity from the locale or from the error id. On return exactly one of error
 * and response is set, and nothing is kept between calls.
 */
#include "broker_vorix_client/VorixReplyFrame.h"

#include <array>

namespace vorix_reply {

using xml_lookup::Node;

namespace {

const char* const kEnvelopeTitle = "parsing response envelope";
const char* const kErrorReplyTitle = "parsing error response";

// Exact text match, so "2" or "2.10" is refused. A further protocol version must be added here
// before its replies are accepted.
bool is_supported_version(const std::string& version)
{
    return version == "2.0" || version == "2.1";
}

// The false is the flag that check_response sets only for a timed-out post.
BrokerResult envelope_error(const char* message)
{
    return BrokerResult(message, kEnvelopeTitle, false);
}

} // namespace

Severity severity_by_locale(const std::string& locale)
{
    return locale == "en_US" ? SEVERITY_ERROR : SEVERITY_COMMUNICATION_ERROR;
}

// Ids are compared whole and case-sensitively; an empty id or one outside the table gives
// SEVERITY_ERROR.
Severity severity_of_error_id(const std::string& result_id)
{
    static const std::array<const char*, 6> protocol_errors{
        "ERR_INVALID_MSG_FORMAT", "ERR_INVALID_MSG_ENVELOPE", "ERR_UNSUPPORTED_VERSION",
        "ERR_MISSING_SESSION",    "ERR_INVALID_SESSION",      "ERR_UNSUPPORTED_REQUEST",
    };
    for (const char* id : protocol_errors)
        if (result_id == id)
            return SEVERITY_PROTOCOL_ERROR;
    return SEVERITY_ERROR;
}

std::optional<BrokerResult> check_for_error_resp(const Node& node, bool by_locale, const std::string& locale)
{
    if (!xml_lookup::has_name(node, "error-resp"))
        return std::nullopt;
    const Node* result = xml_lookup::first_child_element(node, "result");
    if (!result)
        return BrokerResult("could not find result tag", kErrorReplyTitle, false);
    const Node* result_id = xml_lookup::first_child_element(*result, "result-id");
    if (!result_id)
        return BrokerResult("could not find result-id tag", kErrorReplyTitle, false);
    const Node* result_str = xml_lookup::first_child_element(*result, "result-str");
    if (!result_str)
        return BrokerResult("could not find result-str tag", kErrorReplyTitle, false);
    // detected-by and err-detail are children of the reply node, not of its result element. Only
    // err-detail may be missing.
    const Node* detected_by = xml_lookup::first_child_element(node, "detected-by");
    if (!detected_by)
        return BrokerResult("could not find detected-by tag", kErrorReplyTitle, false);

    std::string detail = "Detected by: " + xml_lookup::text_of(*detected_by) + ".";
    if (const Node* err_detail = xml_lookup::first_child_element(node, "err-detail"))
        detail += " Error Detail: " + xml_lookup::text_of(*err_detail) + ".";
    const Severity severity =
        by_locale ? severity_by_locale(locale) : severity_of_error_id(xml_lookup::text_of(*result_id));
    return BrokerResult(severity, xml_lookup::text_of(*result_str), "Protocol error", detail, false);
}

ResponseCheck check_response(const IHttpsXmlClient::PostResult& result, const std::string& locale)
{
    ResponseCheck check;
    // Tested before is_error, so an unanswered request is never flagged as a time-out here, even
    // if both flags are set.
    if (result.unanswered) {
        // The transport's sentence is for the user: what happened, and that
        // nothing was repeated.
        check.error = BrokerResult(SEVERITY_ERROR, result.err_msg, result.typ_msg, std::string(), false);
        return check;
    }
    if (result.is_error) {
        check.error = BrokerResult(result.err_msg, result.typ_msg,
                                   result.value == IHttpsXmlClient::PostResult::POST_TIMEOUT);
        return check;
    }
    const Node* root = result.document ? xml_lookup::first_child_element(*result.document) : nullptr;
    if (!root) {
        check.error = envelope_error("bad XML reply - missing broker_node");
        return check;
    }
    const std::optional<std::string> version = xml_lookup::attribute_of(*root, "version");
    if (!version) {
        check.error = envelope_error("bad XML reply - missing broker version");
        return check;
    }
    const Node* response = xml_lookup::first_child_element(*root);
    // With version "3.0" an error reply is still read, so the broker's own reason gets through.
    // Another kind of body, or none, gives the unsupported-version error.
    if (!is_supported_version(*version)) {
        std::optional<BrokerResult> error_reply;
        if (response)
            error_reply = check_for_error_resp(*response, true, locale);
        check.error = error_reply ? *error_reply : envelope_error("bad XML reply - unsupported broker version");
        return check;
    }
    // Set before the body is checked: a "2.1" reply that carries error-resp yields
    // accepted_version "2.1" beside its error.
    check.accepted_version = *version;
    if (!response) {
        check.error = envelope_error("bad XML reply - missing response type node");
        return check;
    }
    check.error = check_for_error_resp(*response, false, locale);
    // The node is part of result.document, so it may be used only while that document lives.
    if (!check.error)
        check.response = response;
    return check;
}

} // namespace vorix_reply
