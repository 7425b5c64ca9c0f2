// Resource list and resource allocation replies.
#include "tests/broker_vorix_client/ClientHarness.h"

#include "broker_client_utils/broker_log.h"
#include "tests/fixtures/transport/BrokerLogCapture.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Type and state come in as whole elements, so a caller leaves one out by passing an empty string;
// extra lands after the protocols. The <x/> between the two protocols makes lists built from this
// also check that an unknown element there is passed over. The id goes in unescaped, so it must
// hold no XML markup.
std::string resource(const std::string& id, const std::string& extra = "",
                     const std::string& type = "<resource-type>DESKTOP</resource-type>",
                     const std::string& state = "<resource-state>READY</resource-state>")
{
    return "<resource><resource-name>Name " + id + "</resource-name><resource-id>" + id + "</resource-id>" + type +
           state + "<protocols><protocol>VORIX</protocol><x/><protocol>OTHER</protocol></protocols>" + extra +
           "</resource>";
}

// With an empty resources string the reply claims success but lists nothing, which the failure
// table below expects to be reported as an error.
std::string list_reply(const std::string& resources, const std::string& id = "LIST_SUCCESSFUL")
{
    return reply_doc("<get-resource-list-resp><result><result-id>" + id + "</result-id><result-str/></result>" +
                     resources + "</get-resource-list-resp>");
}

// Returns the two arguments of the list handler: the outcome of the exchange with the broker, and
// the list itself. A refusal by the broker shows up in the second with the first still fine; a
// reply that cannot be read shows up in the first.
std::tuple<BrokerResult, DesktopListResult> list(ClientHarness& harness, const std::string& reply)
{
    return harness.exchange<BrokerResult, DesktopListResult>(
        [&](DesktopsListHandler h) { harness.client->send_get_desktop_list_request(h); }, reply);
}

// Keeps the order of the desktops, so comparing the result with a literal vector checks the
// sorting as well as the contents.
std::vector<std::string> ids(const std::vector<DesktopInfo>& desktops)
{
    std::vector<std::string> out;
    for (const auto& d : desktops)
        out.push_back(d.id);
    return out;
}

TEST(ResourceList, SortedByIdLaterDuplicateWins)
{
    ClientHarness harness;
    // Sent as b2, a1, b10 and again a1. The second a1 is written out by hand because resource()
    // would give it the same name and protocols as the first, and then nothing would show which of
    // the two won.
    auto [broker, result] = list(harness, list_reply(resource("b2") + resource("a1") + resource("b10") +
                                                     "<resource><resource-name>Second a1</resource-name><resource-id>a1"
                                                     "</resource-id><resource-type>T</resource-type><resource-state>S"
                                                     "</resource-state><protocols><protocol>P</protocol></protocols>"
                                                     "</resource>"));
    EXPECT_FALSE(broker.is_error);
    EXPECT_EQ(result.value, DesktopListResult::DESKTOP_LIST_RECEIVED);
    // The ids are ordered as text, not as numbers: b10 comes before b2 because '1' is less than
    // '2' at the second character.
    EXPECT_EQ(ids(result.desktops), (std::vector<std::string>{"a1", "b10", "b2"}));
    EXPECT_EQ(result.desktops[0].name, "Second a1");
    // The protocols of the first a1 were VORIX and OTHER. Finding P alone shows that the later
    // entry replaces the earlier one and is not merged into it.
    EXPECT_EQ(result.desktops[0].protocols, std::vector<std::string>{"P"});
    EXPECT_EQ(result.desktops[1].protocols, (std::vector<std::string>{"VORIX", "OTHER"}));
    // The client keeps its own list besides the one handed to the handler; both must have the same
    // order and the same duplicate removed.
    std::vector<DesktopInfo> kept;
    harness.client->get_desktop_list(kept);
    EXPECT_EQ(ids(kept), (std::vector<std::string>{"a1", "b10", "b2"}));
}

