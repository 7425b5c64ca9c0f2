/*
 * Turns the broker's XML sign-in replies into an AuthOutcome, whose broker half carries a failure
 * and whose auth half carries the next sign-in step. configuration_outcome and submit_outcome read
 * the reply's result element first and, where the broker asks for more, hand over to
 * handle_authentication_screen. That function gathers the screen's params into a map, and
 * screen_outcome picks the step from the screen name. A missing required tag ends the reading at
 * once with a failure. Some elements are looked up as children and others as later siblings, so
 * the order of tags in a reply matters.
 */
#include "broker_kelm_client/KelmAuthentication.h"

#include "broker_client_utils/broker_log.h"
#include "broker_client_utils/text_utils.h"
#include "broker_kelm_client/KelmReplyChecks.h"

#include <map>
#include <strings.h>
#include <vector>

namespace kelm_auth {

namespace {

using xml_lookup::first_child_element;
using xml_lookup::next_sibling_element;
using xml_lookup::Node;
using xml_lookup::text_of;

// The titles travel as the second argument of BrokerResult and tell which of the three replies
// could not be read.
const char* const kScreenTitle = "parsing authentication request";
const char* const kConfigurationTitle = "parsing get configurations reply";
const char* const kSubmitTitle = "parsing submit authentication reply";
// Written out as text because __PRETTY_FUNCTION__ in this file would name the free functions here,
// while the log lines are meant to name the client's methods.
const char* const kScreenSignature =
    "void KelmBrokerClient::handle_authentication_screen(rapidxml::xml_node<>*, AuthenticationHandler)";
const char* const kSubmitSignature =
    "void KelmBrokerClient::handle_submit_authentication(const IHttpsXmlClient::PostResult &, AuthenticationHandler)";

using Params = std::map<std::string, std::vector<std::string>>;

// The auth half stays default-constructed: a caller that passes both halves to its handler reports
// the failure through the broker half alone.
AuthOutcome failure(const std::string& message, const char* title)
{
    return AuthOutcome{BrokerResult(message, title, false), AuthResult()};
}

// The counterpart of failure(): a default BrokerResult stands for "no broker error", so the
// outcome is told entirely by the type and message of the auth half.
AuthOutcome step(int32_t type, const std::string& message = std::string())
{
    return AuthOutcome{BrokerResult(), AuthResult(type, message)};
}

// Gives an empty string both for an absent param and for one whose first value is empty. Where
// that difference matters, has_param has to be asked as well.
std::string first_value(const Params& params, const char* name)
{
    const auto it = params.find(name);
    return it == params.end() || it->second.empty() ? std::string() : it->second.front();
}

// Presence alone counts, not content: an "error" param with an empty value still marks a password
// as rejected.
bool has_param(const Params& params, const char* name)
{
    return params.count(name) != 0;
}

// Reads every param of `params` into `out`; the failure text of the first
// incomplete one, or empty when all were complete.
std::string read_params(const Node& params, Params& out)
{
    // Stops at the first incomplete param, leaving the earlier ones in `out`; the caller then
    // drops the whole map. A reply with no param at all counts as complete.
    for (const Node* param = first_child_element(params, "param"); param;
         param = next_sibling_element(*param, "param")) {
        const Node* name = first_child_element(*param, "name");
        if (!name)
            return "could not find name tag";
        const Node* values = first_child_element(*param, "values");
        if (!values)
            return "could not find values tag";
        // Checked before the map is touched, so a stored name has at least one value and no empty
        // list gets in.
        const Node* value = first_child_element(*values, "value");
        if (!value)
            return "could not find value tag";
        const std::string key = text_of(*name);
        std::vector<std::string>& list = out[key];
        // A name that comes twice keeps only its last param. With "domain" holding A and B, then
        // "domain" holding C, the list ends up as C, not A, B, C.
        list.clear();
        for (; value; value = next_sibling_element(*value, "value")) {
            list.push_back(text_of(*value));
            BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_DETAIL, HALV_OK, "%s: Found name: '%s' value: '%s'",
                               kScreenSignature, key.c_str(), list.back().c_str());
        }
    }
    return std::string();
}

// First request and refusal share this screen; the "error" param tells them apart. Domains and a
// fixed user name are filled in for both, so that a retry prompt has the same data as the first
// one.
AuthOutcome windows_password(const std::string& screen, const Params& params)
{
    const bool rejected = has_param(params, "error");
    AuthOutcome outcome = rejected ? step(AuthResult::AUTH_RESULT_INVALID_CREDENTIALS, first_value(params, "error"))
                                   : step(AuthResult::AUTH_RESULT_WINDOWS_PASSWORD);
    const auto domains = params.find("domain");
    // The one param whose whole list is used; the others are read through first_value.
    if (domains != params.end())
        outcome.auth.strings = domains->second;
    if (has_param(params, "username")) {
        outcome.auth.required_user_name = first_value(params, "username");
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, HALV_OK,
                           "handle_authenticate: screen: %s username must be: %s", screen.c_str(),
                           outcome.auth.required_user_name.c_str());
    }
    return outcome;
}

