/*
 * Turns a parsed broker reply into one AuthOutcome: a sign-in state with its data, or an error
 * titled with the step that failed. Sign-in replies enter through read_auth_reply, which finds the
 * state by table and, when sign-in is incomplete, goes on to the method list in the same reply. A
 * hello or a method query starts directly at that list. No state is kept between calls; the
 * outcome's flag tells the caller that OAuth was picked.
 */
#include "broker_vorix_client/VorixAuthentication.h"

#include <optional>

namespace vorix_auth {

using xml_lookup::Node;

// These fixed names go out with an OAuth outcome; a domains element in the reply is not read on
// that path.
const std::vector<std::string> kOauthTestDomains{"OAUTH-TEST-1", "OAUTH-TEST-2", "OAUTH-TEST-3"};

namespace {

const char* const kMethodTitle = "processing authentication method";
const char* const kDomainTitle = "processing domain list";

// For a reply that could not be used: the auth part stays at NONE and the reason travels in the
// BrokerResult.
AuthOutcome failure(const char* message, const char* title)
{
    return AuthOutcome{BrokerResult(message, title, false), AuthResult(AuthResult::AUTH_RESULT_NONE), false, ""};
}

// Refusals by the broker also go through here: the exchange itself worked, so the BrokerResult is
// the default one and the auth type carries the refusal.
AuthOutcome success(AuthResult auth)
{
    return AuthOutcome{BrokerResult(), std::move(auth), false, ""};
}

// Methods may stand directly under next-authentication or one level down in
// authentication-methods. The direct form wins, and the wrapper is then not looked at. A null
// return means error has been filled; otherwise error is left untouched.
const Node* first_method(const Node& next_authentication, AuthOutcome& error)
{
    if (const Node* method = xml_lookup::first_child_element(next_authentication, "method"))
        return method;
    const Node* wrapper = xml_lookup::first_child_element(next_authentication, "authentication-methods");
    if (!wrapper) {
        error = failure("could not find method tags at root, no authentication-methods tags to search", kMethodTitle);
        return nullptr;
    }
    const Node* method = xml_lookup::first_child_element(*wrapper, "method");
    if (!method)
        error = failure("could not find method tags in authentication-methods tag", kMethodTitle);
    return method;
}

// The outcome for one method text, or nothing when this client does not handle it.
std::optional<AuthOutcome> outcome_for_method(const std::string& method, const Node& next_authentication,
                                              bool oauth_enabled)
{
    // The domains stand beside the methods, not inside them, which is why the parent node is
    // passed in. A missing domain list gives a failure outcome, and that ends the search as well:
    // no later method is tried.
    if (method == "AUTHENTICATE_VIA_PASSWORD")
        return extract_domain_list(next_authentication);
    // With OAuth switched off this method falls through to nullopt, so a list of OAuth followed by
    // password ends up with the password method.
    if (method == "AUTHENTICATE_VIA_OAUTH" && oauth_enabled) {
        AuthResult auth(AuthResult::AUTH_RESULT_OAUTH);
        auth.strings = kOauthTestDomains;
        AuthOutcome outcome = success(auth);
        outcome.oauth_chosen = true;
        return outcome;
    }
    if (method == "AUTHENTICATE_VIA_DISCLAIMER") {
        const Node* disclaimer = xml_lookup::first_child_element(next_authentication, "disclaimer");
        if (!disclaimer)
            return failure("could not find disclaimer tag", kMethodTitle);
        AuthResult auth(AuthResult::AUTH_RESULT_DISCLAIMER);
        auth.disclaimer = xml_lookup::text_of(*disclaimer);
        return success(auth);
    }
    if (method == "AUTHENTICATION_NOT_REQUIRED")
        return success(AuthResult(AuthResult::AUTH_RESULT_AUTHENTICATED));
    // An empty result means "try the next method", unlike a failure outcome, which is final.
    return std::nullopt;
}

} // namespace

AuthOutcome process_authentication_method(const Node& response, bool oauth_enabled)
{
    const Node* next_authentication = xml_lookup::first_child_element(response, "next-authentication");
    if (!next_authentication)
        return failure("could not find next-authentication tags at root", kMethodTitle);
    // Keeps its default state unless first_method finds no method at all. The check after the loop
    // uses this to tell a reply without methods from one whose methods are all unsupported.
    AuthOutcome error;
    // Later methods are looked up as siblings of the first, so the loop stays on whichever level
    // first_method found.
    for (const Node* method = first_method(*next_authentication, error); method;
         method = xml_lookup::next_sibling_element(*method, "method")) {
        if (auto outcome = outcome_for_method(xml_lookup::text_of(*method), *next_authentication, oauth_enabled))
            return *outcome;
    }
    if (error.broker.is_error)
        return error;
    // The caller waits for exactly one report; an offer it cannot take is one.
    return failure("the broker offers no authentication method this client supports", kMethodTitle);
}

AuthOutcome extract_domain_list(const Node& next_authentication)
{
    const Node* domains = xml_lookup::first_child_element(next_authentication, "domains");
    if (!domains)
        return failure("could not find domains tag", kDomainTitle);
    const Node* domain = xml_lookup::first_child_element(*domains, "domain");
    if (!domain)
        return failure("could not find at least one domain tag", kDomainTitle);
    AuthResult auth(AuthResult::AUTH_RESULT_WINDOWS_PASSWORD);
    // At least one domain exists here, so strings is never empty on success. The reply's order and
    // any repeated names are kept.
    for (; domain; domain = xml_lookup::next_sibling_element(*domain, "domain"))
        auth.strings.push_back(xml_lookup::text_of(*domain));
    return success(auth);
}

// The static table is built on first use and keeps its address, so a request can hold a pointer to
// it until the reply arrives.
const AuthReplyTable& password_reply_table()
{
    static const AuthReplyTable table{
        "parsing password authentication response",
        "AUTH_SUCCESSFUL_AND_COMPLETE",
        "AUTH_SUCCESSFUL_AND_INCOMPLETE",
        {
            {"AUTH_FAILED_UNKNOWN_USERNAME_OR_PASSWORD", AuthResult::AUTH_RESULT_INVALID_CREDENTIALS},
            {"AUTH_FAILED_EXPIRED_PASSWORD", AuthResult::AUTH_RESULT_PASSWORD_EXPIRED},
            {"AUTH_FAILED_ACCESS_DENIED", AuthResult::AUTH_RESULT_ACCESS_DENIED},
            {"AUTH_DONE_PREVIOUSLY", AuthResult::AUTH_RESULT_ALREADY_AUTHENTICATED},
            {"AUTH_FAILED_USER_HAS_NO_RESOURCE", AuthResult::AUTH_RESULT_NO_RESOURCE},
            {"AUTH_FAILED_UNEXPECTED_METHOD", AuthResult::AUTH_RESULT_UNEXPECTED_METHOD},
        },
    };
    return table;
}

// Ids outside this list are errors, not refusals: AUTH_FAILED_EXPIRED_PASSWORD is known to the
// password table but would be unrecognized here.
const AuthReplyTable& oauth_reply_table()
{
    static const AuthReplyTable table{
        "parsing OAUTH authentication response",
        "AUTH_SUCCESSFUL_AND_COMPLETE",
        "AUTH_SUCCESSFUL_AND_INCOMPLETE",
        {
            {"AUTH_DONE_PREVIOUSLY", AuthResult::AUTH_RESULT_ALREADY_AUTHENTICATED},
            {"AUTH_FAILED_USER_HAS_NO_RESOURCE", AuthResult::AUTH_RESULT_NO_RESOURCE},
            {"AUTH_FAILED_UNEXPECTED_METHOD", AuthResult::AUTH_RESULT_UNEXPECTED_METHOD},
            {"AUTH_FAILED_OAUTH_CODE_INVALID", AuthResult::AUTH_RESULT_OAUTH_CODE_INVALID},
            {"AUTH_FAILED_OAUTH_TOKEN_INVALID", AuthResult::AUTH_RESULT_OAUTH_TOKEN_INVALID},
            {"AUTH_FAILED_OAUTH_TOKEN_SCOPE", AuthResult::AUTH_RESULT_OAUTH_TOKEN_SCOPE},
        },
    };
    return table;
}

// The client also compares this table's address to recognize a disclaimer reply, so it must stay
// an object of its own.
const AuthReplyTable& disclaimer_reply_table()
{
    static const AuthReplyTable table{
        "parsing disclaimer authentication response",
        "AUTH_SUCCESSFUL_AND_COMPLETE",
        "AUTH_SUCCESSFUL_AND_INCOMPLETE",
        {
            {"AUTH_DONE_PREVIOUSLY", AuthResult::AUTH_RESULT_ALREADY_AUTHENTICATED},
            {"AUTH_FAILED_USER_HAS_NO_RESOURCE", AuthResult::AUTH_RESULT_NO_RESOURCE},
            {"AUTH_FAILED_UNEXPECTED_METHOD", AuthResult::AUTH_RESULT_UNEXPECTED_METHOD},
            {"AUTH_FAILED_DISCLAIMER_REJECTED", AuthResult::AUTH_RESULT_DISCLAIMER_REJECTED},
        },
    };
    return table;
}

// Password updates have their own ids even for success: AUTH_SUCCESSFUL_AND_COMPLETE would not be
// recognized in such a reply.
const AuthReplyTable& update_password_reply_table()
{
    static const AuthReplyTable table{
        "parsing update password response",
        "PSWD_UPDATE_SUCCESSFUL_AUTH_COMPLETE",
        "PSWD_UPDATE_SUCCESSFUL_AUTH_INCOMPLETE",
        {
            {"PSWD_UPDATE_FAILED_UNKNOWN_USERNAME_OR_PASSWORD", AuthResult::AUTH_RESULT_INVALID_CREDENTIALS},
            {"PSWD_UPDATE_FAILED_WEAK_PASSWORD", AuthResult::AUTH_RESULT_WEAK_PASSWORD},
            {"PSWD_UPDATE_FAILED_MAX_RETRIES_EXCEEDED", AuthResult::AUTH_RESULT_MAX_RETRIES},
            {"PSWD_UPDATE_FAILED_ALREADY_AUTHENTICATED", AuthResult::AUTH_RESULT_ALREADY_AUTHENTICATED},
            {"PSWD_UPDATE_FAILED_NOT_SUPPORTED", AuthResult::AUTH_RESULT_NOT_SUPPORTED},
            {"PSWD_UPDATE_FAILED_DC_ERROR", AuthResult::AUTH_RESULT_DC_ERROR},
        },
    };
    return table;
}

// The id is tested as complete, then incomplete, then against the refusals, and anything else is
// an error. When result, result-id or a needed result-str is absent, the early return leaves the
// outcome's result_id empty.
AuthOutcome read_auth_reply(const Node& response, const AuthReplyTable& table, bool oauth_enabled)
{
    const Node* result = xml_lookup::first_child_element(response, "result");
    if (!result)
        return failure("could not find result tag", table.title);
    const Node* result_id_node = xml_lookup::first_child_element(*result, "result-id");
    if (!result_id_node)
        return failure("could not find result-id tag", table.title);
    const std::string result_id = xml_lookup::text_of(*result_id_node);

    AuthOutcome outcome;
    if (result_id == table.complete_id) {
        outcome = success(AuthResult(AuthResult::AUTH_RESULT_AUTHENTICATED));
    } else if (result_id == table.incomplete_id) {
        // The next method stands beside result, not inside it, so the whole response is handed on.
        // An accepted password followed by a disclaimer thus yields the disclaimer outcome in one
        // step.
        outcome = process_authentication_method(response, oauth_enabled);
    } else {
        // Needed for refusals and unknown ids alike: without it even an id listed in the table
        // ends as an error. If there are several, the last one is used.
        const Node* result_str = xml_lookup::last_child_element(*result, "result-str");
        if (!result_str)
            return failure("could not find result-str tag", table.title);
        // Stands unless a rule below replaces it. The loop does not stop at a match, so with a
        // duplicate id the last rule would win.
        outcome = failure("broker's result id cannot be recognized by the client", table.title);
        for (const RefusalRule& rule : table.refusals)
            if (result_id == rule.result_id)
                outcome = success(AuthResult(rule.auth_type, xml_lookup::text_of(*result_str)));
    }
    // Set last, because each branch above replaces the whole outcome and would wipe an id stored
    // earlier.
    outcome.result_id = result_id;
    return outcome;
}

} // namespace vorix_auth