TEST(ResourceList, FieldsTable)
{
    const struct {
        const char* name;
        std::string extra;
        std::string type;
        // When the session-type attribute is missing, VDI is expected; an attribute that is
        // present is taken as it stands, as in the RDSH row.
        std::string session_type;
        // The two vectors run in parallel, so icon_sizes[i] belongs to icons[i]. An icon without a
        // size is left out of both: of i16, nosize and i32, the sizes 16 and 32 remain with i16
        // and i32, and no gap shifts the pairs.
        std::vector<std::string> icon_sizes, icons;
        // True when one of the supported operations is CMD_OS_RESET, wherever it stands among
        // them. The comparison minds the case, so cmd_os_reset leaves it false, as does a resource
        // without any operations.
        bool reset_allowed;
    } cases[] = {
        {"defaults", "", "<resource-type>DESKTOP</resource-type>", "VDI", {}, {}, false},
        {"session type given", "", "<resource-type session-type=\"RDSH\">APP</resource-type>", "RDSH", {}, {}, false},
        {"icons with and without size",
         "<icons><icon size=\"16\">i16</icon><icon>nosize</icon><x/><icon size=\"32\">i32</icon></icons>",
         "<resource-type>DESKTOP</resource-type>", "VDI", {"16", "32"}, {"i16", "i32"}, false},
        {"reset among other operations",
         "<supported-operations><supported-operation>CMD_OTHER</supported-operation>"
         "<supported-operation>CMD_OS_RESET</supported-operation></supported-operations>",
         "<resource-type>DESKTOP</resource-type>", "VDI", {}, {}, true},
        {"reset compared exactly",
         "<supported-operations><supported-operation>cmd_os_reset</supported-operation></supported-operations>",
         "<resource-type>DESKTOP</resource-type>", "VDI", {}, {}, false},
    };
    for (const auto& c : cases) {
        ClientHarness harness;
        auto [broker, result] = list(harness, list_reply(resource("d1", c.extra, c.type)));
        // Has to be an ASSERT, since the next line takes the first element and an empty list would
        // make that undefined behaviour. The broker's outcome is printed along with it, because a
        // parse error is the likeliest reason for an empty list.
        ASSERT_EQ(result.desktops.size(), 1u) << c.name << " " << describe(broker);
        const DesktopInfo& d = result.desktops[0];
        EXPECT_EQ(d.session_type, c.session_type) << c.name;
        EXPECT_EQ(d.icon_sizes, c.icon_sizes) << c.name;
        EXPECT_EQ(d.icons, c.icons) << c.name;
        EXPECT_EQ(d.reset_allowed, c.reset_allowed) << c.name;
        EXPECT_EQ(d.state, "READY") << c.name;
        EXPECT_EQ(d.name, "Name d1") << c.name;
    }
}

