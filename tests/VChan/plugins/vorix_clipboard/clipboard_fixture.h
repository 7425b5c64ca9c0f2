// A stand-in host with both halves of the test build loaded, and helpers to
// build datagrams and reach the halves' memory clipboards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halv_clpbd_test.h"
#include "vchan_host/vchan_host_test_control.h"

namespace clipboard_test {

using vchan_host::Datagram;
using vchan_host::Half;
using Bytes = std::vector<uint8_t>;

struct Header {
    uint32_t operation = 0;
    uint32_t compression = 0;
    uint32_t type = 0;
    uint32_t length = 0;
    uint32_t format = 0;
    uint32_t last = 1;
};

bool operator==(const Header &a, const Header &b);
std::ostream &operator<<(std::ostream &out, const Header &header);

Datagram make_datagram(const Header &header, const Bytes &payload);
Header header_of(const Datagram &datagram);
Bytes payload_of(const Datagram &datagram);
uint32_t u32_at(const Bytes &bytes, size_t offset);
// A clip-data message cut into datagrams the way a sender cuts it.
std::vector<Datagram> clip_data_message(uint32_t format, const Bytes &body, uint32_t compression = 0);

Bytes random_bytes(size_t size, uint32_t seed);
Bytes text_bytes(size_t size);
Bytes zlib_compress(const Bytes &input);

const char *test_plugin_path();
const char *production_plugin_path();

class ClipboardChannel : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual vchan_host::HostSettings host_settings() const { return {}; }
    virtual const char *plugin_path() const { return test_plugin_path(); }

    vchan_host::Host &host() { return *m_host; }
    // Init both halves, connect, and wait until both are open.
    void open_channel();
    // Each wait that runs out says what it waited for and what it saw.
    ::testing::AssertionResult wait_open();
    ::testing::AssertionResult wait_state(Half half, uint32_t state);

    void set_clipboard(Half half, const std::vector<std::pair<uint32_t, Bytes>> &formats);
    std::optional<Bytes> read_format(Half half, uint32_t format);
    uint32_t format_count(Half half);
    uint64_t change_count(Half half);
    // Waits until the half's clipboard has changed `changes` times since `since`.
    ::testing::AssertionResult wait_for_changes(Half half, uint64_t since, uint64_t changes);
    // What the half sent after its handshake message.
    std::vector<Datagram> sent_after_handshake(Half half);
    std::vector<std::string> log_texts(Half half);
    size_t count_log(Half half, const std::string &text) { return m_host->count_log(half, text); }
    ::testing::AssertionResult wait_for_log(Half half, const std::string &text, size_t times = 1);
    ::testing::AssertionResult wait_for_sent(Half from, size_t count);

    std::unique_ptr<vchan_host::Host> m_host;
    decltype(&halv_clpbd_test_set_clipboard) m_set_clipboard = nullptr;
    decltype(&halv_clpbd_test_read_format) m_read_format = nullptr;
    decltype(&halv_clpbd_test_list_formats) m_list_formats = nullptr;
    decltype(&halv_clpbd_test_change_count) m_change_count = nullptr;
    decltype(&halv_clpbd_test_wait_for_change) m_wait_for_change = nullptr;
    decltype(&halv_clpbd_test_wait_listener_idle) m_wait_listener_idle = nullptr;
    decltype(&halv_clpbd_test_set_server_direction) m_set_server_direction = nullptr;
    decltype(&halv_clpbd_test_ensure_capacity) m_ensure_capacity = nullptr;
    decltype(&halv_clpbd_test_set_decompressed_limit) m_set_decompressed_limit = nullptr;
    decltype(&halv_clpbd_test_fresh_large_blocks) m_fresh_large_blocks = nullptr;
    decltype(&halv_clpbd_test_kept_bytes) m_kept_bytes = nullptr;
    decltype(&halv_clpbd_test_self_change_counter) m_self_change_counter = nullptr;
    decltype(&halv_clpbd_test_handshake_state) m_handshake_state = nullptr;
    decltype(&halv_clpbd_test_direction) m_direction = nullptr;
};

inline uint32_t half_index(Half half) { return static_cast<uint32_t>(half); }
using vchan_host::half_name;

// The waits of the host, as assertions that say what did not come.
::testing::AssertionResult host_logged(const vchan_host::Host &host, Half half, const std::string &text,
                                       size_t times = 1);
::testing::AssertionResult host_sent(const vchan_host::Host &host, Half from, size_t count);

// A test build's exit waits for the half's threads as long as they take: the
// production wait (100 ms, then the thread is terminated) is a real-time limit
// a loaded machine overruns, and a thread cut off inside the allocator or
// holding the host's lock leaves the next call hung without a word.
void wait_for_threads_at_exit(vchan_host::Host &host);

// Ends the host (each initialised half's exit, then the plug-in's unloading)
// beside the test's thread, which says now and then that it still waits.
void end_host_patiently(std::unique_ptr<vchan_host::Host> &host);

// Until the half's listener waits for the next datagram. The plug-in's own
// wait has a bound; asked again each time it runs out, a slow machine makes
// the wait longer, not failed.
void wait_until_listener_idle(decltype(&halv_clpbd_test_wait_listener_idle) listener_idle, Half half);

}  // namespace clipboard_test