AuthOutcome disclaimer(const Params& params)
{
    AuthOutcome outcome = step(AuthResult::AUTH_RESULT_DISCLAIMER);
    // The fallback applies only when the param is absent. A "text" param with an empty value gives
    // an empty disclaimer instead.
    outcome.auth.disclaimer =
        has_param(params, "text") ? cr_to_crlf(first_value(params, "text")) : "No disclaimer text available.";
    return outcome;
}

// Names are compared exactly, case included, and anything unmatched falls through to the failure
// at the end. calling_auth_method matters for the expired-password screen alone.
AuthOutcome screen_outcome(const std::string& screen, const Params& params, const std::string& calling_auth_method)
{
    if (screen == "windows-password")
        return windows_password(screen, params);
    if (screen == "windows-password-expired") {
        // Example: after a submit of "windows-password" this screen gives PASSWORD_EXPIRED with
        // the fixed text; after a submit of "windows-password-expired" it gives WEAK_PASSWORD with
        // the broker's own "error" text, or an empty message if there is none.
        if (calling_auth_method == "windows-password-expired")
            return step(AuthResult::AUTH_RESULT_WEAK_PASSWORD, first_value(params, "error"));
        return step(AuthResult::AUTH_RESULT_PASSWORD_EXPIRED, "Your password must be changed before logging on.");
    }
    if (screen == "disclaimer")
        return disclaimer(params);
    if (screen == "cert-auth") {
        // The param only has to be there: its value is not copied into the outcome.
        if (!has_param(params, "user"))
            return failure("could not find cert username params tag", kScreenTitle);
        return step(AuthResult::AUTH_RESULT_CONFIRM_CERT);
    }
    if (screen == "securid-passcode")
        // A passcode screen that carries an error is the broker turning the
        // passcode down; its reason is what the user needs to read.
        return has_param(params, "error") ? step(AuthResult::AUTH_RESULT_ERROR, first_value(params, "error"))
                                          : step(AuthResult::AUTH_RESULT_SECURID);
    if (screen == "securid-nexttokencode")
        return step(AuthResult::AUTH_RESULT_SECURID_NEXT_TOKEN);
    if (screen == "securid-pinchange")
        return step(AuthResult::AUTH_RESULT_SECURID_NEW_PIN, first_value(params, "message"));
    if (screen == "securid-wait")
        return step(AuthResult::AUTH_RESULT_SECURID_WAIT);
    // The caller waits for exactly one report, so an unknown screen fails the step.
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "%s: unknown screen '%s'",
                       kScreenSignature, screen.c_str());
    return failure("unknown authentication screen", kScreenTitle);
}

// The error reply of a submit, by its error code.
AuthOutcome submit_error(const Node& result)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "%s: This is a ERROR response...",
                       kSubmitSignature);
    const std::string error_message = kelm_reply::retrieve_error_message(result);
    // Searched among the siblings after `result`, not among its children, so the code is found
    // only when it follows the result tag.
    const Node* code = next_sibling_element(result, "error-code");
    if (!code)
        return failure("could not find error-code tag", kSubmitTitle);
    const std::string user_message =
        kelm_reply::retrieve_user_message(result, "An error occured while authenticating.");
    const std::string code_text = text_of(*code);
    // These two codes are answers about the user's sign-in and become steps with the user message.
    // Any other code becomes a broker failure with the error message, and the user message is
    // dropped.
    if (code_text == "ALREADY_AUTHENTICATED")
        return step(AuthResult::AUTH_RESULT_ALREADY_AUTHENTICATED, user_message);
    if (code_text == "AUTHENTICATION_FAILED")
        return step(AuthResult::AUTH_RESULT_ACCESS_DENIED, user_message);
    return failure(error_message, kSubmitTitle);
}