// A long list as a broker sends it, laid out over lines: every desktop comes
// with every field of its own, in id order, the later of two with one id
// winning, and the client keeps what it handed on.
TEST(ResourceList, EveryDesktopOfALongListComesWithItsOwnFields)
{
    // Must stay at 10000 or below: the ids are padded to four digits, and with a fifth digit their
    // order as text would no longer match the numeric order in which expected is laid out.
    const int count = 2000;
    // The padding makes text order equal number order: d0002 sorts before d0010, while d2 would
    // sort after d10.
    const auto id_of = [](int i) {
        char id[16];
        std::snprintf(id, sizeof id, "d%04d", i);
        return std::string(id);
    };
    // Each seventh name ends in a two-byte UTF-8 character, to check that text beyond ASCII passes
    // through the parser unchanged.
    const auto name_of = [](int i) {
        std::string name = "Pool " + std::to_string(i);
        if (i % 7 == 0)
            name += " caf\xc3\xa9";
        return name;
    };
    // Indexed by desktop number, which is also the place of the desktop in the sorted result, so
    // both can be compared index by index further down.
    std::vector<DesktopInfo> expected(count);
    std::string resources;
    for (int i = count - 1; i >= 0; --i) {  // the broker's order is not the client's
        DesktopInfo& d = expected[static_cast<size_t>(i)];
        d.id = id_of(i);
        d.name = name_of(i);
        // Odd desktops are of type APP and carry a session-type attribute; even ones have none and
        // must come out with the default VDI. Neighbours thus differ in these fields, and a value
        // carried over from one resource to the next would be noticed.
        d.type = i % 2 ? "APP" : "DESKTOP";
        d.session_type = i % 2 ? "RDSH" : "VDI";
        d.state = "STATE-" + std::to_string(i % 5);
        // The second protocol holds the desktop's own number, so protocols that end up with the
        // wrong desktop cannot go unnoticed.
        d.protocols = {"VORIX", "P" + std::to_string(i)};
        // Icons and the reset operation follow different divisors, so the combinations all occur:
        // desktop 5 has icons only, 3 has reset only, 15 has both and 7 has neither.
        if (i % 5 == 0) {
            d.icon_sizes = {"16", "32"};
            d.icons = {"icon" + std::to_string(i) + "-16", "icon" + std::to_string(i) + "-32"};
        }
        d.reset_allowed = i % 3 == 0;
        // The name as it stands in the XML is kept apart from the expected one, because they
        // differ once an entity is involved.
        std::string name_xml = d.name;
        // The comma joins both assignments into the one statement under the if. They replace the
        // name set above, ending included: 77 is divisible by 7 and by 11, and is expected as
        // "Pool & 77" without the accented word.
        if (i % 11 == 0)
            name_xml = "Pool &amp; " + std::to_string(i), d.name = "Pool & " + std::to_string(i);
        // The line breaks and indents put whitespace between the elements, which the parser must
        // not take for content or for an element of its own.
        resources += "\n  <resource>\n    <resource-name>" + name_xml + "</resource-name>\n    <resource-id>" + d.id +
                     "</resource-id>\n    <resource-type" +
                     (i % 2 ? std::string(" session-type=\"RDSH\"") : std::string()) + ">" + d.type +
                     "</resource-type>\n    <resource-state>" + d.state + "</resource-state>\n    <protocols>"
                     "\n      <protocol>VORIX</protocol>\n      <protocol>P" + std::to_string(i) +
                     "</protocol>\n    </protocols>";
        if (i % 5 == 0)
            resources += "\n    <icons><icon size=\"16\">" + d.icons[0] + "</icon>\n      <icon size=\"32\">" +
                         d.icons[1] + "</icon></icons>";
        if (d.reset_allowed)
            resources += "\n    <supported-operations>\n      <supported-operation>CMD_OS_RESET"
                         "</supported-operation>\n    </supported-operations>";
        resources += "\n  </resource>";
    }
    // A later resource with a known id replaces the earlier one whole.
    resources += "<resource><resource-name>Bad \xFF byte</resource-name><resource-id>d0001</resource-id><resource-type>"
                 "T</resource-type><resource-state>S</resource-state><protocols><protocol>X</protocol></protocols>"
                 "</resource>";
    // Starts from an empty DesktopInfo so that nothing of the first d0001 is still expected. That
    // one was an APP with session type RDSH and protocols VORIX and P1; the replacement names no
    // session type and falls back to VDI.
    expected[1] = DesktopInfo();
    expected[1].id = "d0001";
    // The byte FF cannot occur in UTF-8. It is expected to become the replacement character
    // U+FFFD, whose encoding is EF BF BD, while the text around it stays and the list as a whole
    // is still accepted.
    expected[1].name = "Bad \xEF\xBF\xBD byte";
    expected[1].type = "T";
    expected[1].session_type = "VDI";
    expected[1].state = "S";
    expected[1].protocols = {"X"};

    ClientHarness harness;
    auto [broker, result] = list(harness, list_reply(resources));
    EXPECT_FALSE(broker.is_error) << describe(broker);
    EXPECT_EQ(result.value, DesktopListResult::DESKTOP_LIST_RECEIVED);
    // 2001 resources were sent, but two of them share the id d0001, so 2000 desktops must come
    // out. The loop below indexes both vectors and relies on equal sizes.
    ASSERT_EQ(result.desktops.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const DesktopInfo& got = result.desktops[i];
        const DesktopInfo& want = expected[i];
        // Names the desktop in the message of a failing check, since the checks in the loop look
        // the same for each of the 2000 entries.
        SCOPED_TRACE(want.id);
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(got.session_type, want.session_type);
        EXPECT_EQ(got.state, want.state);
        EXPECT_EQ(got.protocols, want.protocols);
        EXPECT_EQ(got.icon_sizes, want.icon_sizes);
        EXPECT_EQ(got.icons, want.icons);
        EXPECT_EQ(got.reset_allowed, want.reset_allowed);
    }
    // The kept list is held against the one handed to the handler, which has just been compared
    // with the expected values field by field, so a few fields are enough here.
    std::vector<DesktopInfo> kept;
    harness.client->get_desktop_list(kept);
    ASSERT_EQ(kept.size(), result.desktops.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].id, result.desktops[i].id);
        EXPECT_EQ(kept[i].name, result.desktops[i].name);
        EXPECT_EQ(kept[i].protocols, result.desktops[i].protocols);
    }
}

