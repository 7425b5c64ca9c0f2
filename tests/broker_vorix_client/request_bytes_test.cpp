// The exact documents the client posts, for every request.
#include "tests/broker_vorix_client/ClientHarness.h"

#include <functional>

namespace {

// The documents are compared byte for byte, so the line ends and the closing line in kSuffix are
// part of what is being tested.
const std::string kPrefix21 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<vorix-client version=\"2.1\">\r\n";
// Differs from the 2.1 prefix only in the version attribute, which follows the client's current
// protocol version.
const std::string kPrefix20 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<vorix-client version=\"2.0\">\r\n";
const std::string kSuffix = "</vorix-client>\r\n";

// Builds the expected hello request from the harness's fixed identity. The product-version line
// stays at 2.1 even in a 2.0 request, because it is separate from the protocol version in the
// prefix. The two flags add one line each.
std::string hello_body(bool organization, bool oauth_cap)
{
    std::string body =
        "<hello>\r\n"
        "<client-info>\r\n"
        "<product-name>Halvane vorix client</product-name>\r\n"
        "<product-version>2.1</product-version>\r\n"
        "<platform>Unknown</platform>\r\n"
        "<locale>en_US</locale>\r\n"
        "<hostname>client-host</hostname>\r\n"
        "<serial-number>AA:BB:CC:DD:EE:01</serial-number>\r\n"
        "<device-name>client-host</device-name>\r\n"
        "<vorix-unique-id>AA:BB:CC:DD:EE:01</vorix-unique-id>\r\n";
    if (organization)
        body += "<organization-id>org.vorix-client.halvane.example</organization-id>\r\n";
    body += "</client-info>\r\n<caps>\r\n";
    // Comes first among the capabilities; the other two are sent whatever the option says.
    if (oauth_cap)
        body += "<cap>CAP_OAUTH_AUTHENTICATION</cap>\r\n";
    body +=
        "<cap>CAP_DISCLAIMER_AUTHENTICATION</cap>\r\n"
        "<cap>CAP_NO_AUTHENTICATION</cap>\r\n"
        "</caps>\r\n"
        "</hello>\r\n";
    return body;
}

// A protocol version and the OAuth option, with the complete document that the pair must produce.
struct HelloCase {
    const char* version;
    bool oauth;
    std::string expected;
};

// The OAuth capability follows the option alone. The organization line needs both: 2.1 with OAuth
// has it, while 2.0 with OAuth and 2.1 without OAuth leave it out.
TEST(RequestBytes, HelloCarriesOrganizationAndOauthCapabilityByVersionAndOption)
{
    const HelloCase cases[] = {
        {"2.1", true, kPrefix21 + hello_body(true, true) + kSuffix},
        {"2.0", true, kPrefix20 + hello_body(false, true) + kSuffix},
        {"2.1", false, kPrefix21 + hello_body(false, false) + kSuffix},
        {"2.0", false, kPrefix20 + hello_body(false, false) + kSuffix},
    };
    for (const auto& c : cases) {
        ClientHarness harness(c.version, c.oauth);
        harness.client->send_hello([](BrokerResult, HelloResult, AuthResult) {});
        // Ends the test if nothing was posted, since the checks below index the first post.
        ASSERT_EQ(harness.transport->posts.size(), 1u);
        EXPECT_EQ(harness.last_request(), c.expected) << c.version << " oauth " << c.oauth;
        EXPECT_EQ(harness.transport->posts[0].path, "/vorix-broker/xml");
        EXPECT_EQ(harness.transport->posts[0].timeout_seconds, 30);
        EXPECT_EQ(harness.transport->cookie_deletions, 1) << "a new sign-in starts without old cookies";
    }
}

// A request, the body it must produce between the common prefix and suffix, and the time it is
// given.
struct RequestCase {
    const char* name;
    std::function<void(VorixBrokerClient&)> send;
    std::string body;
    // Allocation is given 160 seconds; every other request in the table has 30.
    int timeout_seconds;
};

// The last argument of the password update, "different3", appears nowhere in the expected body:
// the document carries only the fourth, "new2". The allocation also sends the time zone and the
// addresses collected when the connection was made.
TEST(RequestBytes, EveryOtherRequest)
{
    const auto auth = [](BrokerResult, AuthResult) {};
    const RequestCase cases[] = {
        {"authentication method", [&](VorixBrokerClient& c) { c.get_authentication_configuration(auth); },
         "<get-authentication-method>\r\n</get-authentication-method>\r\n", 30},
        {"password", [&](VorixBrokerClient& c) { c.send_password_authentication("alice", "s3cret", "CORP", auth); },
         "<authenticate method=\"password\">\r\n<username>alice</username>\r\n<password>s3cret</password>\r\n"
         "<domain>CORP</domain>\r\n</authenticate>\r\n",
         30},
        {"oauth", [&](VorixBrokerClient& c) { c.send_oauth_authentication("code-123", auth); },
         "<authenticate method=\"oauth\">\r\n<oauth-code>code-123</oauth-code>\r\n</authenticate>\r\n", 30},
        {"disclaimer accepted", [&](VorixBrokerClient& c) { c.send_accept_disclaimer(true, auth); },
         "<authenticate method=\"disclaimer\">\r\n<accept>DISCLAIMER_ACCEPTED</accept>\r\n</authenticate>\r\n", 30},
        {"disclaimer rejected", [&](VorixBrokerClient& c) { c.send_accept_disclaimer(false, auth); },
         "<authenticate method=\"disclaimer\">\r\n<accept>DISCLAIMER_REJECTED</accept>\r\n</authenticate>\r\n", 30},
        {"update password",
         [&](VorixBrokerClient& c) { c.send_new_password("CORP", "alice", "old1", "new2", "different3", auth); },
         "<update-password>\r\n<username>alice</username>\r\n<old-password>old1</old-password>\r\n"
         "<new-password>new2</new-password>\r\n<domain>CORP</domain>\r\n</update-password>\r\n",
         30},
        {"resource list", [](VorixBrokerClient& c) { c.send_get_desktop_list_request([](BrokerResult, DesktopListResult) {}); },
         "<get-resource-list>\r\n<protocols>\r\n<protocol>VORIX</protocol>\r\n</protocols>\r\n<resource-types>\r\n"
         "<resource-type>DESKTOP</resource-type>\r\n</resource-types>\r\n</get-resource-list>\r\n",
         30},
        {"allocation",
         [](VorixBrokerClient& c) { c.send_connect_to_desktop("desk-7", [](BrokerResult, DesktopConnectionResult) {}); },
         "<allocate-resource>\r\n<resource-id>desk-7</resource-id>\r\n<protocol>VORIX</protocol>\r\n<client-info>\r\n"
         "<time-zone-windows>W. Europe Standard Time</time-zone-windows>\r\n<ip-address>10.0.0.5</ip-address>\r\n"
         "<mac-address>AA:BB:CC:DD:EE:01</mac-address>\r\n</client-info>\r\n</allocate-resource>\r\n",
         160},
        {"logout", [](VorixBrokerClient& c) { c.send_do_logout([](BrokerResult) {}); }, "<bye/>\r\n", 30},
    };
    for (const auto& c : cases) {
        // With a new client for every request, the single post counted below is certain to be the
        // one under test.
        ClientHarness harness;
        c.send(*harness.client);
        ASSERT_EQ(harness.transport->posts.size(), 1u) << c.name;
        EXPECT_EQ(harness.last_request(), kPrefix21 + c.body + kSuffix) << c.name;
        EXPECT_EQ(harness.transport->posts[0].path, "/vorix-broker/xml") << c.name;
        EXPECT_EQ(harness.transport->posts[0].timeout_seconds, c.timeout_seconds) << c.name;
    }
}

// Every value goes out escaped, whether the user typed it, the broker sent it
// (the desktop id) or the local machine supplied it.
TEST(RequestBytes, EveryValueIsEscaped)
{
    // Holds all five characters that XML reserves, with letters between them so that each
    // replacement can be seen separately.
    const std::string nasty = "a&b<c>d\"e'f";
    const std::string escaped = "a&amp;b&lt;c&gt;d&quot;e&apos;f";
    // The argument ends up as the time zone, which the last check of this test looks for in the
    // allocation.
    LocalIdentity identity = fixed_identity(nasty);
    identity.mac_address = [nasty](const std::string&) { return nasty; };
    // The connection is left open here because the host name and address have to be changed on the
    // transport first; the client collects them when the connect result is handled.
    ClientHarness harness("2.1", true, nasty, identity, false);
    harness.transport->hostname = nasty;
    harness.transport->ip_address = nasty;
    harness.transport->connect_result(IHttpsXmlClient::ConnectResult());
    harness.client->update();

    const auto auth = [](BrokerResult, AuthResult) {};
    // The order of these five calls matters: the allocation comes last and is found below as post
    // number 4, counting from 0.
    harness.client->send_hello([](BrokerResult, HelloResult, AuthResult) {});
    harness.client->send_password_authentication(nasty, nasty, nasty, auth);
    harness.client->send_oauth_authentication(nasty, auth);
    harness.client->send_new_password(nasty, nasty, nasty, nasty, nasty, auth);
    harness.client->send_connect_to_desktop(nasty, [](BrokerResult, DesktopConnectionResult) {});
    for (const auto& post : harness.transport->posts) {
        // Both checks are needed. The first shows that no value slipped through raw, and the
        // second that the request really contained one, so that the first is not met by an empty
        // document.
        EXPECT_EQ(post.xml.find(nasty), std::string::npos) << post.xml;
        EXPECT_NE(post.xml.find(escaped), std::string::npos) << post.xml;
        // Each is a well-formed document.
        std::string copy = post.xml;
        rapidxml::xml_document<char> document;
        // The parser works inside the buffer and changes it, so it gets a writable copy that
        // outlives the document object.
        EXPECT_NO_THROW(document.parse<0>(&copy[0])) << post.xml;
    }
    // A single escaped match would satisfy the loop, so the desktop id and the time zone are
    // checked by their own elements.
    EXPECT_NE(harness.transport->posts[4].xml.find("<resource-id>" + escaped + "</resource-id>"), std::string::npos);
    EXPECT_NE(harness.transport->posts[4].xml.find("<time-zone-windows>" + escaped + "</time-zone-windows>"),
              std::string::npos);
}

// The client starts at 2.1 and takes over 2.0 from an accepted reply. The hello that follows must
// change in both places: the version attribute says 2.0 and the organization line is gone, while
// the OAuth capability remains because the option is still on.
TEST(RequestBytes, LaterRequestsCarryTheVersionOfTheLastAcceptedReply)
{
    ClientHarness harness("2.1", true);
    harness.auth_exchange([&](AuthenticationHandler h) { harness.client->get_authentication_configuration(h); },
                          reply_doc("<get-authentication-method-resp><next-authentication><method>"
                                    "AUTHENTICATION_NOT_REQUIRED</method></next-authentication>"
                                    "</get-authentication-method-resp>",
                                    "2.0"));
    harness.client->send_hello([](BrokerResult, HelloResult, AuthResult) {});
    EXPECT_EQ(harness.last_request(), kPrefix20 + hello_body(false, true) + kSuffix);
}

} // namespace
