// How much memory the production plug-in takes for the largest content it
// allows, in each direction: its client half runs in a vchan_host_relay
// process on an Xvfb of the test's own, and the test plays the host's end of
// the channel over TCP. The figure is the relay's peak resident memory above
// what it held before, read from /proc.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x11_requestor.h"
#include "x11_test_support.h"

namespace {

using x11_test::Bytes;

constexpr uint64_t kMiB = 1u << 20;
// The plug-in's bound on a body and on each form of it.
constexpr uint64_t kBodyLimit = 128 * kMiB;
// Room for what a process needs besides the content: the channel's own
// buffers, the allocator's and (in the sanitizer build) its shadow.
constexpr uint64_t kOverhead = 48 * kMiB;

void put_u32(Bytes &out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

Bytes datagram(uint32_t operation, uint32_t compression, uint32_t type, const unsigned char *payload, uint32_t length,
               uint32_t format, uint32_t last) {
    Bytes out;
    for (uint32_t field : {operation, compression, type, length, format, last}) put_u32(out, field);
    out.insert(out.end(), payload, payload + length);
    return out;
}

// UTF-16LE text of one repeated character, a NUL unit at the end, `size`
// bytes in all, deflated.
Bytes deflated_text(char16_t character, uint64_t size) {
    Bytes text(size);
    for (uint64_t at = 0; at + 1 < size; at += 2) text[at] = character & 0xFF, text[at + 1] = character >> 8;
    text[size - 2] = text[size - 1] = 0;
    uLongf packed_size = compressBound(text.size());
    Bytes packed(packed_size);
    compress2(packed.data(), &packed_size, text.data(), text.size(), 9);
    packed.resize(packed_size);
    return packed;
}

// `head`, then `unit` repeated up to `size` bytes in all, then `tail` within
// that size, deflated piece by piece: the test never holds the whole content.
Bytes deflated(const Bytes &head, const Bytes &unit, uint64_t size, const Bytes &tail) {
    z_stream stream{};
    deflateInit(&stream, 9);
    Bytes packed, pattern, out(1u << 16);
    while (pattern.size() < (1u << 20)) pattern.insert(pattern.end(), unit.begin(), unit.end());
    uint64_t made = 0;
    auto feed = [&](const Bytes &bytes, int flush) {
        stream.next_in = const_cast<unsigned char *>(bytes.data());
        stream.avail_in = static_cast<uInt>(bytes.size());
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            packed.insert(packed.end(), out.data(), out.data() + (out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
        made += bytes.size();
    };
    feed(head, Z_NO_FLUSH);
    const uint64_t body_end = size - tail.size();
    while (made < body_end) {
        const uint64_t piece = std::min<uint64_t>(pattern.size(), body_end - made);
        feed(Bytes(pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(piece)), Z_NO_FLUSH);
    }
    feed(tail, Z_FINISH);
    deflateEnd(&stream);
    return packed;
}

// A 32 bpp format-8 body with the masks this family writes: a 40-byte
// header, three masks, then `width` x `height` pixels of one colour.
Bytes deflated_image(uint32_t width, uint32_t height) {
    Bytes head;
    for (uint32_t field : {40u, width, height, 1u | 32u << 16, 3u, width * height * 4, 0u, 0u, 0u, 0u, 0x000000FFu,
                           0x0000FF00u, 0x00FF0000u})
        put_u32(head, field);
    return deflated(head, {0x30, 0x60, 0xC0, 0xFF}, head.size() + uint64_t(width) * height * 4, {});
}

uint64_t status_kib(pid_t pid, const char *field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

// The host's end of the channel: a TCP listener the relay connects to; it
// answers the INVITE and keeps what the half sends.
class HostEnd {
public:
    HostEnd() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~HostEnd() {
        if (m_socket >= 0) shutdown(m_socket, SHUT_RDWR);
        if (m_reader.joinable()) m_reader.join();
        if (m_socket >= 0) close(m_socket);
        close(m_listener);
    }

    uint16_t port() const { return m_port; }

    // Takes the relay's connection and reads its datagrams from then on.
    bool accept_relay() {
        m_socket = accept(m_listener, nullptr, nullptr);
        if (m_socket < 0) return false;
        m_reader = std::thread([this] { read_loop(); });
        return true;
    }

    bool send(const Bytes &datagram) {
        Bytes frame;
        put_u32(frame, static_cast<uint32_t>(datagram.size()));
        frame.insert(frame.end(), datagram.begin(), datagram.end());
        for (size_t at = 0; at < frame.size();) {
            const ssize_t sent = ::send(m_socket, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            at += static_cast<size_t>(sent);
        }
        return true;
    }

    // A clip-data message cut into datagrams as a sender cuts it.
    bool send_message(uint32_t format, uint32_t compression, const Bytes &body) {
        return send_message_part(format, compression, body, 0, body.size());
    }

    // The datagrams of the body's bytes [from, to), `from` and `to` on
    // datagram bounds; the one that ends the body is marked last.
    bool send_message_part(uint32_t format, uint32_t compression, const Bytes &body, size_t from, size_t to) {
        for (size_t at = from; at < to; at += 3072) {
            const auto length = static_cast<uint32_t>(std::min<size_t>(3072, body.size() - at));
            const uint32_t last = at + length == body.size() ? 1 : 0;
            if (!send(datagram(1, compression, 2, body.data() + at, length, format, last))) return false;
        }
        return true;
    }

    uint64_t clip_data_bytes() const { return m_clip_data_bytes; }

private:
    bool receive_all(void *bytes, size_t length) {
        for (size_t at = 0; at < length;) {
            const ssize_t got = recv(m_socket, static_cast<char *>(bytes) + at, length - at, 0);
            if (got <= 0) return false;
            at += static_cast<size_t>(got);
        }
        return true;
    }
    void read_loop() {
        unsigned char frame[4 + 3096];
        for (;;) {
            if (!receive_all(frame, 4)) return;
            const uint32_t length = uint32_t(frame[0]) | uint32_t(frame[1]) << 8 | uint32_t(frame[2]) << 16 |
                                    uint32_t(frame[3]) << 24;
            if (length > 3096 || !receive_all(frame + 4, length)) return;
            if (length >= 24 && frame[4 + 8] == 2) m_clip_data_bytes += length - 24;
        }
    }

    int m_listener = -1;
    int m_socket = -1;
    uint16_t m_port = 0;
    std::thread m_reader;
    std::atomic<uint64_t> m_clip_data_bytes{0};
};

class PeakMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_xvfb.running()) << "Xvfb did not start";
        ASSERT_NE(0, m_host.port());
        // Freed blocks go back at once, so that the figure is what is held, not
        // what the sanitizer keeps in quarantine.
        const char *const no_quarantine = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
        std::vector<std::string> environment;
        std::string asan = std::string("ASAN_OPTIONS=") + no_quarantine;
        for (const auto &entry : x11_test::environment_with_display(m_xvfb.display())) {
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
                asan = entry + ":" + no_quarantine;
            else
                environment.push_back(entry);
        }
        environment.push_back(asan);
        std::vector<std::string> arguments{VCHAN_HOST_RELAY, "--half", "client", "--plugin", m_plugin,
                                           "--connect", "127.0.0.1:" + std::to_string(m_host.port())};
        arguments.insert(arguments.end(), m_relay_options.begin(), m_relay_options.end());
        m_relay = std::make_unique<x11_test::LineProgram>(arguments, environment);
        ASSERT_TRUE(m_host.accept_relay());
        ASSERT_TRUE(m_relay->wait_for("[TX] Sent INVITE"));
        const unsigned char invite_ok[8] = {2, 0, 0, 0, 1, 0, 0, 0};
        ASSERT_TRUE(m_host.send(datagram(0, 0, 1, invite_ok, 8, 0, 1)));
        ASSERT_TRUE(m_relay->wait_for("[TX] No supported formats on the clipboard"));
        m_baseline_kib = status_kib(m_relay->pid(), "VmRSS:");
    }

    void TearDown() override {
        if (HasFailure() && m_relay)
            for (const auto &line : m_relay->lines())
                if (line.find("] 3 ") == std::string::npos) std::printf("%s\n", line.c_str());
        m_relay.reset();
    }

    uint64_t peak_above_baseline() const {
        const uint64_t peak = status_kib(m_relay->pid(), "VmHWM:");
        return (peak > m_baseline_kib ? peak - m_baseline_kib : 0) * 1024;
    }

    std::string m_plugin = VORIX_CLIPBOARD_PLUGIN;
    std::vector<std::string> m_relay_options;
    x11_test::Xvfb m_xvfb;
    HostEnd m_host;
    std::unique_ptr<x11_test::LineProgram> m_relay;
    uint64_t m_baseline_kib = 0;
    x11_test::TempFolder m_folder;
};

struct Row {
    const char *name;
    // Content the host sends (format 13, deflated), or else what another
    // application copies on the desktop (UTF8_STRING).
    char16_t host_character;
    char desktop_character;
    uint64_t size;
    const char *outcome;  // the relay's line that ends the handling
};

void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

class PeakMemoryTable : public PeakMemory, public ::testing::WithParamInterface<Row> {};

TEST_P(PeakMemoryTable, StaysWithinTwiceTheBodyLimit) {
    const Row &row = GetParam();
    std::unique_ptr<x11_test::XclipCopy> copy;
    if (row.host_character != 0) {
        const Bytes bomb = deflated_text(row.host_character, row.size);
        ASSERT_TRUE(m_host.send(datagram(0, 0, 0, nullptr, 0, 0, 1)));
        ASSERT_TRUE(m_host.send_message(13, 1, bomb));
    } else {
        copy = std::make_unique<x11_test::XclipCopy>(m_xvfb.display(), "UTF8_STRING",
                                                     m_folder.write("copied", Bytes(row.size, row.desktop_character)));
    }
    // The largest content takes a sanitizer build seconds per pass; a
    // loaded machine many times that.
    ASSERT_TRUE(m_relay->wait_for(row.outcome, 1, std::chrono::seconds(240)));
    const uint64_t peak = peak_above_baseline();
    std::printf("peak above baseline: %.1f MiB\n", double(peak) / kMiB);
    EXPECT_LE(peak, 2 * kBodyLimit + kOverhead);
}

const char *const kAdded = "Added to clipboard with result 1";

INSTANTIATE_TEST_SUITE_P(
    Table, PeakMemoryTable,
    ::testing::Values(
        // 128 MiB of text from 127 KB: the inflated body and its UTF-8 form.
        Row{"HostBombOfAsciiText", u'a', 0, kBodyLimit, kAdded},
        Row{"HostBombOfTwoByteCharacters", u'\u0436', 0, kBodyLimit, kAdded},
        // Its UTF-8 form would take one and a half times the limit.
        Row{"HostBombOfThreeByteCharacters", u'\u4E2D', 0, kBodyLimit, "[X11] Refused text whose UTF-8 form"},
        // Each line feed becomes CR LF in 16-bit units: four times the bytes.
        Row{"DesktopLineFeedsPastTheLimit", 0, '\n', 120000000, "[X11] Refused text whose channel form"},
        Row{"DesktopLineFeedsWithinTheLimit", 0, '\n', 30000000, "Successfully sent clipboard format [13]"}),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// A body the peer sent as it is (its zlib form was no smaller) reaches the
// desktop's clipboard without further copies: the half holds the message
// once, beside the copy the clipboard keeps for the desktop's requests.
TEST_F(PeakMemory, PlainBodyIsHeldOnceBesideTheClipboardsCopy) {
    // The largest message the channel carries.
    constexpr uint64_t kMessageLimit = 20 * kMiB;
    Bytes text(kMessageLimit);
    for (uint64_t at = 0; at + 2 < text.size(); at += 2) text[at] = static_cast<unsigned char>('a' + at / 2 % 26);
    ASSERT_TRUE(m_host.send(datagram(0, 0, 0, nullptr, 0, 0, 1)));
    // A MiB at a time, each taken in by the half before the next goes: the
    // datagrams the relay's host would queue meanwhile are not the half's.
    constexpr size_t kPiece = 3072 * 341;
    const std::string received = "[RX] Received 3072 bytes";
    const size_t received_before = m_relay->count(received);
    for (size_t at = 0; at < text.size(); at += kPiece) {
        const size_t to = std::min<size_t>(at + kPiece, text.size());
        ASSERT_TRUE(m_host.send_message_part(13, 0, text, at, to));
        if (to == text.size()) break;
        ASSERT_TRUE(m_relay->wait_for(received, received_before + to / 3072, std::chrono::seconds(240)))
            << "the half did not take in the message's first " << to << " bytes";
    }
    ASSERT_TRUE(m_relay->wait_for(kAdded, 1, std::chrono::seconds(240)));
    const uint64_t peak = peak_above_baseline();
    std::printf("peak above baseline: %.1f MiB\n", double(peak) / kMiB);
    // The sanitizer's shadow adds an eighth of what is written.
    EXPECT_LE(peak, 2 * kMessageLimit + kMessageLimit / 4 + 8 * kMiB);
}

struct UpdateRow {
    const char *name;
    uint32_t image_side;  // a square 32 bpp image after the text and the rich text
    size_t added;         // formats put on the clipboard
};

void PrintTo(const UpdateRow &row, std::ostream *out) { *out << row.name; }

class PeakMemoryOfAnUpdate : public PeakMemory, public ::testing::WithParamInterface<UpdateRow> {};

// One update of the largest text, the largest rich text and an image, each
// a body of about 130 KB: the half keeps what the desktop may ask for, yet
// holds no more than one body and its one converted form at a time.
TEST_P(PeakMemoryOfAnUpdate, StaysWithinTwiceTheBodyLimit) {
    const UpdateRow &row = GetParam();
    const Bytes text = deflated({}, {0x36, 0x04}, kBodyLimit, {0, 0});
    const Bytes rtf = deflated({'{', '\\', 'r', 't', 'f', '1', ' '}, {'x'}, kBodyLimit, {'}', 0, 0});
    const Bytes image = deflated_image(row.image_side, row.image_side);
    ASSERT_TRUE(m_host.send(datagram(0, 0, 0, nullptr, 0, 0, 1)));
    ASSERT_TRUE(m_host.send_message(13, 1, text));
    ASSERT_TRUE(m_host.send_message(512, 1, rtf));
    ASSERT_TRUE(m_host.send_message(8, 1, image));
    ASSERT_TRUE(m_relay->wait_for("Added to clipboard with result", 3, std::chrono::seconds(240)));
    const uint64_t peak = peak_above_baseline();
    std::printf("bodies of %zu, %zu and %zu bytes; peak above baseline: %.1f MiB\n", text.size(), rtf.size(),
                image.size(), double(peak) / kMiB);
    EXPECT_LE(peak, 2 * kBodyLimit + kOverhead);
    EXPECT_EQ(row.added, m_relay->count(kAdded));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PeakMemoryOfAnUpdate,
    ::testing::Values(
        // 5790 x 5790 x 4 bytes: a body within the limit, an image past the image bound.
        UpdateRow{"TextRichTextAndAnImagePastTheBound", 5790, 2},
        // 2289 x 2289 x 4 bytes: the largest square image the bound lets through.
        UpdateRow{"TextRichTextAndTheLargestImage", 2289, 3}),
    [](const ::testing::TestParamInfo<UpdateRow> &info) { return std::string(info.param.name); });

// ---- Requests that stand at once: each form is made once and shared, the
// forms they hold stay within the body limit, and every requestor gets its
// content or a refusal it sees.

// The same plug-in with its stall limit out of the tests' way: a reader that
// a loaded machine holds up is never cut off, so that what counts is memory
// and content alone.
class OutstandingRequests : public PeakMemory {
protected:
    OutstandingRequests() {
        m_plugin = VORIX_CLIPBOARD_X11_TEST_PLUGIN;
        m_relay_options = {"--x11-limits", "600000,600000,4194304"};
    }

    // The largest text, of one repeated character, on the half's clipboard.
    void receive_largest_text(char16_t character) {
        ASSERT_TRUE(m_host.send(datagram(0, 0, 0, nullptr, 0, 0, 1)));
        ASSERT_TRUE(m_host.send_message(13, 1, deflated_text(character, kBodyLimit)));
        ASSERT_TRUE(m_relay->wait_for(kAdded, 1, std::chrono::seconds(240)));
    }

    void expect_peak_within_the_bound() {
        const uint64_t peak = peak_above_baseline();
        std::printf("peak above baseline: %.1f MiB\n", double(peak) / kMiB);
        EXPECT_LE(peak, 2 * kBodyLimit + kOverhead);
    }
};

// The UTF-8 form of the largest text of two-byte characters: its UTF-16
// units less the closing NUL, two bytes each.
constexpr uint64_t kTwoByteUtf8Size = (kBodyLimit / 2 - 1) * 2;

// One client asks on 20 properties for the text's three targets and the rich
// text's two, and reads nothing until every notice is in. The UTF-8 form is
// made once for its four requests; Latin-1 and rich text would take the
// forms held past the limit, so those sixteen are refused while it stands.
// Then each of the four is read to its end.
TEST_F(OutstandingRequests, TwentyUnreadRequestsShareOneFormAndTheRestAreRefused) {
    receive_largest_text(u'\u0436');
    const Bytes rtf = deflated({'{', '\\', 'r', 't', 'f', '1', ' '}, {'x'}, kBodyLimit, {'}', 0, 0});
    ASSERT_TRUE(m_host.send_message(512, 1, rtf));
    ASSERT_TRUE(m_relay->wait_for(kAdded, 2, std::chrono::seconds(240)));

    x11_test::Requestor requestor(m_xvfb.display());
    ASSERT_TRUE(requestor.connected());
    // Four of the twenty want the UTF-8 form, by either of its names.
    const std::vector<std::string> targets{"UTF8_STRING", "STRING", "text/rtf", "application/rtf", "STRING",
                                           "text/plain;charset=utf-8", "text/rtf", "application/rtf", "STRING",
                                           "text/rtf"};
    for (int i = 0; i < 20; ++i)
        requestor.ask(targets[static_cast<size_t>(i) % targets.size()], "HALV_UNREAD_" + std::to_string(i));
    ASSERT_TRUE(requestor.wait_for_answers(std::chrono::seconds(240)));

    const xcb_atom_t utf8 = requestor.atom("UTF8_STRING"), plain = requestor.atom("text/plain;charset=utf-8");
    std::vector<xcb_atom_t> incremental;
    size_t refused = 0;
    for (const auto &answer : requestor.answers()) {
        if (answer.target == utf8 || answer.target == plain) {
            EXPECT_TRUE(answer.incremental);
            EXPECT_EQ(kTwoByteUtf8Size, answer.announced);
            incremental.push_back(answer.property);
        } else {
            EXPECT_TRUE(answer.refused);
            refused += answer.refused ? 1 : 0;
        }
    }
    EXPECT_EQ(4u, incremental.size());
    EXPECT_EQ(16u, refused);
    EXPECT_EQ(16u, m_relay->count("[X11] Refused a request: outstanding requests hold"));

    for (const xcb_atom_t property : incremental) {
        const auto delivery = requestor.read_incremental(property, {0xD0, 0xB6}, std::chrono::seconds(240));
        EXPECT_TRUE(delivery.ended);
        EXPECT_EQ(kTwoByteUtf8Size, delivery.bytes);
        EXPECT_TRUE(delivery.as_expected);
    }
    expect_peak_within_the_bound();
}

// What one `xclip -o` writes: its byte count, whether every byte was the
// one expected, and its exit status.
struct Paste {
    uint64_t bytes = 0;
    bool as_expected = true;
    int status = -1;
};

void read_paste(int fd, unsigned char expected, Paste *paste) {
    std::vector<unsigned char> buffer(1u << 16);
    const std::vector<unsigned char> pattern(buffer.size(), expected);
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        paste->as_expected = paste->as_expected && std::memcmp(buffer.data(), pattern.data(), size_t(got)) == 0;
        paste->bytes += static_cast<uint64_t>(got);
    }
    close(fd);
}

// Ten programs paste the largest text at once: one UTF-8 form serves them
// all, and each gets every byte of it.
TEST_F(OutstandingRequests, TenParallelReadersEachGetTheWholeText) {
    receive_largest_text(u'a');
    constexpr int kReaders = 10;
    std::vector<Paste> pastes(kReaders);
    std::vector<std::thread> readers;
    std::vector<pid_t> programs;
    for (int i = 0; i < kReaders; ++i) {
        int output[2];
        ASSERT_EQ(0, pipe2(output, O_CLOEXEC));
        programs.push_back(x11_test::start_program({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"},
                                                   x11_test::environment_with_display(m_xvfb.display()), output[1]));
        close(output[1]);
        readers.emplace_back(read_paste, output[0], 'a', &pastes[static_cast<size_t>(i)]);
    }
    // Each reader ends when its program does: xclip writes only once it has
    // the whole text.
    for (int i = 0; i < kReaders; ++i) {
        readers[static_cast<size_t>(i)].join();
        int status = 0;
        if (programs[static_cast<size_t>(i)] > 0 && waitpid(programs[static_cast<size_t>(i)], &status, 0) > 0 &&
            WIFEXITED(status))
            pastes[static_cast<size_t>(i)].status = WEXITSTATUS(status);
    }
    for (const Paste &paste : pastes) {
        EXPECT_EQ(0, paste.status);
        EXPECT_EQ(kBodyLimit / 2 - 1, paste.bytes);
        EXPECT_TRUE(paste.as_expected);
    }
    EXPECT_EQ(0u, m_relay->count("[X11] Refused a request"));
    expect_peak_within_the_bound();
}

// A requestor that stops reading is cut off at the stall limit, and when it
// reads again it finds the transfer's end (short of what was announced)
// instead of waiting for ever for the next chunk.
class StalledRequest : public PeakMemory {
protected:
    StalledRequest() {
        m_plugin = VORIX_CLIPBOARD_X11_TEST_PLUGIN;
        m_relay_options = {"--x11-limits", "600000,50,0"};
    }
};

TEST_F(StalledRequest, ARequestorThatStoppedReadingFindsTheEnd) {
    ASSERT_TRUE(m_host.send(datagram(0, 0, 0, nullptr, 0, 0, 1)));
    ASSERT_TRUE(m_host.send_message(13, 1, deflated_text(u'a', 4 * kMiB)));
    ASSERT_TRUE(m_relay->wait_for(kAdded));
    x11_test::Requestor requestor(m_xvfb.display());
    ASSERT_TRUE(requestor.connected());
    requestor.ask("UTF8_STRING", "HALV_STALLED");
    ASSERT_TRUE(requestor.wait_for_answers(x11_test::kSafetyBound));
    ASSERT_FALSE(requestor.answers().front().refused);
    ASSERT_TRUE(m_relay->wait_for("[X11] Ended an incremental transfer of 2097151 bytes after 0: the requestor "
                                  "stopped reading"));
    const auto delivery =
        requestor.read_incremental(requestor.atom("HALV_STALLED"), {'a'}, x11_test::kSafetyBound);
    EXPECT_TRUE(delivery.ended);
    EXPECT_EQ(0u, delivery.bytes);
}

}  // namespace