TEST(ResourceList, RefusalsAndFailuresTable)
{
    // Ends the description of each failure. It names the list reply even in rows whose root
    // element is just <r>, so it comes from the request that was made and not from the document
    // received.
    const std::string title = " | parsing get-resource-list-resp";
    const struct {
        const char* name;
        std::string reply;
        // The text describe() gives for the broker's outcome. A refusal the client knows counts as
        // "ok" here and is told through value and message; a malformed reply or an unknown result
        // id is an error.
        std::string expected_broker;
        // 2 stands for no entitlement and 3 for no user. When the reply could not be read the
        // value stays 0 and the message empty.
        int value;
        // Taken from result-str. The first row has two of them, "a" and "none for you", and the
        // second is the one expected.
        std::string message;
        std::vector<std::string> kept; // what get_desktop_list holds afterwards
    } cases[] = {
        {"no entitlement",
         reply_doc("<r><result><result-id>LIST_FAILED_NO_ENTITLEMENT</result-id><result-str>a</result-str>"
                   "<result-str>none for you</result-str></result></r>"),
         "ok", 2, "none for you", {}},
        {"no user", reply_doc("<r><result><result-id>LIST_FAILED_NO_USER</result-id><result-str>who</result-str></result></r>"),
         "ok", 3, "who", {}},
        {"no user without result-str", reply_doc("<r><result><result-id>LIST_FAILED_NO_USER</result-id></result></r>"),
         "error 5 could not find result-str tag" + title, 0, "", {}},
        {"unknown id", reply_doc("<r><result><result-id>LIST_MAYBE</result-id><result-str>x</result-str></result></r>"),
         "error 5 broker's result id cannot be recognized by the client" + title, 0, "", {}},
        {"no result", reply_doc("<r/>"), "error 5 could not find result tag" + title, 0, "", {}},
        {"no result-id", reply_doc("<r><result/></r>"), "error 5 could not find result-id tag" + title, 0, "", {}},
        {"success without resources", list_reply(""), "error 5 could not find resource tag" + title, 0, "", {}},
        {"second lacks state, first stays", list_reply(resource("a") + resource("b", "", "<resource-type>D</resource-type>", "")),
         "error 5 could not find resource-state tag" + title, 0, "", {"a"}},
        {"no name", list_reply("<resource><resource-id>x</resource-id></resource>"),
         "error 5 could not find resource-name tag" + title, 0, "", {}},
        {"no type", list_reply(resource("a", "", "")), "error 5 could not find resource-type tag" + title, 0, "", {}},
        {"no protocols", list_reply("<resource><resource-name>n</resource-name><resource-id>i</resource-id><resource-type>"
                                    "t</resource-type><resource-state>s</resource-state></resource>"),
         "error 5 could not find protocols tag" + title, 0, "", {}},
        {"empty protocols", list_reply("<resource><resource-name>n</resource-name><resource-id>i</resource-id><resource-"
                                       "type>t</resource-type><resource-state>s</resource-state><protocols/></resource>"),
         "error 5 could not find protocol tag" + title, 0, "", {}},
        {"empty icons", list_reply(resource("a", "<icons/>")), "error 5 could not find icon tag" + title, 0, "", {}},
    };
    // Each row gets its own client, so a list kept from one row cannot show up in the next one's
    // get_desktop_list.
    for (const auto& c : cases) {
        ClientHarness harness;
        auto [broker, result] = list(harness, c.reply);
        EXPECT_EQ(describe(broker), c.expected_broker) << c.name;
        EXPECT_EQ(result.value, c.value) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        // Holds even for the row where the first resource was fine and the second lacked its
        // state: the handler gets no partial list, although the client itself still keeps desktop
        // a.
        EXPECT_TRUE(result.desktops.empty()) << c.name;
        std::vector<DesktopInfo> kept;
        harness.client->get_desktop_list(kept);
        EXPECT_EQ(ids(kept), c.kept) << c.name;
    }
}