AuthOutcome submit_complete(const Node& response)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, HALV_OK,
                       "This is a COMPLETE and SUCCESSFUL response...");
    AuthOutcome outcome = step(AuthResult::AUTH_RESULT_AUTHENTICATED);
    // The flag is optional. Without it stop_card_monitoring keeps the default AuthResult gives it,
    // and the sign-in still counts as successful.
    const Node* logout_flag = first_child_element(response, "logout-on-cert-removal-enabled");
    if (!logout_flag)
        return outcome;
    const std::string text = text_of(*logout_flag);
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, HALV_OK,
                       "%s: I saw the logout-on-cert-removal-enabled flag, and the value is '%s'", kSubmitSignature,
                       text.c_str());
    // Monitoring stops only for the word "false" in any case: "FALSE" gives true, "true" or "0"
    // gives false. strcasecmp stops at a NUL, so the length test rejects a text that goes on after
    // one.
    outcome.auth.stop_card_monitoring = strcasecmp(text.c_str(), "false") == 0 && text.size() == 5;
    // Both formats take exactly one string, so either choice fits the single argument that
    // follows.
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, HALV_OK,
                       outcome.auth.stop_card_monitoring ? "%s: Disabling smartcard monitoring!"
                                                         : "%s: Retaining smartcard monitoring!",
                       kSubmitSignature);
    return outcome;
}

} // namespace

// Does not look at the result element, which lets the configuration reply and the partial submit
// reply share it. Expects authentication, then screen, then name, each a child of the one before.
AuthOutcome handle_authentication_screen(const Node& response, const std::string& calling_auth_method)
{
    const Node* authentication = first_child_element(response, "authentication");
    if (!authentication)
        return failure("could not find authentication tag", kScreenTitle);
    const Node* screen = first_child_element(*authentication, "screen");
    if (!screen)
        return failure("could not find screen tag", kScreenTitle);
    const Node* name = first_child_element(*screen, "name");
    if (!name)
        return failure("could not find name tag", kScreenTitle);
    const std::string screen_name = text_of(*name);
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "DEBUG: screen_name is: %s",
                       screen_name.c_str());
    Params params;
    // Params are a later sibling of the name and may be missing: "securid-wait" works without
    // them, whereas "cert-auth" then fails for want of its "user" param.
    if (const Node* params_node = next_sibling_element(*name, "params")) {
        const std::string problem = read_params(*params_node, params);
        if (!problem.empty())
            return failure(problem, kScreenTitle);
    }
    return screen_outcome(screen_name, params, calling_auth_method);
}

AuthOutcome configuration_outcome(const Node& response)
{
    const Node* result = first_child_element(response, "result");
    if (!result)
        return failure("could not find result tag", kConfigurationTitle);
    // Everything except "error" is taken as a screen, whatever the text. The empty calling method
    // means an expired password met here is reported as PASSWORD_EXPIRED, never as WEAK_PASSWORD.
    if (text_of(*result) != "error")
        return handle_authentication_screen(response, std::string());
    const std::string error_message = kelm_reply::retrieve_error_message(*result);
    const Node* code = next_sibling_element(*result, "error-code");
    if (!code)
        return failure("could not find error-code tag", kConfigurationTitle);
    // Only ALREADY_AUTHENTICATED is turned into a step; the other codes end as a broker failure.
    if (text_of(*code) != "ALREADY_AUTHENTICATED")
        return failure(error_message, kConfigurationTitle);
    return step(AuthResult::AUTH_RESULT_ALREADY_AUTHENTICATED,
                kelm_reply::retrieve_user_message(*result, "An error occured. Please try again later."));
}

SubmitOutcome submit_outcome(const Node& response, const std::string& calling_auth_method)
{
    // Guards against a reply to some other request before its result is trusted to be about this
    // one.
    if (!xml_lookup::has_name(response, "submit-authentication"))
        return SubmitOutcome{failure("could not find submit_authentication_node tag", kSubmitTitle), false};
    const Node* result = first_child_element(response, "result");
    if (!result)
        return SubmitOutcome{failure("could not find result tag", kSubmitTitle), false};
    const std::string text = text_of(*result);
    if (text == "error")
        return SubmitOutcome{submit_error(*result), false};
    if (text == "partial") {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "%s: This is a PARTIAL response...",
                           kSubmitSignature);
        // partial is true even when the screen itself could not be read and the outcome is a
        // failure, so the caller forgets its calling method in that case too.
        return SubmitOutcome{handle_authentication_screen(response, calling_auth_method), true};
    }
    if (text == "ok")
        return SubmitOutcome{submit_complete(response), false};
    // The caller waits for exactly one report: an unknown result fails the step.
    return SubmitOutcome{failure("unexpected submit authentication result", kSubmitTitle), false};
}

} // namespace kelm_auth
