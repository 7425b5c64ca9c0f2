// Opening the channel and the handshake, as the host sees them: which events
// open the channel, the datagrams of the handshake, and what each redirect
// direction lets through.
#include <algorithm>

#include "clipboard_fixture.h"

namespace clipboard_test {
namespace {

// The number under which the host records a half's request to open the channel. called_open()
// searches the recorded calls for it, so the tests see the attempt itself, whether or not a
// handshake follows.
constexpr unsigned kOpenSlot = 3;

bool called_open(vchan_host::Host &host, Half half) {
    const auto calls = host.slot_calls(half);
    return std::find(calls.begin(), calls.end(), kOpenSlot) != calls.end();
}

struct ConnectionRow {
    const char *name;
    Half half;
    // The client opens on event 0 with state 1, and neither state 2 nor event 1 will do. The
    // server opens on event 1, in the rows with state 0 and with state 1 alike.
    uint32_t event;
    uint32_t state;
    uint32_t max_datagram_size;
    // Non-zero makes the host's datagram size query fail with this code; 0 leaves the query
    // working.
    int32_t max_size_result;
    bool opens;
    // Null skips the log check, as for the server's event 0, where the absence of an open is the
    // whole expectation.
    const char *line;  // a line the half logs, with its code
    int32_t code;
};

// gtest finds this overload by argument-dependent lookup and prints the row's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const ConnectionRow &row, std::ostream *out) { *out << row.name; }

class ConnectionEvents : public ClipboardChannel, public ::testing::WithParamInterface<ConnectionRow> {
protected:
    // GetParam() can be used here because gtest sets the parameter before it constructs the
    // fixture, so each row gets a host with its own datagram limit.
    vchan_host::HostSettings host_settings() const override {
        vchan_host::HostSettings settings;
        settings.max_datagram_size = GetParam().max_datagram_size;
        return settings;
    }
};

TEST_P(ConnectionEvents, OpenOnlyOnTheRightEventWithARoomyChannel) {
    const ConnectionRow &row = GetParam();
    // Armed before init and the event, so that the failure is already in place whenever the half
    // asks for the size.
    if (row.max_size_result != 0) host().fail_max_datagram_size(row.half, row.max_size_result);
    ASSERT_EQ(1, host().init(row.half));
    host().raise_connection_event(row.half, row.event, row.state);
    // The events are worked off before the calls are read; otherwise a missing open could just
    // mean that the half had not reached the event yet.
    host().drain_events(row.half);
    EXPECT_EQ(row.opens, called_open(host(), row.half));
    if (row.line != nullptr) {
        const auto lines = host().log(row.half);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const vchan_host::LogLine &line) {
            return line.text == row.line && line.code == row.code;
        })) << row.line;
    }
    // An attempt to open must also lead to the half's next step: the client sends INVITE, and the
    // server moves to state 3, in which it expects that INVITE.
    if (row.opens) {
        // The open is answered by channel-opened: the client then invites.
        if (row.half == Half::client) EXPECT_TRUE(wait_for_log(row.half, "[TX] Sent INVITE"));
        else EXPECT_TRUE(wait_state(row.half, 3));
    }
}

// The size rows sit on the limit: 3096 opens and 3095 is refused with -500. In Slot15Fails the
// host would offer 65536, but the query fails with 7, the half falls back to 3000, and since that
// is below 3096 the channel stays closed.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionEvents,
    ::testing::Values(
        ConnectionRow{"ClientEvent0State1", Half::client, 0, 1, 3096, 0, true, "Maximum datagram size is 3096", 0},
        ConnectionRow{"ClientEvent0State2", Half::client, 0, 2, 3096, 0, false,
                      "client_connect_callback event: [0] state: [2]", 0},
        ConnectionRow{"ClientEvent1", Half::client, 1, 1, 3096, 0, false,
                      "client_connect_callback event: [1] state: [1]", 0},
        ConnectionRow{"ServerEvent0", Half::server, 0, 1, 3096, 0, false, nullptr, 0},
        ConnectionRow{"ServerEvent1", Half::server, 1, 0, 3096, 0, true, "Received open-connection event...", 0},
        ConnectionRow{"Datagram3095", Half::client, 0, 1, 3095, 0, false,
                      "Maximum datagram size is too small for payload size of 3095. Cannot open channel", -500},
        ConnectionRow{"Datagram3096Server", Half::server, 1, 1, 3096, 0, true, "Maximum datagram size is 3096", 0},
        ConnectionRow{"Slot15Fails", Half::client, 0, 1, 65536, 7, false,
                      "Unable to determine datagram size. Using default value of 3000", 7}),
    [](const ::testing::TestParamInfo<ConnectionRow> &info) { return std::string(info.param.name); });