// A list past the bound keeps its first desktops and counts the rest without
// reading them (a broken one among them fails nothing); the log says so.
// At the bound exactly nothing is left out or logged.
TEST(ResourceList, AListPastTheBoundKeepsItsFirstDesktopsAndCountsTheRest)
{
    // Zero extra tests the bound itself, where one off in the comparison would drop a desktop or
    // log a line; seven puts the list clearly past it.
    for (const size_t extra : {size_t(0), size_t(7)}) {
        SCOPED_TRACE(extra);
        std::string resources;
        char id[16];
        // The last id made here is d009999, which the check on back() relies on. Six digits keep
        // the text order equal to the order of sending, so the first desktops sent are also the
        // first after sorting.
        for (size_t i = 0; i < kMaxListedDesktops; ++i) {
            std::snprintf(id, sizeof id, "d%06zu", i);
            resources += resource(id);
        }
        // The fourth extra is an empty <resource/>, which would fail the whole list for its
        // missing name if it were parsed. It must still be counted, so unlisted is 7 and not 6.
        for (size_t i = 0; i < extra; ++i)
            resources += i == 3 ? "<resource/>" : resource("z" + std::to_string(i), "", "<resource-type>Late</resource-type>");
        // Declared before the harness, so it is already capturing when the client is made and
        // outlives it.
        BrokerLogCapture log;
        ClientHarness harness;
        auto [broker, result] = list(harness, list_reply(resources));
        EXPECT_FALSE(broker.is_error);
        ASSERT_EQ(result.desktops.size(), kMaxListedDesktops);
        EXPECT_EQ(result.desktops.front().name, "Name d000000");
        EXPECT_EQ(result.desktops.back().name, "Name d009999");
        EXPECT_EQ(result.unlisted, extra);
        // With seven extra the line says 10007 were offered and 10000 are listed.
        const std::string line = "The broker offered " + std::to_string(kMaxListedDesktops + extra) +
                                 " desktops; only the first " + std::to_string(kMaxListedDesktops) + " are listed";
        // One check for both rounds: the line has to be there when something was left out and must
        // be missing when the list just fits.
        EXPECT_EQ(log.all().find(line) != std::string::npos, extra > 0) << line;
    }
}

TEST(ResourceList, ANewRequestForgetsTheOldList)
{
    ClientHarness harness;
    // The result is not looked at; this call is here to give the client a list it can forget.
    list(harness, list_reply(resource("a")));
    // No reply is supplied for this request, so the list has to be emptied by sending it and not
    // by the answer.
    harness.client->send_get_desktop_list_request([](BrokerResult, DesktopListResult) {});
    std::vector<DesktopInfo> kept;
    harness.client->get_desktop_list(kept);
    EXPECT_TRUE(kept.empty());
}

// Allocation.

const std::string kTarget =
    "<target><ip-address>10.9.8.7</ip-address><hostname>desk.example</hostname><sni>sni.example</sni>"
    "<port>4172</port><session-id>S-1</session-id><connect-tag>CT0123456789abcdefXYZ</connect-tag></target>";

std::string alt(const std::string& n, bool with_sni = true, bool with_port = true)
{
    return "<alternate-target><ip-address>10.0.0." + n + "</ip-address><hostname>h" + n + "</hostname>" +
           (with_sni ? "<sni>s" + n + "</sni>" : "") + (with_port ? "<port>" + n + "</port>" : "") +
           "</alternate-target>";
}

