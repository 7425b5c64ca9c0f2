#pragma once

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "broker_client_utils/xml_lookup.h"

#include <string>
#include <vector>

// Reading of the authentication parts of connection-manager replies: the
// offered methods ("next-authentication") and the sign-in replies, the latter
// driven by one table per request.
namespace vorix_auth {

struct AuthOutcome {
    BrokerResult broker;
    AuthResult auth;
    bool oauth_chosen = false;  // the broker's method list selected OAuth
    std::string result_id;      // of a sign-in reply, when one was read
};

// The logon domains offered with an OAuth sign-in (shown only as a list).
extern const std::vector<std::string> kOauthTestDomains;

// Reads "next-authentication" below `response`. The first method in document
// order that this client handles decides; when none does, the outcome is an
// error rather than no answer at all.
AuthOutcome process_authentication_method(const xml_lookup::Node& response, bool oauth_enabled);
AuthOutcome extract_domain_list(const xml_lookup::Node& next_authentication);

struct RefusalRule {
    const char* result_id;
    int32_t auth_type;
};

// How one sign-in request's reply is read.
struct AuthReplyTable {
    const char* title;
    const char* complete_id;    // signed in
    const char* incomplete_id;  // signed in so far; the reply names the next method
    std::vector<RefusalRule> refusals;
};

const AuthReplyTable& password_reply_table();
const AuthReplyTable& oauth_reply_table();
const AuthReplyTable& disclaimer_reply_table();
const AuthReplyTable& update_password_reply_table();

AuthOutcome read_auth_reply(const xml_lookup::Node& response, const AuthReplyTable& table, bool oauth_enabled);

} // namespace vorix_auth
