/*
 * Builds and takes apart clipboard datagrams, makes test payloads, and drives a host that has both
 * halves of the plug-in loaded. SetUp loads the plug-in and looks up its test functions by name;
 * the fixture's helpers then reach each half's clipboard, state and counters through those
 * pointers, while logs and sent datagrams come from the host. A test normally calls open_channel
 * first, then changes a clipboard and waits. The waits return assertion results, so one that runs
 * out explains itself in the test's output.
 */
#include "clipboard_fixture.h"

#include <zlib.h>

#include <cstdio>
#include <ostream>
#include <random>

namespace clipboard_test {

bool operator==(const Header &a, const Header &b) {
    return a.operation == b.operation && a.compression == b.compression && a.type == b.type &&
           a.length == b.length && a.format == b.format && a.last == b.last;
}

// GoogleTest prints a Header through this operator when a comparison fails, so a mismatch shows
// named fields instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Header &h) {
    return out << "{op " << h.operation << " comp " << h.compression << " type " << h.type << " len " << h.length
               << " fmt " << h.format << " last " << h.last << "}";
}

// Reads little-endian, lowest byte first: 05 00 01 00 gives 0x00010005, or 65541. The at() calls
// throw std::out_of_range when fewer than four bytes remain, so a short datagram ends the test
// with an exception rather than a stray read.
uint32_t u32_at(const Bytes &bytes, size_t offset) {
    return uint32_t(bytes.at(offset)) | uint32_t(bytes.at(offset + 1)) << 8 | uint32_t(bytes.at(offset + 2)) << 16 |
           uint32_t(bytes.at(offset + 3)) << 24;
}

// Writes the six fields in the order header_of reads them, 24 bytes in all, then the payload.
// header.length goes out as given and is not checked against the payload, so a test can build a
// datagram whose length is wrong.
Datagram make_datagram(const Header &header, const Bytes &payload) {
    Datagram datagram;
    for (uint32_t field : {header.operation, header.compression, header.type, header.length, header.format,
                           header.last})
        for (int i = 0; i < 4; ++i) datagram.push_back(static_cast<uint8_t>(field >> (8 * i)));
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

Header header_of(const Datagram &d) {
    return {u32_at(d, 0), u32_at(d, 4), u32_at(d, 8), u32_at(d, 12), u32_at(d, 16), u32_at(d, 20)};
}

// Needs a datagram of at least 24 bytes, since the iterator arithmetic has no bounds check; one of
// exactly 24 gives an empty payload.
Bytes payload_of(const Datagram &datagram) { return Bytes(datagram.begin() + 24, datagram.end()); }

// Only labels the datagrams with the compression value; the body must already be in that form. A
// body of 7000 bytes becomes chunks of 3072, 3072 and 856, with last set on the third alone. An
// empty body yields no datagrams, so nothing carries the last mark.
std::vector<Datagram> clip_data_message(uint32_t format, const Bytes &body, uint32_t compression) {
    std::vector<Datagram> out;
    for (size_t offset = 0; offset < body.size(); offset += 3072) {
        const size_t chunk = std::min<size_t>(3072, body.size() - offset);
        // The length is that of this chunk, not of the whole body. Comparing the chunk's end with
        // the body's size also marks the right datagram when the body is an exact multiple: 6144
        // bytes give two, the second being last.
        const Header header{1, compression, 2, static_cast<uint32_t>(chunk), format,
                            offset + chunk == body.size() ? 1u : 0u};
        out.push_back(make_datagram(header, Bytes(body.begin() + offset, body.begin() + offset + chunk)));
    }
    return out;
}

Bytes random_bytes(size_t size, uint32_t seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every
    // platform and a failure can be repeated.
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto &byte : bytes) byte = static_cast<uint8_t>(generator());
    return bytes;
}

Bytes text_bytes(size_t size) {
    static const std::string line = "Copy and paste between the desktops, line after line of plain text.\r\n";
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(line[i % line.size()]);
    return bytes;
}