const std::string kTicket =
    "<gateway-ticket-info><gateway-ticket>TICKETDATA-SECRET-987</gateway-ticket><gt-creation-time>c1</gt-creation-time>"
    "<gt-expiry-time>e1</gt-expiry-time></gateway-ticket-info>";

// The version matters to the client: the same alternates and ticket that are read from a 2.1 reply
// are ignored in a 2.0 one.
std::string alloc_reply(const std::string& body, const std::string& version = "2.1",
                        const std::string& id = "ALLOC_SUCCESSFUL")
{
    return reply_doc("<allocate-resource-resp><result><result-id>" + id + "</result-id></result>" + body +
                         "</allocate-resource-resp>",
                     version);
}

std::tuple<BrokerResult, DesktopConnectionResult> allocate(ClientHarness& harness, const std::string& reply)
{
    return harness.exchange<BrokerResult, DesktopConnectionResult>(
        [&](DesktopConnectHandler h) { harness.client->send_connect_to_desktop("d1", h); }, reply);
}

std::vector<std::string> alt_ips(const AltTargets& alts)
{
    std::vector<std::string> out;
    for (const auto& a : alts.targets)
        out.push_back(a.ip_address + "/" + a.hostname + "/" + a.sni + "/" + a.port);
    return out;
}

// Collects broker log lines, to check what the log shows of secrets.
std::mutex g_log_mutex;
std::vector<std::string> g_log_lines;
// Has to match the broker log's callback signature and has no state of its own, hence the globals.
// A line over 1023 characters is cut, and vsnprintf still ends it with a null. The lock covers
// just the append, as the formatting uses only locals.
void capture_log(eBROKER_LOG_CAT, eBROKER_LOG_SEVERITY, int, const char* format, va_list args)
{
    char line[1024];
    vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log_lines.push_back(line);
}

TEST(Allocation, FullReplyAndTheLogShowsNoSecrets)
{
    // The vector is global and would still hold the lines of an earlier run of this test in the
    // same process.
    g_log_lines.clear();
    set_broker_log_function(capture_log);
    ClientHarness harness;
    auto [broker, result] = allocate(harness, alloc_reply(kTarget + "<alternate-targets>" + alt("1") + alt("2") +
                                                          alt("3") + "</alternate-targets>" + kTicket));
    // The callback is taken out before the checks, which read g_log_lines without the lock.
    set_broker_log_function(nullptr);
    EXPECT_EQ(describe(broker), "ok");
    EXPECT_EQ(result.value, DesktopConnectionResult::DESKTOP_CONNECTED);
    EXPECT_EQ(result.target.ip_address, "10.9.8.7");
    EXPECT_EQ(result.target.hostname, "desk.example");
    EXPECT_EQ(result.target.sni, "sni.example");
    EXPECT_EQ(result.target.port, "4172");
    EXPECT_EQ(result.target.session_id, "S-1");
    EXPECT_EQ(result.target.connect_tag, "CT0123456789abcdefXYZ");
    // Nothing in the reply speaks of USB: a successful allocation turns it on, and the failure
    // table below expects it off.
    EXPECT_TRUE(result.usb_enabled);
    EXPECT_TRUE(result.alt_targets.present);
    EXPECT_EQ(result.alt_targets.count, 3);
    EXPECT_EQ(alt_ips(result.alt_targets),
              (std::vector<std::string>{"10.0.0.1/h1/s1/1", "10.0.0.2/h2/s2/2", "10.0.0.3/h3/s3/3"}));
    EXPECT_TRUE(result.gateway_ticket.present);
    EXPECT_EQ(result.gateway_ticket.data, "TICKETDATA-SECRET-987");
    EXPECT_EQ(result.gateway_ticket.creation_time, "c1");
    EXPECT_EQ(result.gateway_ticket.expiry_time, "e1");

    std::string log;
    for (const auto& line : g_log_lines)
        log += line + "\n";
    EXPECT_NE(log.find("Target ip-addr=10.9.8.7 port=4172 session-id=S-1"), std::string::npos) << log;
    // The first four characters of the ticket may appear in the log, which helps to tell tickets
    // apart. The next check makes sure that it stops before TICKETDATA is complete.
    EXPECT_NE(log.find("Gateway Ticket = TICK"), std::string::npos) << log;
    EXPECT_EQ(log.find("TICKETDATA"), std::string::npos) << log;
    EXPECT_EQ(log.find("CT0123"), std::string::npos) << log;
}

