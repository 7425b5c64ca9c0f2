// The desktop list chain, the desktop connection, reset and logout.
#include "tests/broker_kelm_client/KelmHarness.h"
#include "tests/fixtures/transport/BrokerLogCapture.h"

#include <cstdio>

namespace {

using ListCall = std::tuple<BrokerResult, DesktopListResult>;

// The tunnel reply for tests that are about the second step, the desktops reply.
const std::string kTunnelOk = reply_doc("<tunnel-connection><result>ok</result></tunnel-connection>");

std::string desktops_reply(const std::string& inner)
{
    return reply_doc("<desktops><result>ok</result>" + inner + "</desktops>");
}

// The reset argument is raw XML, not a flag, and it is placed after the name because the client
// looks for it only there.
std::string desktop(const std::string& id, const std::string& name, const std::string& reset = "")
{
    return "<desktop><id>" + id + "</id><name>" + name + "</name>" + reset + "</desktop>";
}

// Flattens a whole list result into one string so that a table row can state it. One desktop d1
// named One gives "ok / 1 /  / d1=One"; the double space is the empty message between its
// separators.
std::string describe_list(const ListCall& call)
{
    const auto& [result, list] = call;
    std::string text = describe(result) + " / " + std::to_string(list.value) + " / " + list.message + " /";
    for (const auto& d : list.desktops)
        text += " " + d.id + "=" + d.name + (d.reset_allowed ? "(reset)" : "");
    return text;
}

// Runs the whole chain: the tunnel reply, then (when asked) the desktops reply.
ListCall list_desktops(KelmHarness& h, const std::string& tunnel_reply, const std::string& desktops = "")
{
    // Counts handler calls, so that a report made too early, twice or not at all is caught along
    // with a wrong one.
    int calls = 0;
    ListCall got;
    h.client->send_get_desktop_list_request([&](BrokerResult r, DesktopListResult l) {
        ++calls;
        got = {r, l};
    });
    h.transport->reply(tunnel_reply);
    h.client->update();
    // An empty string means the chain is expected to end at the tunnel reply. Otherwise the
    // handler must still be silent at this point, because a good tunnel reply only triggers the
    // second request.
    if (!desktops.empty()) {
        EXPECT_EQ(calls, 0);
        h.transport->reply(desktops);
        h.client->update();
    }
    // Holds for both paths: the caller hears back once, whether the chain stopped at the tunnel or
    // went on to the list.
    EXPECT_EQ(calls, 1);
    return got;
}

// The list is requested unless the tunnel reply is an error or cannot be read. Being
// unauthenticated is reported as an ok BrokerResult with list value 3, while the other failures
// are broker errors with list value 0.
TEST(KelmDesktops, TheTunnelReplyDecidesWhetherTheListIsAskedFor)
{
    struct Case {
        const char* name;
        std::string tunnel;
        std::string expected;
        // One post means only the tunnel request went out; two means the list was asked for as
        // well.
        size_t posts;
    };
    // The texts are compared character for character, so a message changed in the client must be
    // changed here too. DESKTOPS_ERROR is in the table because that code is accepted in a desktops
    // reply but not in a tunnel reply.
    const std::vector<Case> cases = {
        {"not authenticated with a message",
         reply_doc("<tunnel-connection><result>error</result><error-code>NOT_AUTHENTICATED</error-code>"
                   "<user-message>Sign in first</user-message></tunnel-connection>"),
         "ok / 3 / Sign in first /", 1},
        {"not authenticated without a message",
         reply_doc("<tunnel-connection><result>error</result><error-code>NOT_AUTHENTICATED</error-code>"
                   "</tunnel-connection>"),
         "ok / 3 / Unable to retreive available desktops. /", 1},
        {"a desktops error here is unexpected",
         reply_doc("<tunnel-connection><result>error</result><error-code>DESKTOPS_ERROR</error-code>"
                   "</tunnel-connection>"),
         "error 5 Unexpected error code received | parsing tunnel connection reply / 0 /  /", 1},
        {"error without code", reply_doc("<tunnel-connection><result>error</result></tunnel-connection>"),
         "error 5 could not find error-code tag | parsing tunnel connection reply / 0 /  /", 1},
        {"no result", reply_doc("<tunnel-connection><x/></tunnel-connection>"),
         "error 5 could not find result tag | parsing tunnel connection reply / 0 /  /", 1},
        {"top-level error",
         reply_doc("<result>error</result><error-code>SESSION_GONE</error-code><user-message>Gone</user-message>"),
         "error 3 Gone | Generic broker error | Error-Code: SESSION_GONE.  / 0 /  /", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KelmHarness h;
        EXPECT_EQ(describe_list(list_desktops(h, c.tunnel)), c.expected);
        EXPECT_EQ(h.transport->posts.size(), c.posts);
    }
    // Of these three results, the empty and the unknown one let the chain go on just as "ok" does;
    // only a missing tag or "error" stops it in the cases above. The junk element after the result
    // must not matter either.
    for (const std::string result : {"ok", "", "whatever"}) {
        SCOPED_TRACE("tunnel result '" + result + "'");
        KelmHarness h;
        const auto call = list_desktops(h, reply_doc("<tunnel-connection><result>" + result +
                                                     "</result><junk/></tunnel-connection>"),
                                        desktops_reply(desktop("d1", "One")));
        EXPECT_EQ(describe_list(call), "ok / 1 /  / d1=One");
        EXPECT_EQ(h.transport->posts.size(), 2u);
    }
}

// Tags inside a desktop are searched forward from the last one found. With the name before the id,
// the id is found first and the search for a name after it fails, so the error names the name tag.
// A reset-allowed before the name is passed over without an error.
TEST(KelmDesktops, TheDesktopsReplyFollowsItsOrderAndFlagRules)
{
    struct Case {
        const char* name;
        std::string reply;
        std::string expected;
    };
    // In the duplicate case the first entry allows reset and the second says nothing; the expected
    // "a=Second" has no reset mark, so the later entry replaces the earlier one whole instead of
    // merging with it. Errors in the result block say "get desktop list reply", those in the
    // entries "get desktops reply".
    const std::vector<Case> cases = {
        {"ordered by id, not by reply order",
         desktops_reply(desktop("b", "Bee") + desktop("a", "Ay")), "ok / 1 /  / a=Ay b=Bee"},
        {"the later of two with one id wins",
         desktops_reply(desktop("a", "First", "<reset-allowed>true</reset-allowed>") + desktop("a", "Second")),
         "ok / 1 /  / a=Second"},
        {"reset allowed only for exactly \"true\"",
         desktops_reply(desktop("a", "A", "<reset-allowed>true</reset-allowed>") +
                        desktop("b", "B", "<reset-allowed>TRUE</reset-allowed>") +
                        desktop("c", "C", "<reset-allowed>1</reset-allowed>") + desktop("d", "D")),
         "ok / 1 /  / a=A(reset) b=B c=C d=D"},
        {"reset-allowed before the name is not seen",
         desktops_reply("<desktop><id>a</id><reset-allowed>true</reset-allowed><name>A</name></desktop>"),
         "ok / 1 /  / a=A"},
        {"other elements between desktops are skipped",
         desktops_reply("<x/>" + desktop("a", "A") + "<y/>" + desktop("b", "B")), "ok / 1 /  / a=A b=B"},
        {"no desktop at all", desktops_reply(""), "error 5 no desktops available | parsing get desktops reply / 0 /  /"},
        {"a desktop without id", desktops_reply(desktop("a", "A") + "<desktop><name>B</name></desktop>"),
         "error 5 could not find id tag | parsing get desktops reply / 0 /  /"},
        {"name before id", desktops_reply("<desktop><name>A</name><id>a</id></desktop>"),
         "error 5 could not find name tag | parsing get desktops reply / 0 /  /"},
        {"not authenticated",
         reply_doc("<desktops><result>error</result><error-code>NOT_AUTHENTICATED</error-code></desktops>"),
         "ok / 3 / Unable to retreive available desktops. /"},
        {"desktops error with a message",
         reply_doc("<desktops><result>error</result><error-code>DESKTOPS_ERROR</error-code>"
                   "<user-message>Pool offline</user-message></desktops>"),
         "ok / 4 / Pool offline /"},
        {"another code",
         reply_doc("<desktops><result>error</result><error-code>NOPE</error-code></desktops>"),
         "error 5 Unexpected error code received | parsing get desktop list reply / 0 /  /"},
        {"error without code", reply_doc("<desktops><result>error</result></desktops>"),
         "error 5 could not find error-code tag | parsing get desktop list reply / 0 /  /"},
        {"no result", reply_doc("<desktops>" + desktop("a", "A") + "</desktops>"),
         "error 5 could not find result tag | parsing get desktop list reply / 0 /  /"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KelmHarness h;
        // One bad desktop fails the whole reply: the caller gets an error and an empty list, even
        // when a good entry came before it.
        EXPECT_EQ(describe_list(list_desktops(h, kTunnelOk, c.reply)), c.expected);
    }
}

// A list past the bound keeps its first desktops and counts the rest without
// reading them (a broken one among them fails nothing); the log says so.
// At the bound exactly nothing is left out or logged.
TEST(KelmDesktops, AListPastTheBoundKeepsItsFirstDesktopsAndCountsTheRest)
{
    // Zero extra tests the bound itself and seven goes past it; the expectations below hold for
    // both through the value of extra.
    for (const size_t extra : {size_t(0), size_t(7)}) {
        SCOPED_TRACE(extra);
        std::string inner;
        inner.reserve((kMaxListedDesktops + extra) * 48);
        char id[16];
        for (size_t i = 0; i < kMaxListedDesktops; ++i) {
            // Zero-padding to six digits makes the order by id the same as the order of creation,
            // so front and back can be checked by name. The letter, six digits and the terminator
            // take 8 of the 16 bytes.
            std::snprintf(id, sizeof id, "d%06zu", i);
            inner += desktop(id, std::string("Desk ") + id);
        }
        // The fourth extra entry has no id and would fail the reply if it were parsed, as the
        // table above shows. The z ids sort after the d ids, so a late desktop that slipped in
        // would appear at the back.
        for (size_t i = 0; i < extra; ++i)
            inner += i == 3 ? "<desktop/>" : desktop("z" + std::to_string(i), "Late");
        BrokerLogCapture log;
        KelmHarness h;
        const auto [result, list] = list_desktops(h, kTunnelOk, desktops_reply(inner));
        EXPECT_FALSE(result.is_error);
        // Asserted before front() and back() are used, which need a list that is not empty.
        ASSERT_EQ(list.desktops.size(), kMaxListedDesktops);
        EXPECT_EQ(list.desktops.front().name, "Desk d000000");
        // Indexes start at 0, so a last id of d009999 ties this test to a bound of 10000; changing
        // the constant means changing this text.
        EXPECT_EQ(list.desktops.back().name, "Desk d009999");
        // The count includes the broken entry, so it is 7 and not 6 in the second run.
        EXPECT_EQ(list.unlisted, extra);
        // With seven extra the line reads "The broker offered 10007 desktops; only the first 10000
        // are listed".
        const std::string line = "The broker offered " + std::to_string(kMaxListedDesktops + extra) +
                                 " desktops; only the first " + std::to_string(kMaxListedDesktops) + " are listed";
        // Compares two truth values, so the line must be present when something was left out and
        // absent when nothing was.
        EXPECT_EQ(log.all().find(line) != std::string::npos, extra > 0) << line;
        EXPECT_EQ(log.all().find("Late"), std::string::npos);
    }
}

// The client keeps its own map of desktops besides the list it hands to the handler, and after a
// failed reply the two differ. Both requests go through one harness because the map has to survive
// from the first to the second.
TEST(KelmDesktops, TheMapIsEmptiedByANewRequestAndKeepsWhatAFailedReplyParsed)
{
    KelmHarness h;
    list_desktops(h, kTunnelOk, desktops_reply(desktop("a", "A") + desktop("b", "B")));
    std::vector<DesktopInfo> known;
    h.client->get_desktop_list(known);
    EXPECT_EQ(known.size(), 2u);

    // The first entry is good and the second lacks an id, so parsing stops after c has been
    // stored.
    const auto failed = list_desktops(h, kTunnelOk, desktops_reply(desktop("c", "C") + "<desktop/>"));
    EXPECT_TRUE(std::get<0>(failed).is_error);
    // The caller is given no partial list, although the map below does hold c.
    EXPECT_TRUE(std::get<1>(failed).desktops.empty());
    // The vector still holds a and b from the first call; a size of 1 afterwards shows that the
    // call replaces its contents rather than appending. It also shows that the new request dropped
    // a and b from the map.
    h.client->get_desktop_list(known);
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].id, "c");
}

using DesktopConnectCall = std::tuple<BrokerResult, DesktopConnectionResult>;

// Renders a connected result as its target and any other as message and detail. The ticket and
// alternates words appear only when present, so a row that doesn't mention them also checks that
// they are absent.
std::string describe_connection(const DesktopConnectCall& call)
{
    const auto& [result, c] = call;
    std::string text = describe(result) + " / " + std::to_string(c.value);
    if (c.value == DesktopConnectionResult::DESKTOP_CONNECTED)
        text += " / " + c.target.ip_address + ":" + c.target.port + " tag=" + c.target.connect_tag +
                (c.usb_enabled ? " usb" : " no-usb") + (c.gateway_ticket.present ? " ticket" : "") +
                (c.alt_targets.present ? " alternates" : "") + " host=" + c.target.hostname +
                " sni=" + c.target.sni + " session=" + c.target.session_id;
    else
        text += " / " + c.message + " / " + c.detail;
    return text;
}

std::string connection_reply(const std::string& inner)
{
    return reply_doc("<desktop-connection><result>ok</result>" + inner + "</desktop-connection>");
}

// The elements stand in the order the client needs: address, then port, then protocol-settings
// with the token inside.
const std::string kTarget =
    "<address>10.1.2.3</address><port>4172</port><protocol-settings><token>TOKEN-0123456789</token>"
    "</protocol-settings>";

// Refusals with a known code come back as an ok BrokerResult with their own value: 3, 7, 8 or 9 in
// these rows. An unknown code or an unreadable reply is a broker error with value 0.
TEST(KelmDesktops, ConnectionRepliesGiveATargetOrTheBrokersRefusal)
{
    struct Case {
        const char* name;
        std::string reply;
        std::string expected;
    };
    // None of the replies below carries a host name, SNI or session id, so these fields must stay
    // empty in each connected row.
    const std::string bare = " host= sni= session=";
    // enable-usb is found before or after the target, and USB is off only when the tag is present
    // with something other than exactly "true". The port is searched for after the address, so the
    // swapped pair fails on the port. An empty user-message element counts as a message and gives
    // an empty text, while a missing one gives the default "Unable to connect to desktop."
    const std::vector<Case> cases = {
        {"without enable-usb USB is allowed", connection_reply(kTarget),
         "ok / 1 / 10.1.2.3:4172 tag=TOKEN-0123456789 usb" + bare},
        {"enable-usb true", connection_reply("<enable-usb>true</enable-usb>" + kTarget),
         "ok / 1 / 10.1.2.3:4172 tag=TOKEN-0123456789 usb" + bare},
        {"enable-usb false", connection_reply(kTarget + "<enable-usb>false</enable-usb>"),
         "ok / 1 / 10.1.2.3:4172 tag=TOKEN-0123456789 no-usb" + bare},
        {"enable-usb TRUE is not true", connection_reply("<enable-usb>TRUE</enable-usb>" + kTarget),
         "ok / 1 / 10.1.2.3:4172 tag=TOKEN-0123456789 no-usb" + bare},
        {"port before address",
         connection_reply("<port>1</port><address>a</address><protocol-settings><token>t</token></protocol-settings>"),
         "error 5 could not find port tag | parsing get desktop connection reply / 0 /  / "},
        {"no address", connection_reply("<port>1</port>"),
         "error 5 could not find address tag | parsing get desktop connection reply / 0 /  / "},
        {"no protocol settings", connection_reply("<address>a</address><port>1</port>"),
         "error 5 could not find protocol-settings tag | parsing get desktop connection reply / 0 /  / "},
        {"no token",
         connection_reply("<address>a</address><port>1</port><protocol-settings><x/></protocol-settings>"),
         "error 5 could not find token tag | parsing get desktop connection reply / 0 /  / "},
        {"no result", reply_doc("<desktop-connection>" + kTarget + "</desktop-connection>"),
         "error 5 could not find result tag | parsing connect to desktop reply / 0 /  / "},
        {"launch error",
         reply_doc("<desktop-connection><result>error</result><error-code>DESKTOP_LAUNCH_ERROR</error-code>"
                   "<error-message>boot failed</error-message><user-message>Try later</user-message>"
                   "</desktop-connection>"),
         "ok / 7 / Try later / Error-Code: DESKTOP_LAUNCH_ERROR. Message: boot failed. "},
        {"maintenance",
         reply_doc("<desktop-connection><result>error</result><error-code>DESKTOP_MAINTENANCE_ERROR</error-code>"
                   "</desktop-connection>"),
         "ok / 8 / Unable to connect to desktop. / Error-Code: DESKTOP_MAINTENANCE_ERROR. "},
        {"not authenticated",
         reply_doc("<desktop-connection><result>error</result><error-code>NOT_AUTHENTICATED</error-code>"
                   "<user-message/></desktop-connection>"),
         "ok / 3 /  / Error-Code: NOT_AUTHENTICATED. "},
        {"not entitled, nothing else",
         reply_doc("<desktop-connection><result>error</result><error-code>NOT_ENTITLED</error-code>"
                   "</desktop-connection>"),
         "ok / 9 / Unable to connect to desktop. / Error-Code: NOT_ENTITLED. "},
        {"another code",
         reply_doc("<desktop-connection><result>error</result><error-code>BUSY</error-code></desktop-connection>"),
         "error 5 Error-Code: BUSY.  | parsing connect to desktop reply / 0 /  / "},
        {"error without code", reply_doc("<desktop-connection><result>error</result></desktop-connection>"),
         "error 5 could not find error-code tag | parsing connect to desktop reply / 0 /  / "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KelmHarness h;
        // The same desktop id is sent every time, so only the reply makes the rows differ.
        const auto call = h.exchange<BrokerResult, DesktopConnectionResult>(
            [&](DesktopConnectHandler handler) { h.client->send_connect_to_desktop("d1", handler); }, c.reply);
        EXPECT_EQ(describe_connection(call), c.expected);
    }
}

// An error inside the reset reply reaches the caller, while the same inside a logout reply is
// swallowed. An error at the top level of the document fails both, so the leniency of logout
// covers only its own element.
TEST(KelmDesktops, ARefusedResetIsAnErrorWhileLogoutIsBestEffort)
{
    struct Case {
        const char* name;
        bool reset; // else logout
        std::string reply;
        std::string expected;
    };
    // With a user message the refusal becomes error 3 with that message first and the code and
    // broker message as detail.
    const std::string refused_with_message =
        reply_doc("<reset-desktop><result>error</result><error-code>RESET_DENIED</error-code>"
                  "<error-message>busy</error-message><user-message>Cannot reset now</user-message></reset-desktop>");
    // Without a user message it becomes error 5, and the code text moves up to be the message
    // itself. That text ends in a space, which is why the expected string has two before the bar.
    const std::string refused_plain =
        reply_doc("<reset-desktop><result>error</result><error-code>RESET_DENIED</error-code></reset-desktop>");
    // A reset reply with no result at all counts as done, unlike the list and connection replies,
    // where a missing result is an error.
    const std::vector<Case> cases = {
        {"reset done", true, reply_doc("<reset-desktop><result>ok</result></reset-desktop>"), "ok"},
        {"reset reply without result", true, reply_doc("<reset-desktop/>"), "ok"},
        {"reset refused with a user message", true, refused_with_message,
         "error 3 Cannot reset now | parsing reset desktop reply | Error-Code: RESET_DENIED. Message: busy. "},
        {"reset refused without one", true, refused_plain,
         "error 5 Error-Code: RESET_DENIED.  | parsing reset desktop reply"},
        {"reset, top-level error", true, reply_doc("<result>error</result><error-code>X</error-code>"),
         "error 5 Error-Code: X.  | Generic broker error"},
        {"logout refused still succeeds", false,
         reply_doc("<logout><result>error</result><error-code>X</error-code></logout>"), "ok"},
        {"logout, top-level error", false, reply_doc("<result>error</result><error-code>X</error-code>"),
         "error 5 Error-Code: X.  | Generic broker error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KelmHarness h;
        // Both calls take the same kind of handler, so one lambda can choose between them and the
        // rest of the loop stays common. The result is a one-element tuple, hence the single name
        // in brackets.
        const auto [result] = h.exchange<BrokerResult>(
            [&](std::function<void(BrokerResult)> handler) {
                if (c.reset)
                    h.client->send_reset_desktop("d1", handler);
                else
                    h.client->send_do_logout(handler);
            },
            c.reply);
        EXPECT_EQ(describe(result), c.expected);
    }
}

} // namespace