// Little-endian 32-bit fields, at the offsets the bent messages below rewrite: the type at 8 (0
// for INVITE), the body size at 12 (4) and the protocol version at 24 (2). The body starts at 24,
// so 24 + 4 gives the 28 bytes.
const Bytes kInvite = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
// Type 1 with a body of 8 bytes, the version at 24 and the redirect direction at 28, so the
// datagram is 32 bytes long.
const Bytes kInviteOk = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                         2, 0, 0, 0, 1, 0, 0, 0};

using Handshake = ClipboardChannel;

TEST_F(Handshake, NormalExchangeByteForByte) {
    open_channel();
    // The server logs its send only after the client may have answered it.
    ASSERT_TRUE(wait_for_log(Half::server, "[TX] Sent INVITE_OK direction 1"));
    const auto client = host().sent(Half::client);
    const auto server = host().sent(Half::server);
    // The client's count is left open because it goes on to offer its clipboard after the
    // handshake; its INVITE just has to come first. The server has nothing to send but its one
    // answer.
    ASSERT_FALSE(client.empty());
    ASSERT_EQ(1u, server.size());
    EXPECT_EQ(kInvite, client[0]);
    EXPECT_EQ(kInviteOk, server[0]);
    EXPECT_EQ(1u, count_log(Half::server, "Clipboard client protocol version [2]"));
    EXPECT_EQ(1u, count_log(Half::client, "Clipboard server protocol version [2]"));
    EXPECT_EQ(1u, count_log(Half::client, "[RX] Clipboard redirect direction: [1]"));
    EXPECT_EQ(1u, count_log(Half::server, "[TX] Sent INVITE_OK direction 1"));
}

struct HandshakeRow {
    const char *name;
    Half bent;  // whose handshake message the host rewrites
    // Byte offset of the 32-bit field to overwrite, counted from the start of the datagram: 8 is
    // the type, 12 the body size, 24 the version.
    uint32_t offset;
    uint32_t value;
    // When the body size is lowered, the datagram can be cut to match: size 4 goes with 24 + 4 =
    // 28 bytes. Without the cut the direction would still follow the declared body.
    uint32_t truncate_to;  // 0: keep the length
    uint32_t client_state;
    uint32_t server_state;
    Half logging;
    const char *line;
    int32_t code;
};

void PrintTo(const HandshakeRow &row, std::ostream *out) { *out << row.name; }

class HandshakeTable : public ClipboardChannel, public ::testing::WithParamInterface<HandshakeRow> {};

TEST_P(HandshakeTable, BentMessageLeadsToItsState) {
    const HandshakeRow &row = GetParam();
    vchan_host::DatagramFault rewrite;
    rewrite.kind = vchan_host::FaultKind::rewrite_u32;
    rewrite.offset = row.offset;
    rewrite.value = row.value;
    // The faults are registered before connect(), since the handshake runs as soon as both halves
    // are connected and its messages are sent once.
    host().add_fault(row.bent, rewrite);
    if (row.truncate_to != 0) {
        vchan_host::DatagramFault cut;
        cut.kind = vchan_host::FaultKind::truncate;
        cut.value = row.truncate_to;
        host().add_fault(row.bent, cut);
    }
    ASSERT_EQ(1, host().init(Half::client));
    ASSERT_EQ(1, host().init(Half::server));
    host().connect();
    // The log line is awaited first because it proves that the bent message was handled. A client
    // state of 2 holds before the answer arrives too, so the state alone would prove nothing.
    ASSERT_TRUE(host().wait_until([&] {
        const auto lines = host().log(row.logging);
        return std::any_of(lines.begin(), lines.end(), [&](const vchan_host::LogLine &line) {
            return line.text == row.line && line.code == row.code;
        });
    })) << row.line;
    EXPECT_TRUE(wait_state(Half::client, row.client_state));
    EXPECT_TRUE(wait_state(Half::server, row.server_state));
    // State 5 means the server took the INVITE and answered it. In the other rows its events are
    // drained first, so that a count of 0 cannot come from an answer still on its way.
    if (row.server_state != 5) {
        // A server that did not accept the INVITE stays silent.
        host().drain_events(Half::server);
        EXPECT_EQ(0u, host().sent_count(Half::server));
    }
}