TEST(Allocation, AlternatesAndTicketTable)
{
    const struct {
        const char* name;
        std::string body;
        std::string version;
        // Reading stops at the first incomplete alternate and keeps those before it: when the
        // second of three lacks its sni, the third is dropped too, and when the first lacks its
        // port none are left. An unknown element between two alternates does not stop it.
        std::vector<std::string> alts;
        bool ticket;
    } cases[] = {
        {"2.0 ignores alternates and ticket", kTarget + "<alternate-targets>" + alt("1") + "</alternate-targets>" + kTicket,
         "2.0", {}, false},
        {"second alternate lacks sni", kTarget + "<alternate-targets>" + alt("1") + alt("2", false) + alt("3") +
                                           "</alternate-targets>",
         "2.1", {"10.0.0.1/h1/s1/1"}, false},
        {"first alternate lacks port", kTarget + "<alternate-targets>" + alt("1", true, false) + alt("2") +
                                           "</alternate-targets>",
         "2.1", {}, false},
        {"other elements between alternates", kTarget + "<alternate-targets>" + alt("1") + "<note/>" + alt("2") +
                                                  "</alternate-targets>",
         "2.1", {"10.0.0.1/h1/s1/1", "10.0.0.2/h2/s2/2"}, false},
        {"ticket without expiry", kTarget +
                                      "<gateway-ticket-info><gateway-ticket>T</gateway-ticket><gt-creation-time>c"
                                      "</gt-creation-time></gateway-ticket-info>",
         "2.1", {}, false},
    };
    for (const auto& c : cases) {
        ClientHarness harness;
        auto [broker, result] = allocate(harness, alloc_reply(c.body, c.version));
        // Alternates and ticket are optional extras, so a broken one is dropped while the
        // allocation itself still succeeds.
        EXPECT_EQ(describe(broker), "ok") << c.name;
        EXPECT_EQ(result.value, DesktopConnectionResult::DESKTOP_CONNECTED) << c.name;
        EXPECT_EQ(alt_ips(result.alt_targets), c.alts) << c.name;
        EXPECT_EQ(result.alt_targets.count, static_cast<int32_t>(c.alts.size())) << c.name;
        // An alternate-targets element whose first entry is broken counts as not present at all,
        // the same as when the element is missing.
        EXPECT_EQ(result.alt_targets.present, !c.alts.empty()) << c.name;
        EXPECT_EQ(result.gateway_ticket.present, c.ticket) << c.name;
        // The row without an expiry time does carry ticket data, "T"; a ticket missing one of its
        // parts must not leave the others behind.
        EXPECT_TRUE(result.gateway_ticket.data.empty()) << c.name;
    }
}

