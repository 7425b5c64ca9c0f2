// The sign-in replies: the screens the broker names, the configuration reply
// and the submit reply, as the step codes the sign-in phase acts on.
#include "tests/broker_kelm_client/KelmHarness.h"

namespace {

// Builds a screen with its name first and the parameters after it. The order matters: the client
// does not see parameters that stand before the name, as one of the rows below checks.
std::string screen(const std::string& name, const std::string& params = "")
{
    return "<authentication><screen><name>" + name + "</name>" + params + "</screen></authentication>";
}

// One parameter with a name and a list of values. The same shape serves for single values such as
// an error text and for real lists such as the domains.
std::string param(const std::string& name, const std::vector<std::string>& values)
{
    std::string text = "<param><name>" + name + "</name><values>";
    for (const auto& value : values)
        text += "<value>" + value + "</value>";
    return text + "</values></param>";
}

std::string params(const std::vector<std::string>& list)
{
    std::string text = "<params>";
    for (const auto& p : list)
        text += p;
    return text + "</params>";
}

// A successful configuration reply. What follows the result element is left to the caller, so a
// row can leave out or break any part of the authentication element.
std::string configuration(const std::string& inner)
{
    return reply_doc("<configuration><result>ok</result>" + inner + "</configuration>");
}

std::string join(const std::vector<std::string>& list)
{
    std::string text;
    // The comma goes in only when there is text before it, so A and B give "A,B" and an empty list
    // gives an empty text.
    for (const auto& item : list)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

// The whole outcome in one line: result, step, message, disclaimer, list,
// then the required user and the flag when they are set.
std::string outcome(const BrokerResult& result, const AuthResult& auth)
{
    // Empty fields keep their separators, so the position tells what a text is. In "ok / 2 /  /  /
    // A,B / user u" the step is 2, message and disclaimer are empty, the list holds two domains
    // and the user is required. Only the last two parts vanish when they are not set.
    return describe(result) + " / " + std::to_string(auth.type) + " / " + auth.message + " / " + auth.disclaimer +
           " / " + join(auth.strings) +
           (auth.required_user_name.empty() ? "" : " / user " + auth.required_user_name) +
           (auth.stop_card_monitoring ? " / stop-card" : "");
}

struct ReplyCase {
    const char* name;
    std::string reply;
    // The text that outcome() must give for the reply, compared as a whole, so a field that is set
    // by mistake fails the row too.
    std::string expected;
};

// The outcome when the screen itself cannot be read: severity 5, the given message, a fixed title,
// and an AuthResult with step 0 and nothing filled in.
std::string screen_failure(const std::string& message)
{
    return "error 5 " + message + " | parsing authentication request / 0 /  /  / ";
}

TEST(KelmScreens, ConfigurationNamesTheFirstScreen)
{
    // An error parameter changes the step for the same screen: windows-password is 2 without one
    // and 4 with one, and securid-passcode goes from 6 to -1. Only the first value of the error is
    // shown. A reply that breaks off halfway yields nothing from the part already read: domain A
    // is missing from the outcome when the next parameter has no value. Failures around the result
    // element carry the title "parsing get configurations reply", failures inside the screen
    // "parsing authentication request". ALREADY_AUTHENTICATED is not a failure but step 14.
    const std::vector<ReplyCase> cases = {
        {"password with domains and a required user",
         configuration(screen("windows-password",
                              params({param("domain", {"A", "B"}), param("username", {"u"})}))),
         "ok / 2 /  /  / A,B / user u"},
        {"password without parameters", configuration(screen("windows-password")), "ok / 2 /  /  / "},
        {"password refused: error text, domains still listed",
         configuration(screen("windows-password",
                              params({param("domain", {"A"}), param("error", {"Wrong password", "ignored"})}))),
         "ok / 4 / Wrong password /  / A"},
        {"password refused for a required user",
         configuration(screen("windows-password",
                              params({param("error", {"Wrong password"}), param("username", {"CORP\\u"})}))),
         "ok / 4 / Wrong password /  /  / user CORP\\u"},
        {"expired password first time", configuration(screen("windows-password-expired")),
         "ok / 3 / Your password must be changed before logging on. /  / "},
        {"disclaimer: lone CRs become CR LF",
         configuration(screen("disclaimer", params({param("text", {"one\rtwo\r\nthree\r"})}))),
         "ok / 10 /  / one\r\ntwo\r\nthree\r\n / "},
        {"disclaimer without text", configuration(screen("disclaimer")),
         "ok / 10 /  / No disclaimer text available. / "},
        {"certificate with user", configuration(screen("cert-auth", params({param("user", {"CN=me"})}))),
         "ok / 12 /  /  / "},
        {"certificate without user", configuration(screen("cert-auth")),
         screen_failure("could not find cert username params tag")},
        {"securid passcode", configuration(screen("securid-passcode")), "ok / 6 /  /  / "},
        {"securid passcode with error: step -1 with the broker's reason",
         configuration(screen("securid-passcode", params({param("error", {"Access denied"})}))),
         "ok / -1 / Access denied /  / "},
        {"next token code", configuration(screen("securid-nexttokencode")), "ok / 7 /  /  / "},
        {"new pin with message",
         configuration(screen("securid-pinchange", params({param("message", {"Pick 4 to 8 digits"})}))),
         "ok / 8 / Pick 4 to 8 digits /  / "},
        {"new pin without message", configuration(screen("securid-pinchange")), "ok / 8 /  /  / "},
        {"wait for next token", configuration(screen("securid-wait")), "ok / 9 /  /  / "},
        {"screen names are case-sensitive: an unknown screen is reported",
         configuration(screen("Windows-Password")), screen_failure("unknown authentication screen")},
        {"params before the name are not seen",
         configuration("<authentication><screen>" + params({param("domain", {"A"})}) +
                       "<name>windows-password</name></screen></authentication>"),
         "ok / 2 /  /  / "},
        {"a repeated parameter keeps its last values",
         configuration(screen("windows-password",
                              params({param("domain", {"A", "B"}), param("domain", {"C"})}))),
         "ok / 2 /  /  / C"},
        {"other children of params are skipped",
         configuration(screen("windows-password", "<params><x/>" + param("domain", {"A"}) + "</params>")),
         "ok / 2 /  /  / A"},
        {"a result other than error is read as a screen",
         reply_doc("<configuration><result>whatever</result>" + screen("securid-wait") + "</configuration>"),
         "ok / 9 /  /  / "},
        {"no authentication element", configuration(""), screen_failure("could not find authentication tag")},
        {"no screen element", configuration("<authentication/>"), screen_failure("could not find screen tag")},
        {"no name element", configuration("<authentication><screen/></authentication>"),
         screen_failure("could not find name tag")},
        {"a param without name",
         configuration(screen("windows-password", "<params><param><values><value>x</value></values></param></params>")),
         screen_failure("could not find name tag")},
        {"a param without values",
         configuration(screen("windows-password", "<params><param><name>domain</name></param></params>")),
         screen_failure("could not find values tag")},
        {"values without a value, after a complete param",
         configuration(screen("windows-password", "<params>" + param("domain", {"A"}) +
                                                      "<param><name>username</name><values/></param></params>")),
         screen_failure("could not find value tag")},
        {"no result element", reply_doc("<configuration>" + screen("securid-wait") + "</configuration>"),
         "error 5 could not find result tag | parsing get configurations reply / 0 /  /  / "},
        {"error without code", reply_doc("<configuration><result>error</result></configuration>"),
         "error 5 could not find error-code tag | parsing get configurations reply / 0 /  /  / "},
        {"error with another code",
         reply_doc("<configuration><result>error</result><error-code>BROKER_DOWN</error-code>"
                   "<error-message>down</error-message><user-message>Later</user-message></configuration>"),
         "error 5 Error-Code: BROKER_DOWN. Message: down.  | parsing get configurations reply / 0 /  /  / "},
        {"already authenticated with a user message",
         reply_doc("<configuration><result>error</result><error-code>ALREADY_AUTHENTICATED</error-code>"
                   "<user-message>Welcome back</user-message></configuration>"),
         "ok / 14 / Welcome back /  / "},
        {"already authenticated with an empty user message",
         reply_doc("<configuration><result>error</result><error-code>ALREADY_AUTHENTICATED</error-code>"
                   "<user-message></user-message></configuration>"),
         "ok / 14 /  /  / "},
        {"already authenticated without a user message",
         reply_doc("<configuration><result>error</result><error-code>ALREADY_AUTHENTICATED</error-code>"
                   "</configuration>"),
         "ok / 14 / An error occured. Please try again later. /  / "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new client, because the step and the calling method can depend on what
        // the same client sent before.
        KelmHarness h;
        // The configuration request is sent first and the row's reply answers it. The pair that
        // comes back is what the handler received.
        auto [result, auth] = h.auth([&](AuthenticationHandler handler) {
            h.client->get_authentication_configuration(handler);
        }, c.reply);
        EXPECT_EQ(outcome(result, auth), c.expected);
    }
}

// A submit reply around the given content. Unlike configuration() it adds no result element, since
// the result is what most of these rows vary.
std::string submit_reply(const std::string& inner)
{
    return reply_doc("<submit-authentication>" + inner + "</submit-authentication>");
}

using Sender = std::function<void(KelmBrokerClient&, AuthenticationHandler)>;

struct SubmitCase {
    const char* name;
    // Sends the request that the reply answers. It is part of the row because the same reply can
    // lead to different steps after different requests.
    Sender send;
    std::string reply;
    std::string expected;
    // What get_calling_auth_method() must return once the reply has been handled. An empty text
    // means that the reply has cleared it.
    std::string calling_method_after;
};

// The credentials are arbitrary, as the reply is fixed by the row. What counts is that this
// request sets the calling method to windows-password.
void send_password(KelmBrokerClient& c, AuthenticationHandler h)
{
    c.send_password_authentication("u", "p", "d", h);
}

// The first arguments come in another order than in send_password: d and u here, u, p and d there.
void send_new_password(KelmBrokerClient& c, AuthenticationHandler h)
{
    c.send_new_password("d", "u", "old", "new", "new", h);
}

TEST(KelmScreens, SubmitRepliesBecomeStepsAndTheCallingMethodFollowsThem)
{
    // The screen that came after a password submit, sent once more after a new password and now
    // with a reason. Of the two error values only "Too short" may reach the outcome.
    const std::string expired_again =
        submit_reply("<result>partial</result>" + screen("windows-password-expired",
                                                         params({param("error", {"Too short", "x"})})));
    // A partial result clears the calling method, while ok, error and unreadable replies leave it
    // at windows-password. The expired screen is step 3 with a fixed text after a password submit,
    // but step 18 with the broker's own text, or none, after a new password. AUTHENTICATION_FAILED
    // is reported as step 5 with an ok result; a code such as LOCKED becomes a broker error. A
    // missing user message is replaced by a default text, an empty one stays empty. The card flag
    // is compared without regard to case, so "FaLsE" sets stop-card, while an empty element does
    // not.
    const std::vector<SubmitCase> cases = {
        {"expired password after a password submit", send_password,
         submit_reply("<result>partial</result>" + screen("windows-password-expired")),
         "ok / 3 / Your password must be changed before logging on. /  / ", ""},
        {"expired password again after a new password", send_new_password, expired_again,
         "ok / 18 / Too short /  / ", ""},
        {"expired password again without an error text", send_new_password,
         submit_reply("<result>partial</result>" + screen("windows-password-expired")), "ok / 18 /  /  / ", ""},
        {"next token after a passcode",
         [](KelmBrokerClient& c, AuthenticationHandler h) { c.send_securid_authentication("u", "1", h); },
         submit_reply("<result>partial</result>" + screen("securid-nexttokencode")), "ok / 7 /  /  / ", ""},
        {"complete", send_password, submit_reply("<result>ok</result>"), "ok / 1 /  /  / ", "windows-password"},
        {"complete, card removal not watched", send_password,
         submit_reply("<result>ok</result><logout-on-cert-removal-enabled>FaLsE</logout-on-cert-removal-enabled>"),
         "ok / 1 /  /  /  / stop-card", "windows-password"},
        {"complete, card removal watched", send_password,
         submit_reply("<result>ok</result><logout-on-cert-removal-enabled>true</logout-on-cert-removal-enabled>"),
         "ok / 1 /  /  / ", "windows-password"},
        {"complete, empty card flag", send_password,
         submit_reply("<result>ok</result><logout-on-cert-removal-enabled/>"), "ok / 1 /  /  / ",
         "windows-password"},
        {"authentication failed with a user message", send_password,
         submit_reply("<result>error</result><error-code>AUTHENTICATION_FAILED</error-code>"
                      "<user-message>Denied</user-message>"),
         "ok / 5 / Denied /  / ", "windows-password"},
        {"authentication failed with an empty user message", send_password,
         submit_reply("<result>error</result><error-code>AUTHENTICATION_FAILED</error-code><user-message/>"),
         "ok / 5 /  /  / ", "windows-password"},
        {"authentication failed without a user message", send_password,
         submit_reply("<result>error</result><error-code>AUTHENTICATION_FAILED</error-code>"),
         "ok / 5 / An error occured while authenticating. /  / ", "windows-password"},
        {"already authenticated without a user message", send_password,
         submit_reply("<result>error</result><error-code>ALREADY_AUTHENTICATED</error-code>"),
         "ok / 14 / An error occured while authenticating. /  / ", "windows-password"},
        {"already authenticated with an empty user message", send_password,
         submit_reply("<result>error</result><error-code>ALREADY_AUTHENTICATED</error-code><user-message/>"),
         "ok / 14 /  /  / ", "windows-password"},
        {"already authenticated with a user message", send_password,
         submit_reply("<result>error</result><error-code>ALREADY_AUTHENTICATED</error-code>"
                      "<user-message>Signed in</user-message>"),
         "ok / 14 / Signed in /  / ", "windows-password"},
        {"another error code", send_password,
         submit_reply("<result>error</result><error-code>LOCKED</error-code><error-message>locked out</error-message>"),
         "error 5 Error-Code: LOCKED. Message: locked out.  | parsing submit authentication reply / 0 /  /  / ",
         "windows-password"},
        {"error without code", send_password, submit_reply("<result>error</result>"),
         "error 5 could not find error-code tag | parsing submit authentication reply / 0 /  /  / ",
         "windows-password"},
        {"no result", send_password, submit_reply(""),
         "error 5 could not find result tag | parsing submit authentication reply / 0 /  /  / ", "windows-password"},
        {"\"OK\" is not \"ok\": an unknown result is reported", send_password, submit_reply("<result>OK</result>"),
         "error 5 unexpected submit authentication result | parsing submit authentication reply / 0 /  /  / ",
         "windows-password"},
        {"another response element", send_password, reply_doc("<configuration><result>ok</result></configuration>"),
         "error 5 could not find submit_authentication_node tag | parsing submit authentication reply / 0 /  /  / ",
         "windows-password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each row, so that the request sent here is the only one that can shape
        // the step.
        KelmHarness h;
        auto [result, auth] = h.auth([&](AuthenticationHandler handler) { c.send(*h.client, handler); }, c.reply);
        EXPECT_EQ(outcome(result, auth), c.expected);
        // Read after the handler has run, so it shows the state that the reply left behind.
        EXPECT_EQ(h.client->get_calling_auth_method(), c.calling_method_after);
    }
}

TEST(KelmScreens, ExpiredPasswordIsStepThreeThenEighteenAcrossOneConversation)
{
    // One client serves all three exchanges here, unlike in the tables, so the step has to follow
    // from what the client itself remembers of the conversation.
    KelmHarness h;
    auto first = h.auth([&](AuthenticationHandler handler) { send_password(*h.client, handler); },
                        submit_reply("<result>partial</result>" + screen("windows-password-expired")));
    // The second part of the pair is the AuthResult. A first expired screen after a plain password
    // submit asks for a new password.
    EXPECT_EQ(std::get<1>(first).type, AuthResult::AUTH_RESULT_PASSWORD_EXPIRED);
    auto second = h.auth([&](AuthenticationHandler handler) { send_new_password(*h.client, handler); },
                         submit_reply("<result>partial</result>" +
                                      screen("windows-password-expired", params({param("error", {"Weak"})}))));
    // The same screen in answer to the new password means that the broker turned it down, so the
    // step changes from 3 to 18 and the message is the broker's "Weak" instead of the fixed text.
    EXPECT_EQ(outcome(std::get<0>(second), std::get<1>(second)), "ok / 18 / Weak /  / ");
    auto third = h.auth([&](AuthenticationHandler handler) { send_new_password(*h.client, handler); },
                        submit_reply("<result>ok</result>"));
    // An accepted new password ends the conversation like any other complete sign-in.
    EXPECT_EQ(std::get<1>(third).type, AuthResult::AUTH_RESULT_AUTHENTICATED);
}

TEST(KelmScreens, ARequestSentFromTheHandlerOfAPartialReplyKeepsItsScreenName)
{
    KelmHarness h;
    // The handler sends the next request while the partial reply is still being handled. That
    // reply clears the calling method and the new request sets it, so the clearing has to come
    // first.
    h.client->send_securid_authentication("u", "1", [&](BrokerResult, AuthResult) {
        h.client->send_securid_token_code("2", [](BrokerResult, AuthResult) {});
    });
    // Answers the first request only. The token code sent from the handler gets no reply, so the
    // state checked below is the one its sending left.
    h.transport->reply(submit_reply("<result>partial</result>" + screen("securid-nexttokencode")));
    h.client->update();
    // Two posts show that the handler ran and that its request went out during the same update.
    EXPECT_EQ(h.transport->posts.size(), 2u);
    // If the method were cleared after the handler returned, it would be empty here, as it is for
    // the next-token row in the table above, whose handler sends nothing.
    EXPECT_EQ(h.client->get_calling_auth_method(), "securid-nexttokencode");
}

} // namespace