// A message of the wrong type or size leaves the receiver where it was, the server in 3 and the
// client in 2, whereas version 0 moves it to 6. An INVITE_OK that merely lacks the direction still
// opens the client (state 5) and is logged with -501. The server is in 5 whenever the INVITE_OK is
// the bent message, as it has finished its own part by then.
INSTANTIATE_TEST_SUITE_P(
    Table, HandshakeTable,
    ::testing::Values(
        HandshakeRow{"InviteOfThreeBytes", Half::client, 12, 3, 0, 2, 3, Half::server,
                     "[RX] Invalid packet received when expecting INVITE. Type: 0 Size: 3", 0},
        HandshakeRow{"InviteVersion0", Half::client, 24, 0, 0, 2, 6, Half::server,
                     "[RX] Unsupported protocol version specified in INVITE: 0", 0},
        HandshakeRow{"InviteOkOfFourBytes", Half::server, 12, 4, 28, 5, 5, Half::client,
                     "[RX] No redirect direction in INVITE_OK packet!", -501},
        HandshakeRow{"InviteOkVersion0", Half::server, 24, 0, 0, 6, 5, Half::client,
                     "[RX] Unsupported protocol version specified in INVITE_OK: 0", 0},
        HandshakeRow{"InviteOkOfWrongType", Half::server, 8, 2, 0, 2, 5, Half::client,
                     "[RX] Invalid packet received when expecting INVITE_OK. Type: 2 Size: 8", 0}),
    [](const ::testing::TestParamInfo<HandshakeRow> &info) { return std::string(info.param.name); });

TEST_F(Handshake, FourByteInviteOkOpensWithDirectionBoth) {
    vchan_host::DatagramFault rewrite{vchan_host::FaultKind::rewrite_u32, vchan_host::any_datagram(), 12, 4};
    // Cutting at 28 removes exactly the direction field, and the size of 4 written by the other
    // fault agrees with what is left.
    vchan_host::DatagramFault cut{vchan_host::FaultKind::truncate, vchan_host::any_datagram(), 0, 28};
    host().add_fault(Half::server, rewrite);
    host().add_fault(Half::server, cut);
    m_set_server_direction(0);
    ASSERT_EQ(1, host().init(Half::client));
    ASSERT_EQ(1, host().init(Half::server));
    // Set between init and connect, as open_with() does, so that 0 is in force when the handshake
    // runs. The server's 0 differs from the 1 the client ends up with, which therefore has to be
    // the client's own default.
    m_set_server_direction(0);
    host().connect();
    ASSERT_TRUE(wait_open());
    EXPECT_TRUE(wait_for_log(Half::client, "[RX] Clipboard redirect direction: [1]"));
    EXPECT_EQ(1u, m_direction(HALV_CLPBD_TEST_CLIENT));
    // The peer's version is not taken from a short answer.
    EXPECT_EQ(0u, count_log(Half::client, "Clipboard server protocol version [2]"));
}

