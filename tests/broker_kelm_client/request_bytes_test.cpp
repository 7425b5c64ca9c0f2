// Every request the client sends, byte for byte as the broker receives it.
#include "tests/broker_kelm_client/KelmHarness.h"

namespace {

// Compares the XML of each request with the full expected text, line ends included. The helpers
// build that text as a list of lines, which crlf() joins, and a table pairs each client call with
// its text and with the authentication method remembered afterwards. Separate tests cover what a
// single call on a new client cannot show: the locale taken over from the connect, the second
// request that follows the tunnel reply, and the call that is answered without a request.
const std::string kDecl = "<?xml version=\"1.0\"?>";

// Gives the lines of one parameter, each value on a line of its own. The value is inserted as it
// is, so callers pass it already escaped; the expected text thus does not depend on the client's
// own escaping.
std::vector<std::string> request_param(const std::string& name, const std::string& value)
{
    return {"<param>", "<name>" + name + "</name>", "<values>", "<value>" + value + "</value>", "</values>",
            "</param>"};
}

// Covers the submits with the regular layout. The version is a parameter because it differs by
// screen: 4.5 for windows-password and securid-passcode, 4.0 for the others built here. The pin
// change, the securid wait and the certificate rows lay out their lines differently and are
// written out in full.
std::vector<std::string> submit(const std::string& version, const std::string& screen,
                                 std::vector<std::vector<std::string>> params)
{
    std::vector<std::string> lines{kDecl, "<broker version=\"" + version + "\">", "<do-submit-authentication>",
                                   "<screen>", "<name>" + screen + "</name>", "<params>"};
    // Parameters keep the order given by the caller, which is part of the bytes compared.
    for (const auto& p : params)
        lines.insert(lines.end(), p.begin(), p.end());
    lines.insert(lines.end(), {"</params>", "</screen>", "</do-submit-authentication>", "</broker>"});
    return lines;
}

struct RequestCase {
    const char* name;
    // Receives the row's own client, so the table can be built before any client exists.
    std::function<void(KelmBrokerClient&)> send;
    std::string expected;
    std::string calling_auth_method; // what the client remembers afterwards
};

// Does nothing, as the table test never supplies a reply; it looks only at what was posted.
void ignore_auth(BrokerResult, AuthResult) {}

// Each row is a call, its exact bytes and the method name left in the client. That name is the
// submitted screen, and stays empty for requests that submit none, such as get-configuration,
// reset or logout.
std::vector<RequestCase> request_cases()
{
    const std::string envelope_40 = "<broker version=\"4.0\">";
    // Several rows pin down how arguments map to the body. The password call takes user, password,
    // domain, but the body has username, domain, password. The new-password call takes a domain
    // and a user that the body leaves out, and the certificate call takes two strings that do not
    // appear either. Across the rows the five characters quote, apostrophe, ampersand, less-than
    // and greater-than are each seen escaped.
    return {
        {"get-configuration", [](KelmBrokerClient& c) { c.get_authentication_configuration(ignore_auth); },
         crlf({kDecl, envelope_40, "<get-configuration/>", "</broker>"}), ""},
        {"password, escaped values, version 4.5",
         [](KelmBrokerClient& c) { c.send_password_authentication("al\"ice", "p<w&d'>", "CO&RP", ignore_auth); },
         crlf(submit("4.5", "windows-password",
                     {request_param("username", "al&quot;ice"), request_param("domain", "CO&amp;RP"),
                      request_param("password", "p&lt;w&amp;d&apos;&gt;")})),
         "windows-password"},
        {"securid passcode, version 4.5",
         [](KelmBrokerClient& c) { c.send_securid_authentication("bob", "12<34", ignore_auth); },
         crlf(submit("4.5", "securid-passcode", {request_param("username", "bob"), request_param("passcode", "12&lt;34")})),
         "securid-passcode"},
        {"next token code", [](KelmBrokerClient& c) { c.send_securid_token_code("777&", ignore_auth); },
         crlf(submit("4.0", "securid-nexttokencode", {request_param("tokencode", "777&amp;")})), "securid-nexttokencode"},
        {"pin change, version 1.0, first pin's values open on its value line",
         [](KelmBrokerClient& c) { c.send_securid_pinchange("11<", "22>", ignore_auth); },
         crlf({kDecl, "<broker version=\"1.0\">", "<do-submit-authentication>", "<screen>",
               "<name>securid-pinchange</name>", "<params>", "<param>", "<name>pin1</name>",
               "<values><value>11&lt;</value>", "</values>", "</param>", "<param>", "<name>pin2</name>", "<values>",
               "<value>22&gt;</value>", "</values>", "</param>", "</params>", "</screen>",
               "</do-submit-authentication>", "</broker>"}),
         "securid-pinchange"},
        {"securid wait, comment and empty params", [](KelmBrokerClient& c) { c.send_securid_wait(ignore_auth); },
         crlf({kDecl, envelope_40, "<do-submit-authentication>", "<screen>", "<name>securid-wait</name>",
               "<!-- empty params avoid a NullPointerException - API 2.0 and earlier -->", "<params></params>",
               "</screen>", "</do-submit-authentication>", "</broker>"}),
         "securid-wait"},
        {"disclaimer accepted", [](KelmBrokerClient& c) { c.send_accept_disclaimer(true, ignore_auth); },
         crlf(submit("4.0", "disclaimer", {request_param("accept", "true")})), "disclaimer"},
        {"disclaimer declined", [](KelmBrokerClient& c) { c.send_accept_disclaimer(false, ignore_auth); },
         crlf(submit("4.0", "disclaimer", {request_param("accept", "false")})), "disclaimer"},
        {"new password: only the three passwords go out",
         [](KelmBrokerClient& c) { c.send_new_password("DOM", "user", "old&", "new<1", "new<2", ignore_auth); },
         crlf(submit("4.0", "windows-password-expired",
                     {request_param("oldPassword", "old&amp;"), request_param("newPassword1", "new&lt;1"),
                      request_param("newPassword2", "new&lt;2")})),
         "windows-password-expired"},
        {"certificate confirmed: the caller's flag",
         [](KelmBrokerClient& c) { c.send_certificate_confirmation(true, "a", "b", ignore_auth); },
         crlf({kDecl, envelope_40, "<do-submit-authentication>", "<screen>", "<name>cert-auth</name>", "<params>",
               "<param>", "<name>accept</name>", "<values><value>true</value></values>", "</param>", "</params>",
               "</screen>", "</do-submit-authentication>", "</broker>"}),
         "cert-auth"},
        {"certificate refused",
         [](KelmBrokerClient& c) { c.send_certificate_confirmation(false, "", "", ignore_auth); },
         crlf({kDecl, envelope_40, "<do-submit-authentication>", "<screen>", "<name>cert-auth</name>", "<params>",
               "<param>", "<name>accept</name>", "<values><value>false</value></values>", "</param>", "</params>",
               "</screen>", "</do-submit-authentication>", "</broker>"}),
         "cert-auth"},
        {"desktop list starts with the tunnel request",
         [](KelmBrokerClient& c) { c.send_get_desktop_list_request([](BrokerResult, DesktopListResult) {}); },
         crlf({kDecl, envelope_40, "<get-tunnel-connection>", "<bypass-tunnel>true</bypass-tunnel>",
               "</get-tunnel-connection>", "</broker>"}),
         ""},
        {"desktop connection, id escaped",
         [](KelmBrokerClient& c) {
             // Each character is escaped once: pool&<1> becomes pool&amp;&lt;1&gt;, and the
             // ampersand that starts an inserted &lt; is not escaped again.
             c.send_connect_to_desktop("pool&<1>", [](BrokerResult, DesktopConnectionResult) {});
         },
         crlf({kDecl, envelope_40, "<get-desktop-connection>", "<desktop-id>pool&amp;&lt;1&gt;</desktop-id>",
               "<protocol><name>VORIX</name></protocol>", "<environment-information>",
               "<info name=\"IP_Address\">127.0.0.1</info>", "<info name=\"MAC_Address\">00-00-00-00-00-00</info>",
               "<info name=\"Machine_Name\">NONE</info>", "<info name=\"Machine_Domain\">local</info>",
               "<info name=\"LoggedOn_Domainname\">local</info>", "<info name=\"LoggedOn_Username\">unknown</info>",
               "<info name=\"Type\">Halvane_Vorix</info>", "<info name=\"TZID\">Europe/Berlin</info>",
               "</environment-information>", "</get-desktop-connection>", "</broker>"}),
         ""},
        {"reset, id escaped",
         [](KelmBrokerClient& c) { c.send_reset_desktop("a&b<c", [](BrokerResult) {}); },
         crlf({kDecl, envelope_40, "<reset-desktop>", "<desktop-id>a&amp;b&lt;c</desktop-id>", "</reset-desktop>",
               "</broker>"}),
         ""},
        {"logout", [](KelmBrokerClient& c) { c.send_do_logout([](BrokerResult) {}); },
         crlf({kDecl, envelope_40, "<do-logout/>", "</broker>"}), ""},
    };
}

TEST(KelmRequestBytes, EveryRequestIsPostedToTheBrokerPathWithItsExactBytes)
{
    for (const auto& c : request_cases()) {
        SCOPED_TRACE(c.name);
        // A new harness per row keeps the post count at one and lets the remembered method start
        // out empty; with a shared client, a logout row would still show the method of an earlier
        // submit.
        KelmHarness h;
        c.send(*h.client);
        // Has to be an ASSERT, since the lines below index posts[0].
        ASSERT_EQ(h.transport->posts.size(), 1u);
        EXPECT_EQ(h.transport->posts[0].path, "/broker/xml");
        // Path and timeout are the same for each request in the table.
        EXPECT_EQ(h.transport->posts[0].timeout_seconds, 30);
        EXPECT_EQ(h.transport->posts[0].xml, c.expected);
        EXPECT_EQ(h.client->get_calling_auth_method(), c.calling_auth_method);
    }
}

TEST(KelmRequestBytes, SetLocaleCarriesTheConnectLocaleEscaped)
{
    KelmHarness h;
    // Only stores the locale as far as posts go: the count of one below is the hello alone. The
    // locale holds markup characters to show that it is escaped on its way into the request.
    h.client->connect_to_broker("https://127.0.0.1:1", "p", "v", "Linux", "de_DE<&>", Security::MODE_STRICT, "x",
                                false, [](BrokerResult, CertResult) {});
    h.client->send_hello([](BrokerResult, HelloResult, AuthResult) {});
    ASSERT_EQ(h.transport->posts.size(), 1u);
    EXPECT_EQ(h.last_request(), crlf({kDecl, "<broker version=\"4.0\">", "<set-locale>",
                                      "<locale>de_DE&lt;&amp;&gt;</locale>", "</set-locale>", "</broker>"}));
}

TEST(KelmRequestBytes, TheTunnelReplyLeadsToGetDesktops)
{
    KelmHarness h;
    h.client->send_get_desktop_list_request([](BrokerResult, DesktopListResult) {});
    // A bare ok is enough for the client to go on.
    h.transport->reply(reply_doc("<tunnel-connection><result>ok</result></tunnel-connection>"));
    // Reading the tunnel reply posts the second request from within this update(); the caller
    // makes no further call.
    h.client->update();
    // Two posts for one call of the client: the tunnel request and then the desktop list itself.
    ASSERT_EQ(h.transport->posts.size(), 2u);
    EXPECT_EQ(h.transport->posts[1].xml,
              crlf({kDecl, "<broker version=\"4.0\">", "<get-desktops>", "<supported-protocols>", "<protocol>",
                    "<name>VORIX</name>", "</protocol>", "</supported-protocols>", "</get-desktops>", "</broker>"}));
}

TEST(KelmRequestBytes, OauthIsAnsweredAtOnceAndNothingIsSent)
{
    KelmHarness h;
    int calls = 0;
    h.client->send_oauth_authentication("code", [&](BrokerResult result, AuthResult auth) {
        ++calls;
        // The title is the full signature of the method, so a change to its name, its parameter
        // types or its class changes this text.
        EXPECT_EQ(describe(result), "error 5 error - unimplemented auth method | virtual void "
                                    "KelmBrokerClient::send_oauth_authentication(const std::string &, "
                                    "AuthenticationHandler)");
        EXPECT_EQ(auth.type, AuthResult::AUTH_RESULT_NONE);
    });
    // No update() was called, so the handler must have run inside send_oauth_authentication
    // itself.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(h.transport->posts.empty());
}

} // namespace
