// Authentication method selection and the sign-in replies.
#include "tests/broker_vorix_client/ClientHarness.h"

#include <functional>

namespace {

// Wraps the fragment as it stands, without escaping it, so a case that needs a special character
// has to write the entity itself, as the disclaimer case does with "Be &amp; nice". An empty
// argument still produces the element; the case that wants the element absent passes an empty
// string to the table instead of calling this.
std::string next_auth(const std::string& inside)
{
    return "<next-authentication>" + inside + "</next-authentication>";
}

// Flattens a sign-in result into one line so that a single comparison covers the type, both texts
// and the strings. A BrokerResult goes through the harness's function of the same name, which the
// tests here spell ::describe to reach the global scope.
std::string describe(const AuthResult& auth)
{
    std::string text = "type " + std::to_string(auth.type);
    // Empty texts are left out, so an expected value of just "type 1" also asserts that there is
    // no message, no disclaimer and no string.
    if (!auth.message.empty())
        text += " message " + auth.message;
    if (!auth.disclaimer.empty())
        text += " disclaimer " + auth.disclaimer;
    // The brackets keep an empty string visible: a list holding "A" and "" reads "[A] []", while
    // an empty list adds nothing.
    for (const auto& s : auth.strings)
        text += " [" + s + "]";
    return text;
}

// One reply to the authentication method request and the three things it must lead to: the broker
// result, the sign-in result and whether the client now counts OAuth as selected.
struct MethodCase {
    const char* name;
    // Goes directly inside the response element. It is a whole next-authentication element, or
    // empty to test a reply that lacks one.
    std::string next_authentication;
    bool oauth_enabled;
    // In the form ::describe gives: "ok", or "error", a code, the message and, after a bar, the
    // title of the step that failed.
    std::string expected_broker;
    std::string expected_auth;
    bool oauth_chosen;
};

// Methods are tried in document order and the first one the client can handle decides. With OAuth
// listed before password, the enabled client ends at type 13 and the disabled one moves on to
// password, type 2. Unknown methods are passed over, but a disclaimer without its text ends the
// search with an error even though a usable method follows.
TEST(AuthenticationMethod, SelectionTable)
{
    // Covers three rules at once: a normal domain is listed, an element with another name is
    // ignored, and an empty domain is kept as an empty string. That is why the password cases
    // expect "[A] []".
    const std::string domains = "<domains><domain>A</domain><other>x</other><domain></domain></domains>";
    // Ends the errors raised while a method is being chosen. Failures in the domain list carry
    // "processing domain list" instead, so the two password cases without usable domains spell out
    // their own title.
    const std::string method_error = " | processing authentication method";
    const MethodCase cases[] = {
        {"password with domains", next_auth("<method>AUTHENTICATE_VIA_PASSWORD</method>" + domains), false, "ok",
         "type 2 [A] []", false},
        {"unhandled method skipped", next_auth("<method>AUTHENTICATE_VIA_SMARTCARD</method><method>AUTHENTICATE_VIA_PASSWORD</method>" + domains),
         false, "ok", "type 2 [A] []", false},
        {"oauth first, enabled",
         next_auth("<method>AUTHENTICATE_VIA_OAUTH</method><method>AUTHENTICATE_VIA_PASSWORD</method>" + domains), true,
         "ok", "type 13 [OAUTH-TEST-1] [OAUTH-TEST-2] [OAUTH-TEST-3]", true},
        {"oauth first, disabled",
         next_auth("<method>AUTHENTICATE_VIA_OAUTH</method><method>AUTHENTICATE_VIA_PASSWORD</method>" + domains), false,
         "ok", "type 2 [A] []", false},
        {"disclaimer", next_auth("<method>AUTHENTICATE_VIA_DISCLAIMER</method><disclaimer>Be &amp; nice</disclaimer>"),
         false, "ok", "type 10 disclaimer Be & nice", false},
        {"disclaimer without text stops even before a usable method",
         next_auth("<method>AUTHENTICATE_VIA_DISCLAIMER</method><method>AUTHENTICATION_NOT_REQUIRED</method>"), false,
         "error 5 could not find disclaimer tag" + method_error, "type 0", false},
        {"not required", next_auth("<method>AUTHENTICATION_NOT_REQUIRED</method>"), false, "ok", "type 1", false},
        {"direct methods win over the wrapper",
         next_auth("<authentication-methods><method>AUTHENTICATE_VIA_PASSWORD</method></authentication-methods>"
                   "<method>AUTHENTICATION_NOT_REQUIRED</method>" + domains),
         false, "ok", "type 1", false},
        {"wrapper read when no direct method",
         next_auth("<authentication-methods><method>AUTHENTICATION_NOT_REQUIRED</method></authentication-methods>"),
         false, "ok", "type 1", false},
        {"methods compared exactly", next_auth("<method>authenticate_via_password</method><method> AUTHENTICATION_NOT_REQUIRED</method>"),
         false, "error 5 the broker offers no authentication method this client supports" + method_error, "type 0",
         false},
        {"only oauth while disabled is answered, not left waiting", next_auth("<method>AUTHENTICATE_VIA_OAUTH</method>"),
         false, "error 5 the broker offers no authentication method this client supports" + method_error, "type 0",
         false},
        {"no next-authentication", "", false, "error 5 could not find next-authentication tags at root" + method_error,
         "type 0", false},
        {"no method, no wrapper", next_auth(domains), false,
         "error 5 could not find method tags at root, no authentication-methods tags to search" + method_error, "type 0",
         false},
        {"empty wrapper", next_auth("<authentication-methods/>"), false,
         "error 5 could not find method tags in authentication-methods tag" + method_error, "type 0", false},
        {"password without domains", next_auth("<method>AUTHENTICATE_VIA_PASSWORD</method>"), false,
         "error 5 could not find domains tag | processing domain list", "type 0", false},
        {"password with empty domains", next_auth("<method>AUTHENTICATE_VIA_PASSWORD</method><domains/>"), false,
         "error 5 could not find at least one domain tag | processing domain list", "type 0", false},
    };
    // The case name is streamed into each check because the loop shares the same source lines
    // between cases; without it a failure would not say which reply caused it.
    for (const auto& c : cases) {
        // A new client for each case keeps the OAuth selection of one reply from being seen by the
        // next.
        ClientHarness harness("2.1", c.oauth_enabled);
        // Makes the call, hands the client the reply and returns what the handler received, so the
        // checks below see the result just as a caller of the client would.
        auto [broker, auth] = harness.auth_exchange(
            [&](AuthenticationHandler h) { harness.client->get_authentication_configuration(h); },
            reply_doc("<get-authentication-method-resp>" + c.next_authentication + "</get-authentication-method-resp>"));
        EXPECT_EQ(::describe(broker), c.expected_broker) << c.name;
        EXPECT_EQ(describe(auth), c.expected_auth) << c.name;
        // Checked for the error cases too: a reply that yields no method must leave OAuth
        // unselected.
        EXPECT_EQ(harness.client->oauth_selected(), c.oauth_chosen) << c.name;
    }
}

// A complete broker description, with the elements in the order the client looks for them. The
// locale is fr_FR so that a value read from the reply can be told from en_US, which the tests
// expect when the description cannot be read.
const std::string kBrokerInfo =
    "<brokers-info><broker-info><product-name>CM</product-name><product-version>2.1</product-version>"
    "<platform>Linux</platform><locale>fr_FR</locale><ip-address>10.1.1.1</ip-address><hostname>cm</hostname>"
    "</broker-info></brokers-info>";

// A hello reply is read in two stages, first the broker description and then the authentication
// method. A failure in the first stage leaves the locale at en_US and the type at none. A failure
// in the second comes after the locale was read, so the last case expects an error together with
// fr_FR.
TEST(Hello, BrokerInformationTable)
{
    const std::string method = next_auth("<method>AUTHENTICATION_NOT_REQUIRED</method>");
    const struct {
        const char* name;
        std::string response;
        std::string expected_broker;
        // An empty locale element counts as present and gives an empty string; en_US is expected
        // only where the description itself is rejected.
        std::string expected_locale;
        // Stays at none for every error, including those where the reply does hold a valid
        // authentication method after the faulty description.
        int expected_type;
    } cases[] = {
        {"complete", kBrokerInfo + method, "ok", "fr_FR", AuthResult::AUTH_RESULT_AUTHENTICATED},
        {"empty values",
         "<brokers-info><broker-info><product-name/><product-version/><platform/><locale/><ip-address/><hostname/>"
         "</broker-info></brokers-info>" + method,
         "ok", "", AuthResult::AUTH_RESULT_AUTHENTICATED},
        {"platform only before product-name",
         "<brokers-info><broker-info><locale>x</locale><platform>p</platform><product-name>n</product-name>"
         "<product-version>v</product-version><ip-address>i</ip-address><hostname>h</hostname></broker-info>"
         "</brokers-info>" + method,
         "error 5 could not find platform tag | parsing hello response", "en_US", AuthResult::AUTH_RESULT_NONE},
        {"no brokers-info", method, "error 5 could not find brokers-info tag | parsing hello response", "en_US",
         AuthResult::AUTH_RESULT_NONE},
        {"no broker-info", "<brokers-info/>" + method, "error 5 could not find broker-info tag | parsing hello response",
         "en_US", AuthResult::AUTH_RESULT_NONE},
        {"no hostname",
         "<brokers-info><broker-info><product-name>n</product-name><product-version>v</product-version>"
         "<platform>p</platform><locale>l</locale><ip-address>i</ip-address></broker-info></brokers-info>" + method,
         "error 5 could not find hostname tag | parsing hello response", "en_US", AuthResult::AUTH_RESULT_NONE},
        {"no next-authentication", kBrokerInfo,
         "error 5 could not find next-authentication tags at root | processing authentication method", "fr_FR",
         AuthResult::AUTH_RESULT_NONE},
    };
    for (const auto& c : cases) {
        ClientHarness harness;
        // The hello handler takes three results, so the general exchange is used with their types
        // spelled out in the handler's order.
        auto [broker, hello, auth] = harness.exchange<BrokerResult, HelloResult, AuthResult>(
            [&](SendHelloResponseHandler h) { harness.client->send_hello(h); },
            reply_doc("<hello-resp>" + c.response + "</hello-resp>"));
        // The error text names the first element that was not found. In the case with platform
        // ahead of product-name the element is in the document, yet it is reported missing, so the
        // order of the elements matters to the client.
        EXPECT_EQ(::describe(broker), c.expected_broker) << c.name;
        EXPECT_EQ(hello.locale, c.expected_locale) << c.name;
        EXPECT_EQ(auth.type, c.expected_type) << c.name;
    }
}

// The values run from 0 to 3 and serve as indexes into the expected results of the table test, so
// the order here must stay the same as the order of that table's columns.
enum Request { kPassword, kOauth, kDisclaimer, kUpdatePassword };

// Issues the chosen request with throwaway arguments. The reply tests depend only on which request
// is waiting, since that decides which result ids are accepted and which title an error carries.
void send(VorixBrokerClient& client, Request request, AuthenticationHandler handler)
{
    switch (request) {
    case kPassword: client.send_password_authentication("u", "p", "d", handler); break;
    case kOauth: client.send_oauth_authentication("c", handler); break;
    case kDisclaimer: client.send_accept_disclaimer(true, handler); break;
    case kUpdatePassword: client.send_new_password("d", "u", "o", "n", "n", handler); break;
    }
}

// The title the client puts on an error while reading the reply to this request. It differs for
// all four, so a matching title also proves that the reply was read by the right request's rules.
const char* title_of(Request request)
{
    switch (request) {
    case kPassword: return "parsing password authentication response";
    case kOauth: return "parsing OAUTH authentication response";
    case kDisclaimer: return "parsing disclaimer authentication response";
    case kUpdatePassword: return "parsing update password response";
    }
    // Not reached for the four enumerators; it gives the function a value to return on the path
    // after the switch.
    return "";
}

// Builds the result element with a result-str by default. Passing an empty second argument leaves
// result-str out, and passing several elements allows repeated ones to be tested.
std::string result(const std::string& id, const std::string& more = "<result-str>Told</result-str>")
{
    return "<result><result-id>" + id + "</result-id>" + more + "</result>";
}

// Each request against each result id: the AuthResult type it yields, or -99
// for "not recognised by this request".
TEST(SignInReplies, RequestByResultIdTable)
{
    // Lies outside the result types used in the table. It cannot be 0, because 0 is the type a
    // handler really receives when the id is not recognised.
    const int no = -99;
    // An id is valid only for the requests that list it. AUTH_DONE_PREVIOUSLY gives 14 for the
    // three authenticate requests but is unknown to the password update, which reaches 14 through
    // PSWD_UPDATE_FAILED_ALREADY_AUTHENTICATED. The lower-case last row shows that ids are
    // compared with case.
    const struct {
        const char* id;
        // The columns follow the Request enumerators, password first and update last.
        int password, oauth, disclaimer, update;
    } rows[] = {
        {"AUTH_FAILED_UNKNOWN_USERNAME_OR_PASSWORD", 4, no, no, no},
        {"AUTH_FAILED_EXPIRED_PASSWORD", 3, no, no, no},
        {"AUTH_FAILED_ACCESS_DENIED", 5, no, no, no},
        {"AUTH_DONE_PREVIOUSLY", 14, 14, 14, no},
        {"AUTH_FAILED_USER_HAS_NO_RESOURCE", 15, 15, 15, no},
        {"AUTH_FAILED_UNEXPECTED_METHOD", 16, 16, 16, no},
        {"AUTH_FAILED_DISCLAIMER_REJECTED", no, no, 17, no},
        {"AUTH_FAILED_OAUTH_CODE_INVALID", no, 22, no, no},
        {"AUTH_FAILED_OAUTH_TOKEN_INVALID", no, 23, no, no},
        {"AUTH_FAILED_OAUTH_TOKEN_SCOPE", no, 24, no, no},
        {"AUTH_SUCCESSFUL_AND_COMPLETE", 1, 1, 1, no},
        {"PSWD_UPDATE_FAILED_UNKNOWN_USERNAME_OR_PASSWORD", no, no, no, 4},
        {"PSWD_UPDATE_FAILED_WEAK_PASSWORD", no, no, no, 18},
        {"PSWD_UPDATE_FAILED_MAX_RETRIES_EXCEEDED", no, no, no, 19},
        {"PSWD_UPDATE_FAILED_ALREADY_AUTHENTICATED", no, no, no, 14},
        {"PSWD_UPDATE_FAILED_NOT_SUPPORTED", no, no, no, 20},
        {"PSWD_UPDATE_FAILED_DC_ERROR", no, no, no, 21},
        {"PSWD_UPDATE_SUCCESSFUL_AUTH_COMPLETE", no, no, no, 1},
        {"auth_failed_access_denied", no, no, no, no},
    };
    for (const auto& row : rows) {
        // Turns the named columns into an array that a Request can index; for kDisclaimer, value
        // 2, the lookup gives row.disclaimer.
        const int expected[] = {row.password, row.oauth, row.disclaimer, row.update};
        for (Request request : {kPassword, kOauth, kDisclaimer, kUpdatePassword}) {
            ClientHarness harness;
            // Every request gets the same authenticate-resp element, the password update included,
            // so only the result id and the request differ between combinations.
            auto [broker, auth] = harness.auth_exchange(
                [&](AuthenticationHandler h) { send(*harness.client, request, h); },
                reply_doc("<authenticate-resp>" + result(row.id) + "</authenticate-resp>"));
            const int want = expected[request];
            const std::string where = std::string(row.id) + " answering " + title_of(request);
            // An unknown id is an error of the exchange itself, with type 0, whereas a known
            // refusal is a successful exchange whose type and message tell the caller why the
            // sign-in failed.
            if (want == no) {
                EXPECT_EQ(::describe(broker), std::string("error 5 broker's result id cannot be recognized by the "
                                                          "client | ") + title_of(request))
                    << where;
                EXPECT_EQ(auth.type, 0) << where;
            } else {
                EXPECT_EQ(::describe(broker), "ok") << where;
                EXPECT_EQ(auth.type, want) << where;
                // The reply always contains "Told", but a completed sign-in, type 1, must not pass
                // it on. The other recognised types hand it to the caller as the message.
                EXPECT_EQ(auth.message, want == 1 ? "" : "Told") << where;
            }
        }
    }
}

// Settles when result-str is required. Complete and incomplete successes do without it, and a
// refusal does not. An unknown id without it is reported as a missing result-str, not as an
// unrecognised id, so the text is looked for before the id is rejected.
TEST(SignInReplies, ResultStrAndResultElements)
{
    // The two incomplete ids continue with the same method selection as the first request: a
    // disclaimer in next-authentication gives type 10, and a missing next-authentication gives the
    // method selection error instead of the request's own title.
    const struct {
        const char* name;
        Request request;
        std::string response;
        std::string expected;
    } cases[] = {
        {"success needs no result-str", kPassword, result("AUTH_SUCCESSFUL_AND_COMPLETE", ""), "ok type 1"},
        {"update success needs no result-str", kUpdatePassword, result("PSWD_UPDATE_SUCCESSFUL_AUTH_COMPLETE", ""),
         "ok type 1"},
        {"refusal without result-str", kPassword, result("AUTH_FAILED_ACCESS_DENIED", ""),
         "error 5 could not find result-str tag | parsing password authentication response type 0"},
        {"unknown id without result-str", kUpdatePassword, result("AUTH_SUCCESSFUL_AND_COMPLETE", ""),
         "error 5 could not find result-str tag | parsing update password response type 0"},
        {"last result-str wins", kPassword,
         result("AUTH_FAILED_ACCESS_DENIED", "<result-str>first</result-str><x/><result-str>last</result-str>"),
         "ok type 5 last"},
        {"no result", kOauth, "<other/>", "error 5 could not find result tag | parsing OAUTH authentication response type 0"},
        {"no result-id", kDisclaimer, "<result><result-str>x</result-str></result>",
         "error 5 could not find result-id tag | parsing disclaimer authentication response type 0"},
        {"incomplete reads the next method", kPassword,
         result("AUTH_SUCCESSFUL_AND_INCOMPLETE", "") +
             next_auth("<method>AUTHENTICATE_VIA_DISCLAIMER</method><disclaimer>Read me</disclaimer>"),
         "ok type 10"},
        {"update incomplete reads the next method", kUpdatePassword,
         result("PSWD_UPDATE_SUCCESSFUL_AUTH_INCOMPLETE", "") +
             next_auth("<method>AUTHENTICATE_VIA_DISCLAIMER</method><disclaimer>Read me</disclaimer>"),
         "ok type 10"},
        {"incomplete without next method", kPassword, result("AUTH_SUCCESSFUL_AND_INCOMPLETE", ""),
         "error 5 could not find next-authentication tags at root | processing authentication method type 0"},
    };
    for (const auto& c : cases) {
        ClientHarness harness;
        auto [broker, auth] = harness.auth_exchange(
            [&](AuthenticationHandler h) { send(*harness.client, c.request, h); },
            reply_doc("<authenticate-resp>" + c.response + "</authenticate-resp>"));
        // Only the type and message are joined here, not the disclaimer, so the cases that move on
        // to a disclaimer end at "type 10" although the reply carries its text.
        std::string got = ::describe(broker) + " type " + std::to_string(auth.type);
        if (!auth.message.empty())
            got += " " + auth.message;
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// These calls must still answer their handler, otherwise a caller would wait for a reply to a
// request that was never posted.
TEST(SignInReplies, OperationsThisProtocolLacksAnswerAtOnceWithFixedTitles)
{
    // One client serves all the cases, so the check at the end that nothing was posted covers
    // every call made in this test.
    ClientHarness harness;
    const struct {
        std::function<void(AuthenticationHandler)> call;
        // Compared as exact text, including spacing and parameter types, so changing the signature
        // of one of these methods means changing its title here as well.
        const char* title;
    } cases[] = {
        {[&](AuthenticationHandler h) { harness.client->send_securid_authentication("u", "p", h); },
         "virtual void VorixBrokerClient::send_securid_authentication(const std::string &, const std::string &, "
         "AuthenticationHandler)"},
        {[&](AuthenticationHandler h) { harness.client->send_securid_token_code("t", h); },
         "virtual void VorixBrokerClient::send_securid_token_code(const std::string &, AuthenticationHandler)"},
        {[&](AuthenticationHandler h) { harness.client->send_securid_pinchange("1", "2", h); },
         "virtual void VorixBrokerClient::send_securid_pinchange(const std::string &, const std::string &, "
         "AuthenticationHandler)"},
        {[&](AuthenticationHandler h) { harness.client->send_securid_wait(h); },
         "virtual void VorixBrokerClient::send_securid_wait(AuthenticationHandler)"},
        {[&](AuthenticationHandler h) { harness.client->send_certificate_confirmation(true, "a", "b", h); },
         "virtual void VorixBrokerClient::send_certificate_confirmation(bool, const std::string &, const std::string "
         "&, AuthenticationHandler)"},
    };
    for (const auto& c : cases) {
        // Counts instead of using a flag, so a second answer fails the test too. No update runs
        // between the call and the check, which proves the handler is called before the method
        // returns.
        int calls = 0;
        c.call([&](BrokerResult broker, AuthResult auth) {
            ++calls;
            EXPECT_EQ(::describe(broker), std::string("error 5 error - unimplemented auth method | ") + c.title);
            EXPECT_EQ(auth.type, 0);
        });
        EXPECT_EQ(calls, 1) << c.title;
    }
    // A desktop reset behaves differently from the calls above: it neither posts anything nor
    // calls its handler.
    bool reset_called = false;
    harness.client->send_reset_desktop("d1", [&](BrokerResult) { reset_called = true; });
    // Gives a queued answer its chance to arrive; without this the next check could pass just
    // because delivery was still pending.
    harness.client->update();
    EXPECT_FALSE(reset_called);
    EXPECT_TRUE(harness.transport->posts.empty()) << "none of them sends anything";
}

} // namespace