TEST_F(Handshake, SecondChannelOpenedRestartsTheHandshake) {
    open_channel();
    // The server goes first and must be back in state 3 before the client is told; a new INVITE
    // that reached a server still in state 5 would not meet one that expects it.
    host().raise_channel_event(Half::server, 0);
    ASSERT_TRUE(wait_state(Half::server, 3));
    host().raise_channel_event(Half::client, 0);
    ASSERT_TRUE(wait_for_log(Half::server, "[TX] Sent INVITE_OK direction 1", 2));
    ASSERT_TRUE(wait_open());
    // The client logs its INVITE after the send, so the server may answer first.
    EXPECT_TRUE(wait_for_log(Half::client, "[TX] Sent INVITE", 2));
    const auto client = host().sent(Half::client);
    // Both handshakes begin with the same 28 bytes, so the second INVITE carries nothing over from
    // the first. Counting matches, not datagrams, leaves out the clipboard offers in between.
    EXPECT_EQ(2, std::count(client.begin(), client.end(), kInvite));
}

TEST_F(Handshake, HeldInviteOkKeepsTheClientWaitingUntilReleased) {
    // Type 1 is INVITE_OK, so the host holds back the answer alone and the INVITE still gets
    // through.
    host().add_fault(Half::server, {vchan_host::FaultKind::delay, vchan_host::packet_type_is(1)});
    ASSERT_EQ(1, host().init(Half::client));
    ASSERT_EQ(1, host().init(Half::server));
    host().connect();
    ASSERT_TRUE(wait_for_log(Half::server, "[TX] Sent INVITE_OK direction 1"));
    // The server has logged its send, so the INVITE has arrived and been answered; state 2 is the
    // client waiting for that answer.
    EXPECT_EQ(2u, m_handshake_state(HALV_CLPBD_TEST_CLIENT));
    host().release_held(Half::server);
    EXPECT_TRUE(wait_open());
}

// Directions: the server's policy decides what it sends and accepts; the
// client follows what INVITE_OK says. Each row bends one of the two so that
// the other half sends regardless, and checks the receiver's own check.
struct DirectionRow {
    // 0 disables the clipboard, 1 lets both halves send, 2 lets the client send and 3 the server.
    uint32_t direction;
    const char *client_gate;  // null: the client sends
    const char *server_gate;  // null: the server sends
    // True exactly when server_gate is null, just as server_takes_client_data goes with
    // client_gate: the receiver's check and the sender's gate follow the same rule.
    bool client_takes_server_data;
    bool server_takes_client_data;
};

void PrintTo(const DirectionRow &row, std::ostream *out) { *out << "direction " << row.direction; }

class Directions : public ClipboardChannel, public ::testing::WithParamInterface<DirectionRow> {
protected:
    void open_with(uint32_t server_policy, uint32_t client_believes) {
        // The direction stands at offset 28 of INVITE_OK (type 1). Rewriting it there gives the
        // client another value while the server keeps its own policy; when the two are equal no
        // fault is needed.
        if (client_believes != server_policy)
            host().add_fault(Half::server, {vchan_host::FaultKind::rewrite_u32, vchan_host::packet_type_is(1), 28,
                                            client_believes});
        ASSERT_EQ(1, host().init(Half::client));
        ASSERT_EQ(1, host().init(Half::server));
        // Has to come before connect(), because the server puts its direction into the INVITE_OK
        // it sends during the handshake.
        m_set_server_direction(server_policy);
        host().connect();
        ASSERT_TRUE(wait_open());
        ASSERT_TRUE(wait_for_log(Half::client, "[RX] Clipboard redirect direction: [" +
                                                   std::to_string(client_believes) + "]"));
        // The client offers its (empty) clipboard after the handshake; let
        // that offer end so that it cannot carry what the test sets next.
        ASSERT_TRUE(host().wait_until([&] {
            // The offer ends in one of two ways: it is sent, or the client's gate refuses it under
            // directions 0 and 3. Accepting just the first would make those rows time out.
            for (const auto &text : log_texts(Half::client))
                if (text == "Finished sending clipboard data" || text.rfind("Could not send datagram", 0) == 0)
                    return true;
            return false;
        }));
    }
};