Bytes zlib_compress(const Bytes &input) {
    // size goes in as the capacity and comes back as the length written. compressBound gives the
    // worst case, so even input that doesn't shrink fits; the resize below then drops the unused
    // tail.
    uLongf size = compressBound(input.size());
    Bytes out(size);
    compress2(out.data(), &size, input.data(), input.size(), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

const char *test_plugin_path() { return VORIX_CLIPBOARD_TEST_PLUGIN; }
const char *production_plugin_path() { return VORIX_CLIPBOARD_PLUGIN; }

void ClipboardChannel::SetUp() {
    // Both virtual calls reach a derived fixture's overrides, because GoogleTest runs SetUp after
    // the constructor has finished.
    m_host = std::make_unique<vchan_host::Host>(plugin_path(), host_settings());
    ASSERT_TRUE(m_host->loaded()) << m_host->load_error();
// The member's own type is the type asked of the host, so the two can't drift apart. A name that
// isn't found fails here and leaves SetUp, and GoogleTest then skips the test body instead of
// calling through a null pointer.
#define HALV_BIND(member, name) member = m_host->plugin_function<decltype(member)>(#name); ASSERT_NE(nullptr, member)
    HALV_BIND(m_set_clipboard, halv_clpbd_test_set_clipboard);
    HALV_BIND(m_read_format, halv_clpbd_test_read_format);
    HALV_BIND(m_list_formats, halv_clpbd_test_list_formats);
    HALV_BIND(m_change_count, halv_clpbd_test_change_count);
    HALV_BIND(m_wait_for_change, halv_clpbd_test_wait_for_change);
    HALV_BIND(m_wait_listener_idle, halv_clpbd_test_wait_listener_idle);
    HALV_BIND(m_set_server_direction, halv_clpbd_test_set_server_direction);
    HALV_BIND(m_ensure_capacity, halv_clpbd_test_ensure_capacity);
    HALV_BIND(m_set_decompressed_limit, halv_clpbd_test_set_decompressed_limit);
    HALV_BIND(m_self_change_counter, halv_clpbd_test_self_change_counter);
    HALV_BIND(m_handshake_state, halv_clpbd_test_handshake_state);
    HALV_BIND(m_direction, halv_clpbd_test_direction);
#undef HALV_BIND
}

// A failed test shows what both halves logged, which is most of the story.
void ClipboardChannel::TearDown() {
    // TearDown runs even when SetUp failed, hence the check of m_host. The logs belong to the
    // host, so they must be printed before the reset below.
    if (HasFailure() && m_host) {
        for (Half half : {Half::client, Half::server})
            for (const auto &line : m_host->log(half))
                std::printf("%s %u %d %s\n", half == Half::client ? "client" : "server", line.level, line.code,
                            line.text.c_str());
    }
    m_host.reset();
}

::testing::AssertionResult host_logged(const vchan_host::Host &host, Half half, const std::string &text,
                                       size_t times) {
    if (host.wait_for_log(half, text, times)) return ::testing::AssertionSuccess();
    // The count is read after the wait has run out, so it may include a line that came just too
    // late.
    return ::testing::AssertionFailure() << "waited for the " << half_name(half) << " half to log \"" << text
                                         << "\" " << times << " time(s); it logged it "
                                         << host.count_log(half, text) << " time(s)";
}

::testing::AssertionResult host_sent(const vchan_host::Host &host, Half from, size_t count) {
    if (host.wait_for_sent(from, count)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited for the " << half_name(from) << " half to send " << count
                                         << " datagrams; it sent " << host.sent_count(from);
}

::testing::AssertionResult ClipboardChannel::wait_for_log(Half half, const std::string &text, size_t times) {
    return host_logged(*m_host, half, text, times);
}

::testing::AssertionResult ClipboardChannel::wait_for_sent(Half from, size_t count) {
    return host_sent(*m_host, from, count);
}

::testing::AssertionResult ClipboardChannel::wait_state(Half half, uint32_t state) {
    // Waits for exactly this state, not for at least this state, so it suits states in which a
    // half stays.
    if (m_host->wait_until([&] { return m_handshake_state(half_index(half)) == state; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited for the " << half_name(half) << " half's handshake state "
                                         << state << "; it stayed at " << m_handshake_state(half_index(half));
}

::testing::AssertionResult ClipboardChannel::wait_open() {
    // A client that doesn't open is reported at once, without waiting for the server too.
    const ::testing::AssertionResult client = wait_state(Half::client, 5);
    return client ? wait_state(Half::server, 5) : client;
}

// A failed ASSERT here returns only from this helper; a caller that must not go on has to check
// for a fatal failure itself.
void ClipboardChannel::open_channel() {
    ASSERT_EQ(1, m_host->init(Half::client));
    ASSERT_EQ(1, m_host->init(Half::server));
    m_host->connect();
    ASSERT_TRUE(wait_open());
    // The client offers its clipboard right after the handshake; with an
    // empty clipboard that ends in this line.
    ASSERT_TRUE(wait_for_log(Half::client, "Finished sending clipboard data"));
}

// Turns the pairs into three parallel arrays, where entry i of each describes one format. The data
// pointers point into the caller's vectors, which this function doesn't copy.
void ClipboardChannel::set_clipboard(Half half, const std::vector<std::pair<uint32_t, Bytes>> &formats) {
    std::vector<uint32_t> ids;
    std::vector<const void *> data;
    std::vector<uint32_t> sizes;
    for (const auto &format : formats) {
        ids.push_back(format.first);
        data.push_back(format.second.data());
        sizes.push_back(static_cast<uint32_t>(format.second.size()));
    }
    m_set_clipboard(half_index(half), ids.data(), data.data(), sizes.data(), static_cast<uint32_t>(ids.size()));
}

std::optional<Bytes> ClipboardChannel::read_format(Half half, uint32_t format) {
    uint32_t size = 0;
    // The first call passes no buffer and only learns the size. A zero result becomes nullopt, so
    // an empty Bytes means the call succeeded with size 0. The clipboard should not change before
    // the second call, which fills a buffer of the size found here.
    if (!m_read_format(half_index(half), format, nullptr, 0, &size)) return std::nullopt;
    Bytes bytes(size);
    m_read_format(half_index(half), format, bytes.data(), size, &size);
    return bytes;
}

uint32_t ClipboardChannel::format_count(Half half) { return m_list_formats(half_index(half), nullptr, 0); }

uint64_t ClipboardChannel::change_count(Half half) { return m_change_count(half_index(half)); }

::testing::AssertionResult ClipboardChannel::wait_for_changes(Half half, uint64_t since, uint64_t changes) {
    // With since 4 and changes 2 it waits for the count to pass 5, and 6 or more succeeds. Read
    // since before the action that causes the change, or that change is missed. changes must be at
    // least 1, as 0 with since 0 would wrap round.
    const uint64_t reached = m_wait_for_change(half_index(half), since + changes - 1, 60000);
    if (reached >= since + changes) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited for the " << half_name(half) << " half's clipboard to change "
                                         << changes << " time(s) after change " << since << "; it reached "
                                         << reached;
}

std::vector<Datagram> ClipboardChannel::sent_after_handshake(Half half) {
    std::vector<Datagram> sent = m_host->sent(half);
    // Relies on the handshake being the first datagram the half sent, so index 0 of the result is
    // the one after it. Erasing from an empty vector is undefined, hence the check for a half that
    // has sent nothing.
    if (!sent.empty()) sent.erase(sent.begin());
    return sent;
}

std::vector<std::string> ClipboardChannel::log_texts(Half half) {
    std::vector<std::string> texts;
    for (const auto &line : m_host->log(half)) texts.push_back(line.text);
    return texts;
}

}  // namespace clipboard_test