TEST(Allocation, RefusalsAndFailuresTable)
{
    const std::string title = " | received message";
    // Cuts one element with its content out of kTarget. The 3 covers the "</" and ">" around the
    // name: for sni the closing tag is 3 + 3 = 6 characters long. The element must occur in
    // kTarget without attributes, or find() returns npos. The lambda returns by value, so the
    // reference from erase is copied before target goes.
    const auto target_without = [](const std::string& element) {
        std::string target = kTarget;
        const auto start = target.find("<" + element + ">");
        const auto end = target.find("</" + element + ">") + element.size() + 3;
        return target.erase(start, end - start);
    };
    const struct {
        const char* name;
        std::string result_children;
        std::string body;
        std::string expected_broker;
        int value;
        // The message comes from result-str, which a refusal must have, and the detail from
        // fail-reason-str, which may be missing and is then empty.
        std::string message, detail;
    } rows[] = {
        {"invalid parameter", "<result-id>ALLOC_FAILED_INVALID_PARAMETER</result-id><result-str>bad</result-str>",
         "<fail-reason-str>why</fail-reason-str>", "ok", 2, "bad", "why"},
        {"no user without reason", "<result-id>ALLOC_FAILED_NO_USER</result-id><result-str>who</result-str>", "", "ok", 3,
         "who", ""},
        {"broker unavailable", "<result-id>ALLOC_FAILED_TO_ALLOCATE_BROKER</result-id><result-str>b</result-str>", "",
         "ok", 5, "b", ""},
        {"agent unavailable", "<result-id>ALLOC_FAILED_TO_ALLOCATE_AGENT</result-id><result-str>a</result-str>",
         "<fail-reason-str>agent down</fail-reason-str>", "ok", 6, "a", "agent down"},
        {"refusal without result-str", "<result-id>ALLOC_FAILED_NO_USER</result-id>", "",
         "error 5 could not find result-str tag" + title, 0, "", ""},
        {"unknown id", "<result-id>ALLOC_MAYBE</result-id><result-str>x</result-str>", "",
         "error 5 broker's result id cannot be recognized by the client" + title, 0, "", ""},
        {"no result-id", "", "", "error 5 could not find result-id tag" + title, 0, "", ""},
        {"no target", "<result-id>ALLOC_SUCCESSFUL</result-id>", "", "error 5 could not find target tag" + title, 0, "", ""},
        {"target without ip-address", "<result-id>ALLOC_SUCCESSFUL</result-id>", target_without("ip-address"),
         "error 5 could not find ip-address tag" + title, 0, "", ""},
        {"target without hostname", "<result-id>ALLOC_SUCCESSFUL</result-id>", target_without("hostname"),
         "error 5 could not find hostname tag" + title, 0, "", ""},
        {"target without sni", "<result-id>ALLOC_SUCCESSFUL</result-id>", target_without("sni"),
         "error 5 could not find sni tag" + title, 0, "", ""},
        {"target without port", "<result-id>ALLOC_SUCCESSFUL</result-id>", target_without("port"),
         "error 5 could not find port tag" + title, 0, "", ""},
        {"target without session-id", "<result-id>ALLOC_SUCCESSFUL</result-id>", target_without("session-id"),
         "error 5 could not find session-id tag" + title, 0, "", ""},
        {"target without connect-tag", "<result-id>ALLOC_SUCCESSFUL</result-id>", target_without("connect-tag"),
         "error 5 could not find connect-tag tag" + title, 0, "", ""},
        {"empty connect tag", "<result-id>ALLOC_SUCCESSFUL</result-id>",
         "<target><ip-address>i</ip-address><hostname>h</hostname><sni>s</sni><port>p</port><session-id>x</session-id>"
         "<connect-tag></connect-tag></target>",
         "error 5 connect-tag string is empty" + title, 0, "", ""},
    };
    for (const auto& row : rows) {
        ClientHarness harness;
        // Built by hand and not with alloc_reply, which always writes a result-id and no
        // result-str, while these rows vary just that.
        auto [broker, result] = allocate(
            harness, reply_doc("<allocate-resource-resp><result>" + row.result_children + "</result>" + row.body +
                               "</allocate-resource-resp>"));
        EXPECT_EQ(describe(broker), row.expected_broker) << row.name;
        EXPECT_EQ(result.value, row.value) << row.name;
        EXPECT_EQ(result.message, row.message) << row.name;
        EXPECT_EQ(result.detail, row.detail) << row.name;
        // Also holds for rows where the target had a good connect tag but lacked another element:
        // a failed allocation hands on no tag.
        EXPECT_TRUE(result.target.connect_tag.empty()) << row.name;
        EXPECT_FALSE(result.usb_enabled) << row.name;
    }
    // Stands outside the table because each row there is wrapped in a result element, and here
    // that element itself is missing.
    ClientHarness harness;
    auto [broker, result] = allocate(harness, reply_doc("<allocate-resource-resp/>"));
    EXPECT_EQ(describe(broker), "error 5 could not find result tag" + title);
}

} // namespace