TEST_P(Directions, ClientGateAndServerReceipt) {
    const DirectionRow &row = GetParam();
    // The server may send anything; the client holds the direction.
    open_with(1, row.direction);
    const Bytes text = text_bytes(100);
    // Counts are taken just before the clipboard is set, so the waits and comparisons below
    // measure this transfer and not the one from the handshake.
    const uint64_t server_changes = change_count(Half::server);
    set_clipboard(Half::client, {{13, text}});
    if (row.client_gate != nullptr) {
        EXPECT_TRUE(wait_for_log(Half::client, row.client_gate, 2));  // after the handshake and now
        EXPECT_EQ(server_changes, change_count(Half::server));
    } else {
        // Waits for two changes because a transfer consists of a Clear followed by the clip data;
        // after the first one the text might not be there yet.
        ASSERT_TRUE(wait_for_changes(Half::server, server_changes, 2));
        EXPECT_EQ(text, read_format(Half::server, 13));
    }
    // The server sends under its own direction 1; the client checks its own.
    const uint64_t client_changes = change_count(Half::client);
    set_clipboard(Half::server, {{1, Bytes{'s', 'r', 'v', 0}}});
    if (row.client_takes_server_data) {
        ASSERT_TRUE(wait_for_changes(Half::client, client_changes, 2));
        EXPECT_EQ((Bytes{'s', 'r', 'v', 0}), read_format(Half::client, 1));
    } else {
        const std::string why = " from the server: direction " + std::to_string(row.direction) +
                                " does not let it send";
        // The clip data comes after the Clear, so once its drop is logged the Clear has been dealt
        // with too. That is why the Clear can be counted without waiting, and why an unchanged
        // count now means that nothing got through.
        ASSERT_TRUE(wait_for_log(Half::client, "[RX] Dropped clip data" + why));
        EXPECT_EQ(1u, count_log(Half::client, "[RX] Dropped Clear" + why));
        EXPECT_EQ(client_changes, change_count(Half::client));
    }
}

TEST_P(Directions, ServerGateAndClientReceipt) {
    const DirectionRow &row = GetParam();
    // The server holds the direction; the client is told 1 and sends.
    open_with(row.direction, 1);
    // Taken after open_with(), when the client's own offer has ended. With direction 3, for
    // example, the server sends and the client takes it, but the client's later text is dropped by
    // the server's check.
    const uint64_t client_changes = change_count(Half::client);
    set_clipboard(Half::server, {{13, text_bytes(50)}});
    if (row.server_gate != nullptr) {
        EXPECT_TRUE(wait_for_log(Half::server, row.server_gate));
        EXPECT_EQ(client_changes, change_count(Half::client));
    } else {
        ASSERT_TRUE(wait_for_changes(Half::client, client_changes, 2));
        EXPECT_EQ(text_bytes(50), read_format(Half::client, 13));
    }
    const uint64_t server_changes = change_count(Half::server);
    set_clipboard(Half::client, {{13, text_bytes(70)}});
    if (row.server_takes_client_data) {
        ASSERT_TRUE(wait_for_changes(Half::server, server_changes, 2));
        EXPECT_EQ(text_bytes(70), read_format(Half::server, 13));
    } else {
        const std::string why = " from the client: direction " + std::to_string(row.direction) +
                                " does not let it send";
        ASSERT_TRUE(wait_for_log(Half::server, "[RX] Dropped clip data" + why));
        EXPECT_EQ(1u, count_log(Half::server, "[RX] Dropped Clear" + why));
        EXPECT_EQ(server_changes, change_count(Half::server));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Directions,
    ::testing::Values(
        DirectionRow{0, "Could not send datagram; clipboard is disabled",
                     "Could not send datagram; clipboard is disabled", false, false},
        DirectionRow{1, nullptr, nullptr, true, true},
        DirectionRow{2, nullptr,
                     "Could not send datagram; clipboard is on the server side and direction is client to agent only",
                     false, true},
        DirectionRow{3,
                     "Could not send datagram; clipboard is on the client side and direction is agent to client only",
                     nullptr, true, false}),
    [](const ::testing::TestParamInfo<DirectionRow> &info) {
        // gtest wants unique test names of letters, digits and underscores, so the number is
        // appended to a word instead of reusing the text from PrintTo().
        return "Direction" + std::to_string(info.param.direction);
    });

}  // namespace
}  // namespace clipboard_test
