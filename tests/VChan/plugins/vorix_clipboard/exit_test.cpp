// Exit in the middle of things: during a large send and while the listener
// waits, a few rounds each, with the plug-in unloaded after every round. The
// sanitizers see every thread, event and block the plug-in leaves behind.
// The host holds the work under way until exit has begun, so each round
// exits from the moment it names however loaded the machine; many rounds on
// a loaded machine are the stress run's work (scripts/stress-tests.sh 20
// ExitRounds), not every test run's.
#include <algorithm>
#include <string>

#include "clipboard_fixture.h"
#include "vorix_vchan_clipboard.h"

namespace clipboard_test {
namespace {

// Both settings of the callbacks raised during exit, twice each. Each round
// of the large send costs a second or more (a 20 MiB body is compressed in a
// debug build), many on a loaded machine or under Wine.
constexpr int kRounds = 4;
constexpr uint32_t kClipData = 2;

size_t index_of(const std::vector<vchan_host::LogLine> &lines, const std::string &text) {
    const auto found =
        std::find_if(lines.begin(), lines.end(), [&](const vchan_host::LogLine &line) { return line.text == text; });
    return static_cast<size_t>(found - lines.begin());
}

// The half's three threads ended, and nothing of the half ran
// after it began to exit.
void expect_clean_exit(vchan_host::Host &host, Half half) {
    const auto lines = host.log(half);
    const size_t exiting = index_of(lines, "Exiting vchan halv_clpbd...");
    const size_t listener = index_of(lines, "Exiting messaging thread...");
    const size_t rx = index_of(lines, "Exiting RX thread...");
    const size_t tx = index_of(lines, "Exiting TX thread...");
    ASSERT_LT(exiting, lines.size());
    EXPECT_LT(listener, lines.size());
    EXPECT_LT(rx, lines.size());
    EXPECT_LT(tx, lines.size());
    for (size_t i = exiting; i < lines.size(); ++i) {
        EXPECT_EQ(std::string::npos, lines[i].text.find("Received event")) << lines[i].text;
        EXPECT_EQ(std::string::npos, lines[i].text.find("connect_callback")) << lines[i].text;
        EXPECT_EQ(std::string::npos, lines[i].text.find("Opening vchan")) << lines[i].text;
    }
    EXPECT_EQ(0u, host.calls_after_exit(half));
}

// The call the host holds until the half's exit has begun, so that exit
// comes while the work behind it is provably unfinished.
::testing::AssertionResult call_held(const vchan_host::Host &host, Half half, const std::string &call) {
    if (host.wait_until([&] { return host.held_calls(half) == 1; },
                        std::string("the host to hold the ") + half_name(half) + " half's " + call))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited for the host to hold the " << half_name(half) << " half's " << call
                                         << "; it sent " << host.sent_count(half) << " datagrams";
}

// The host lets a held call go only once exit has begun; by the time exit
// has returned, the half's thread must have taken it up and left the host.
::testing::AssertionResult held_until_exit(const vchan_host::Host &host, Half half) {
    if (host.held_calls(half) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the " << half_name(half)
                                         << " half's held call was still held when its exit returned";
}

size_t clip_data_count(const std::vector<Datagram> &datagrams) {
    const auto is_clip_data = vchan_host::packet_type_is(kClipData);
    return static_cast<size_t>(std::count_if(datagrams.begin(), datagrams.end(), is_clip_data));
}

class ExitRounds : public ::testing::Test {
protected:
    std::unique_ptr<vchan_host::Host> open_host() {
        auto host = std::make_unique<vchan_host::Host>(test_plugin_path());
        EXPECT_TRUE(host->loaded()) << host->load_error();
        set_clipboard = host->plugin_function<decltype(&halv_clpbd_test_set_clipboard)>("halv_clpbd_test_set_clipboard");
        state = host->plugin_function<decltype(&halv_clpbd_test_handshake_state)>("halv_clpbd_test_handshake_state");
        listener_idle =
            host->plugin_function<decltype(&halv_clpbd_test_wait_listener_idle)>("halv_clpbd_test_wait_listener_idle");
        // A thread that needs more than 100 ms on a busy machine is not hung;
        // one that never ends still fails the round, after a minute.
        auto set_exit_wait =
            host->plugin_function<decltype(&halv_clpbd_test_set_exit_wait)>("halv_clpbd_test_set_exit_wait");
        EXPECT_NE(nullptr, set_exit_wait);
        if (set_exit_wait != nullptr) set_exit_wait(60000);
        EXPECT_EQ(1, host->init(Half::client));
        EXPECT_EQ(1, host->init(Half::server));
        host->connect();
        EXPECT_TRUE(host->wait_until([&] { return state(0) == 5 && state(1) == 5; }, "both halves to open"))
            << "waited for both halves to open; their handshake states are " << state(0) << " and " << state(1);
        return host;
    }

    decltype(&halv_clpbd_test_set_clipboard) set_clipboard = nullptr;
    decltype(&halv_clpbd_test_handshake_state) state = nullptr;
    decltype(&halv_clpbd_test_wait_listener_idle) listener_idle = nullptr;
};

// The 20 MiB body goes out in 6827 chunks. The channel congests before the
// round's chunk: its send waits until the half's exit has begun, which the
// send would otherwise now and then outrun on a loaded machine.
TEST_F(ExitRounds, DuringALargeSend) {
    const Bytes large = random_bytes(20u << 20, 20);
    const uint32_t id = 13;
    const void *data = large.data();
    const auto size = static_cast<uint32_t>(large.size());
    // The first chunk, early, half-way and the last but one.
    constexpr unsigned kHeldChunk[kRounds] = {1, 100, 3414, 6826};
    for (int round = 0; round < kRounds; ++round) {
        auto host = open_host();
        host->raise_callbacks_during_exit(Half::client, round % 2 == 0);
        host->raise_callbacks_during_exit(Half::server, round % 2 == 0);
        const unsigned held = kHeldChunk[round];
        host->hold_send_until_exit(Half::client, vchan_host::packet_type_is(kClipData), held - 1);
        set_clipboard(HALV_CLPBD_TEST_CLIENT, &id, &data, &size, 1);
        ASSERT_TRUE(call_held(*host, Half::client, "send of chunk " + std::to_string(held))) << "round " << round;
        EXPECT_EQ(1, host->exit(Half::client));
        EXPECT_EQ(1, host->exit(Half::server));
        EXPECT_TRUE(held_until_exit(*host, Half::client));
        expect_clean_exit(*host, Half::client);
        expect_clean_exit(*host, Half::server);
        // The held chunk goes out; none after it.
        EXPECT_EQ(held, clip_data_count(host->sent(Half::client))) << "the send went on after exit began";
        if (HasFailure()) break;
    }
}

// Exit as the transmit thread sets out to compress a 20 MiB body (seconds of
// work under Wine): with the production wait of 100 ms the thread must see
// exit and end by itself, never be cut off inside the allocator or zlib. The
// host holds the thread's log line that announces the compression until exit
// has begun, which the compression would otherwise now and then outrun.
TEST_F(ExitRounds, DuringTheCompressionOfALargeBody) {
    const Bytes large = random_bytes(20u << 20, 21);
    const uint32_t id = 13;
    const void *data = large.data();
    const auto size = static_cast<uint32_t>(large.size());
    for (int round = 0; round < 2; ++round) {
        auto host = open_host();
        auto set_exit_wait =
            host->plugin_function<decltype(&halv_clpbd_test_set_exit_wait)>("halv_clpbd_test_set_exit_wait");
        ASSERT_NE(nullptr, set_exit_wait);
        const size_t before = host->sent_count(Half::client);
        host->hold_log_until_exit(Half::client, "[TX] Compressing 20971520 bytes...");
        set_clipboard(HALV_CLPBD_TEST_CLIENT, &id, &data, &size, 1);
        ASSERT_TRUE(call_held(*host, Half::client, "log line before compressing")) << "round " << round;
        set_exit_wait(100);
        EXPECT_EQ(1, host->exit(Half::client));
        set_exit_wait(60000);
        EXPECT_EQ(1, host->exit(Half::server));
        EXPECT_TRUE(held_until_exit(*host, Half::client));
        expect_clean_exit(*host, Half::client);
        // Clear went out, no clip data: the body was still being prepared.
        EXPECT_EQ(before + 1, host->sent_count(Half::client));
        if (HasFailure()) break;
    }
}

TEST_F(ExitRounds, WhileTheListenerWaits) {
    for (int round = 0; round < kRounds; ++round) {
        auto host = open_host();
        host->raise_callbacks_during_exit(Half::client, round % 2 == 1);
        wait_until_listener_idle(listener_idle, Half::client);
        wait_until_listener_idle(listener_idle, Half::server);
        EXPECT_EQ(1, host->exit(Half::server));
        EXPECT_EQ(1, host->exit(Half::client));
        expect_clean_exit(*host, Half::client);
        expect_clean_exit(*host, Half::server);
        if (HasFailure()) break;
    }
}

TEST_F(ExitRounds, ExitRefusesAContextThatIsNotItsHalf) {
    auto host = open_host();
    auto client_exit = host->plugin_function<vorix_vchan_plugin_exit_fn>("vorix_vchan_plugin_client_exit");
    ASSERT_NE(nullptr, client_exit);
    int not_an_instance = 0;
    EXPECT_EQ(0, client_exit(nullptr));
    EXPECT_EQ(0, client_exit(&not_an_instance));
    EXPECT_EQ(0u, host->count_log(Half::client, "Exiting vchan halv_clpbd..."));
}

}  // namespace
}  // namespace clipboard_test
