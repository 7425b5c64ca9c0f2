// The X11 CLIPBOARD body on an Xvfb of the test's own, with xclip as the
// other application. The client half runs in the stand-in host; the test
// plays its peer by injecting datagrams and reading what the half sent.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <zlib.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "clipboard_fixture.h"
#include "halv_clpbd_x11_test.h"
#include "vchan_host/vchan_host_test_control.h"
#include "x11_test_support.h"

namespace {

using clipboard_test::Header;
using clipboard_test::host_logged;
using vchan_host::Datagram;
using vchan_host::Half;
using x11_test::Bytes;
using x11_test::bytes_of;
using x11_test::decoded;
using x11_test::encoded;
using x11_test::same_pixels;
using x11_test::test_picture;

const char *x11_test_plugin_path() { return VORIX_CLIPBOARD_X11_TEST_PLUGIN; }

// receive_update counts these and waits for one more per injected format. The trailing 1 is part
// of the text, so a format that was put with another result is not counted.
const char *const kAdded = "[RX] Released clipboard-mutex. Added to clipboard with result 1";

Bytes wire_text(const std::u16string &text) {
    Bytes out;
    for (char16_t unit : text)
        out.push_back(static_cast<unsigned char>(unit)), out.push_back(static_cast<unsigned char>(unit >> 8));
    out.push_back(0), out.push_back(0);
    return out;
}

// The form in which the tests expect RTF in a format-512 body: the source bytes plus two zero
// bytes.
Bytes with_two_zeros(Bytes bytes) {
    bytes.push_back(0), bytes.push_back(0);
    return bytes;
}

// ASCII lines with LF ends, and the same as format 13 with CR LF.
std::string lines_of_text(size_t size) {
    static const std::string line = "Between two desktops, line after line of plain text.\n";
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += line;
    // The loop above overshoots by up to one 53-byte line. Cutting to size - 1 and adding an LF
    // gives exactly `size` bytes that end in a line end. `size` must be at least 1, because size -
    // 1 wraps around at 0.
    text.resize(size - 1);
    text += '\n';
    return text;
}

Bytes text_as_wire(const std::string &ascii) {
    std::u16string units;
    for (char c : ascii) {
        // A CR is put before each LF, so the input must not hold CR LF already or the CR would be
        // doubled. The input has to be ASCII as well, since every char becomes one unit of its
        // own.
        if (c == '\n') units += u'\r';
        units += static_cast<char16_t>(c);
    }
    return wire_text(units);
}

// The whole `limit` is allocated up front and then trimmed to the real size. Corrupt input and
// content larger than `limit` both give an empty result, which a caller sees as a body that does
// not match.
Bytes inflate(const Bytes &compressed, size_t limit) {
    Bytes out(limit);
    uLongf size = limit;
    if (uncompress(out.data(), &size, compressed.data(), compressed.size()) != Z_OK) return {};
    out.resize(size);
    return out;
}

// The format-8 body of the 3 x 2 test picture at 24 bpp.
Bytes picture_dib() {
    Bytes dib;
    auto u32 = [&dib](uint32_t v) {
        for (int i = 0; i < 4; ++i) dib.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // Header size 40, width 3, height 2, then planes and bit depth packed into one word (1 low, 24
    // high), compression 0 and 24 bytes of pixels, which is two rows of 12.
    u32(40), u32(3), u32(2), u32(1 | 24u << 16), u32(0), u32(24), u32(0), u32(0), u32(0), u32(0);
    const QImage picture = test_picture();
    // A positive height in the header means bottom-up rows, so row 1 is written before row 0, each
    // pixel as blue, green, red.
    for (int y = 1; y >= 0; --y) {
        for (int x = 0; x < 3; ++x) {
            const QRgb p = picture.pixel(x, y);
            dib.push_back(static_cast<unsigned char>(qBlue(p)));
            dib.push_back(static_cast<unsigned char>(qGreen(p)));
            dib.push_back(static_cast<unsigned char>(qRed(p)));
        }
        // Three pixels take 9 bytes; rows are padded to a multiple of four, hence 3 more to reach
        // 12.
        dib.insert(dib.end(), 3, 0);
    }
    return dib;
}

// A client of the display of our own making, for what xclip cannot do.
class RawClient {
public:
    explicit RawClient(const std::string &display) {
        m_connection = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        // Property events on our own window are what lets a test see, through next(), that an
        // owner has written a chunk there.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The window is never mapped. An input-only window is enough to own a selection and to
        // carry the properties through which selection content travels.
        xcb_create_window(m_connection, 0, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        m_clipboard = atom("CLIPBOARD");
    }
    // Disconnecting destroys the window, and with it any ownership of CLIPBOARD. The subclasses
    // run a thread on this connection, so their destructors have to join it before this one runs.
    ~RawClient() { xcb_disconnect(m_connection); }

    // A round trip to the server. The 0 for only_if_exists creates an atom that does not exist
    // yet; a failed request gives XCB_NONE.
    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    // The next event of this kind; others are dropped.
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> next(uint8_t type) {
        // Waits without a timeout and returns null only when the connection breaks. Dropped events
        // are gone for good, so callers must ask for kinds in the order in which they arrive.
        for (;;) {
            xcb_generic_event_t *event = xcb_wait_for_event(m_connection);
            // The top bit marks events sent with SendEvent, as a SelectionNotify from an owner is;
            // it is masked off so that those match too.
            if (event == nullptr || (event->response_type & 0x7F) == type) return {event, &std::free};
            std::free(event);
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0;
};

// An owner of CLIPBOARD that lists the targets it is given and answers with
// the content it holds for them; a listed target without content is never
// answered.
class ScriptedOwner : public RawClient {
public:
    ScriptedOwner(const std::string &display, const std::vector<std::pair<std::string, std::optional<Bytes>>> &targets)
        : RawClient(display) {
        m_targets = atom("TARGETS");
        // TARGETS lists itself first, followed by the given targets in their order.
        m_listed.push_back(m_targets);
        for (const auto &target : targets) {
            m_listed.push_back(atom(target.first.c_str()));
            // A target without content is listed but gets no entry in m_content; answer() finds
            // none and stays silent, which is how an unresponsive owner is played.
            if (target.second) m_content[m_listed.back()] = *target.second;
        }
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        // The thread starts last because from here on it uses the connection, m_listed and
        // m_content without a lock. If the pipe cannot be made there is no thread, and the
        // destructor then has nothing to stop.
        if (pipe(stop_) == 0) m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedOwner() {
        if (m_thread.joinable()) {
            // serve() sleeps in poll() without a timeout, so a byte in the pipe is needed to wake
            // it. The join comes before the descriptors are closed and before the base class drops
            // the connection, since the thread uses both.
            const char byte = 1;
            (void)!write(stop_[1], &byte, 1);
            m_thread.join();
            close(stop_[0]), close(stop_[1]);
        }
    }

private:
    void serve() {
        for (;;) {
            // The queue is emptied before poll(), because xcb may already have read events off the
            // socket, and poll() would not report those.
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST)
                    answer(*reinterpret_cast<xcb_selection_request_event_t *>(event));
                std::free(event);
            }
            // Answers sit in xcb's output buffer until flushed; sleeping without this would leave
            // the requestor waiting.
            xcb_flush(m_connection);
            pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            // Anything on the stop pipe ends the loop, and so does a lost connection, which would
            // otherwise make poll() return again and again.
            if (poll(fds, 2, -1) < 0 || fds[1].revents != 0 || xcb_connection_has_error(m_connection)) return;
        }
    }
    // The content is stored as a property on the requestor's window first and the SelectionNotify
    // is sent after it, since the requestor reads the property as soon as the notification
    // arrives.
    void answer(const xcb_selection_request_event_t &request) {
        if (request.target == m_targets) {
            // With format 32 the length counts atoms, not bytes.
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM,
                                32, static_cast<uint32_t>(m_listed.size()), m_listed.data());
        } else {
            const auto found = m_content.find(request.target);
            if (found == m_content.end()) return;  // never answered
            // The whole content goes into one property, with the target as its type; this owner
            // never uses INCR, so the content has to fit in a single request.
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target,
                                8, static_cast<uint32_t>(found->second.size()), found->second.data());
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        // Requestor, selection, target, property and time are echoed from the request so that the
        // requestor can match the answer to what it asked.
        notify.time = request.time, notify.requestor = request.requestor, notify.selection = request.selection;
        notify.target = request.target, notify.property = request.property;
        xcb_send_event(m_connection, 0, request.requestor, 0, reinterpret_cast<const char *>(&notify));
    }

    xcb_atom_t m_targets = 0;
    std::vector<xcb_atom_t> m_listed;
    // Keyed by target atom and filled only in the constructor; a listed atom that is absent here
    // is one that stays unanswered.
    std::map<xcb_atom_t, Bytes> m_content;
    // serve() polls the read end [0]; the destructor writes to [1].
    int stop_[2] = {-1, -1};
    std::thread m_thread;
};

// An owner of CLIPBOARD that offers UTF8_STRING only incrementally and then
// hands over one byte per `pace`, however long the content.
class TricklingOwner : public RawClient {
public:
    TricklingOwner(const std::string &display, std::chrono::milliseconds pace) : RawClient(display), m_pace(pace) {
        m_targets = atom("TARGETS"), m_utf8 = atom("UTF8_STRING"), m_incr = atom("INCR");
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        // As in ScriptedOwner, the thread starts once the atoms are known and the selection is
        // owned, and then has the connection to itself.
        if (pipe(m_stop) == 0) m_thread = std::thread([this] { serve(); });
    }
    ~TricklingOwner() {
        if (!m_thread.joinable()) return;
        const char byte = 1;
        (void)!write(m_stop[1], &byte, 1);
        // The join has to precede the closing of the pipe and the base class's disconnect, as
        // serve() works on both until it sees the byte.
        m_thread.join();
        close(m_stop[0]), close(m_stop[1]);
    }

private:
    void serve() {
        // The time at which the next byte is due; max() means none is due, because the requestor
        // has not yet taken the last one.
        auto next_byte = std::chrono::steady_clock::time_point::max();
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const uint8_t type = event->response_type & 0x7F;
                if (type == XCB_SELECTION_REQUEST) answer(*reinterpret_cast<xcb_selection_request_event_t *>(event));
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                // In an incremental transfer the requestor deletes the property to ask for the
                // next chunk. Each deletion, the first being that of the INCR announcement, arms
                // the timer for one more byte.
                if (type == XCB_PROPERTY_NOTIFY && notify->window == m_requestor && notify->atom == m_property &&
                    notify->state == XCB_PROPERTY_DELETE)
                    next_byte = std::chrono::steady_clock::now() + m_pace;
                std::free(event);
            }
            if (std::chrono::steady_clock::now() >= next_byte) {
                const unsigned char byte = 'x';
                // One byte per deletion, then the timer is disarmed until the next one. An
                // incremental transfer ends with an empty chunk, and none is ever written here, so
                // the transfer has no end of its own.
                xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_requestor, m_property, m_utf8, 8, 1, &byte);
                next_byte = std::chrono::steady_clock::time_point::max();
            }
            xcb_flush(m_connection);
            // Taking the earlier of the two times keeps the difference from going negative: a byte
            // that is already due gives 0.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                next_byte - std::min(next_byte, std::chrono::steady_clock::now()));
            // Without a pending byte the wait is unlimited. Otherwise one is added because the
            // cast drops fractions: 299.6 ms left becomes 299 + 1 = 300, while waiting 0 ms for a
            // remainder under 1 ms would spin.
            const int wait_ms = next_byte == std::chrono::steady_clock::time_point::max()
                                    ? -1
                                    : static_cast<int>(left.count()) + 1;
            pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (poll(fds, 2, wait_ms) < 0 || fds[1].revents != 0 || xcb_connection_has_error(m_connection)) return;
        }
    }
    void answer(const xcb_selection_request_event_t &request) {
        if (request.target == m_targets) {
            const xcb_atom_t listed[] = {m_targets, m_utf8};
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM,
                                32, 2, listed);
        } else {
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            // Event masks are kept per client, so this leaves the requestor's own selection of
            // events untouched. It has to come before the announcement and the notification, or
            // the deletion that asks for the first byte could be missed.
            xcb_change_window_attributes(m_connection, request.requestor, XCB_CW_EVENT_MASK, &events);
            // A single transfer is tracked; a later request for content takes its place.
            m_requestor = request.requestor, m_property = request.property;
            // An INCR property carries a lower bound for the size of the content. 1 MiB is
            // announced here, though the bytes then come singly.
            const uint32_t announced = 1u << 20;
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, m_incr, 32,
                                1, &announced);
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time, notify.requestor = request.requestor, notify.selection = request.selection;
        notify.target = request.target, notify.property = request.property;
        xcb_send_event(m_connection, 0, request.requestor, 0, reinterpret_cast<const char *>(&notify));
    }

    std::chrono::milliseconds m_pace;
    xcb_atom_t m_targets = 0, m_utf8 = 0, m_incr = 0;
    xcb_window_t m_requestor = 0;
    xcb_atom_t m_property = 0;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

class X11Clipboard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        m_xvfb = new x11_test::Xvfb;
        // DISPLAY is set for the whole process, before SetUp makes a host, so that code loaded
        // into this process finds the test's server and not the desktop of whoever runs the tests.
        if (m_xvfb->running()) setenv("DISPLAY", m_xvfb->display().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete m_xvfb;
        m_xvfb = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(m_xvfb->running()) << "Xvfb did not start";
        vchan_host::HostSettings settings;
        // The variable only has to exist; its value is not looked at, so an empty one turns the
        // echo on as well.
        settings.echo_log = std::getenv("HALV_TEST_ECHO_LOG") != nullptr;
        m_host = std::make_unique<vchan_host::Host>(x11_test_plugin_path(), settings);
        ASSERT_TRUE(m_host->loaded()) << m_host->load_error();
        // The setter is looked up by name in the loaded plug-in and typed by its declaration in
        // the header, so name and declaration must stay in step.
        set_limits_ =
            m_host->plugin_function<decltype(&halv_clpbd_test_set_x11_limits)>("halv_clpbd_test_set_x11_limits");
        ASSERT_NE(nullptr, set_limits_);
        // Every test of this fixture starts from these limits; a test that needs others calls
        // set_limits_ again.
        set_limits_(2000, 5000, 0);
    }

    void TearDown() override {
        // The client's log is printed only for failed tests, and before the reset below, since the
        // log goes away with the host.
        if (HasFailure() && m_host)
            for (const auto &line : m_host->log(Half::client))
                std::printf("client %u %d %s\n", line.level, line.code, line.text.c_str());
        m_host.reset();
    }

    const std::string &display() const { return m_xvfb->display(); }

    size_t lines_starting(const std::string &prefix) {
        size_t count = 0;
        // rfind with position 0 tries only the start of the line, which makes it a prefix test
        // that does not search the rest.
        for (const auto &line : m_host->log(Half::client)) count += line.text.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    // `times` is a total since the host was made, not a number of new lines. To wait for a new
    // line, take lines_starting() first and pass that plus one.
    bool wait_for_line_starting(const std::string &prefix, size_t times = 1) {
        return m_host->wait_until([&] { return lines_starting(prefix) >= times; });
    }

    // The client half, past its handshake with a peer the test plays.
    void open_client() {
        // The ASSERTs in here return from this helper only, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(1, m_host->init(Half::client));
        m_host->connect();
        ASSERT_TRUE(host_logged(*m_host, Half::client, "[TX] Sent INVITE"));
        Bytes payload(8, 0);
        payload[0] = 2, payload[4] = 1;
        // This is the peer's side of the handshake; it is injected only after the INVITE has been
        // seen in the log.
        m_host->inject(Half::client, clipboard_test::make_datagram(Header{0, 0, 1, 8, 0, 1}, payload));
        // The half sends the clipboard's state once on opening. Waiting for that here keeps it out
        // of later updates, and it means every count of this line starts at one.
        ASSERT_TRUE(host_logged(*m_host, Half::client, "Finished sending clipboard data"));
    }

    // An update from the peer: a Clear and the formats, each put on the clipboard.
    void receive_update(const std::vector<std::pair<uint32_t, Bytes>> &formats) {
        // The count is taken before anything is injected, so that lines of earlier updates are not
        // mistaken for this one.
        const size_t added = m_host->count_log(Half::client, kAdded);
        m_host->inject(Half::client, clipboard_test::make_datagram(Header{0, 0, 0, 0, 0, 1}, {}));
        for (const auto &format : formats)
            for (auto &datagram : clipboard_test::clip_data_message(format.first, format.second))
                m_host->inject(Half::client, std::move(datagram));
        // Returns once all formats have been added with result 1. A format that is refused never
        // gets there, so a test that expects a refusal has to inject the datagrams itself.
        ASSERT_TRUE(host_logged(*m_host, Half::client, kAdded, added + formats.size()));
    }

    // Copies with xclip and returns the update the half sent for it: format
    // id to body, or nothing when it sent none.
    std::map<uint32_t, Bytes> copy_with_xclip(const std::string &target, const Bytes &content) {
        const std::string file = m_folder.write("copied", content);
        // Both marks are taken before xclip starts: one tells the new finishing line from older
        // ones, the other is the index of the first datagram that can belong to this copy.
        const size_t finished = m_host->count_log(Half::client, "Finished sending clipboard data");
        const size_t before = m_host->sent_count(Half::client);
        x11_test::XclipCopy xclip(display(), target, file);
        // The finishing line is expected even when no format was sent, which is how an empty
        // result is told from one that has not come yet. EXPECT is used because ASSERT cannot
        // return from a function with a value.
        EXPECT_TRUE(host_logged(*m_host, Half::client, "Finished sending clipboard data", finished + 1));
        return update_sent_since(before);
    }

    // Rebuilds messages from the datagrams from index `first` on. Payloads are joined until a
    // header marks the last one, and then stored under its format. A format sent twice keeps its
    // later body, and a message without a last datagram is left out.
    std::map<uint32_t, Bytes> update_sent_since(size_t first) {
        const std::vector<Datagram> sent = m_host->sent(Half::client);
        std::map<uint32_t, Bytes> formats;
        Bytes body;
        for (size_t i = first; i < sent.size(); ++i) {
            const Header header = clipboard_test::header_of(sent[i]);
            if (header.operation == 0) {
                ++m_clears;
                continue;
            }
            const Bytes payload = clipboard_test::payload_of(sent[i]);
            body.insert(body.end(), payload.begin(), payload.end());
            if (header.last == 0) continue;
            // The last datagram's header decides whether the joined body is a zlib stream; chunks
            // cannot be inflated singly. A stream that fails or exceeds 64 MiB shows up as an
            // empty body.
            formats[header.format] = header.compression == 1 ? inflate(body, 64u << 20) : body;
            body.clear();
        }
        return formats;
    }

    // Static because one server is shared by all tests of the suite; it is made and deleted in the
    // suite hooks, while each test gets a host of its own.
    static x11_test::Xvfb *m_xvfb;
    std::unique_ptr<vchan_host::Host> m_host;
    // Points into the plug-in that m_host loaded, so it must not be called once the host has been
    // reset.
    decltype(&halv_clpbd_test_set_x11_limits) set_limits_ = nullptr;
    x11_test::TempFolder m_folder;
    size_t m_clears = 0;
};

x11_test::Xvfb *X11Clipboard::m_xvfb = nullptr;

TEST_F(X11Clipboard, CopiesWhatAnotherApplicationHolds) {
    ASSERT_NO_FATAL_FAILURE(open_client());
    const Bytes rtf = bytes_of("{\\rtf1\\ansi bold {\\b text}}");
    // What is offered and the whole update expected for it. A bare LF gains a CR while an existing
    // CR LF stays as it is, STRING is read as Latin-1 (E9 becomes U+00E9), RTF gains two zeros,
    // and BMP and PNG of one picture give the same format-8 body. An empty map means nothing may
    // be sent.
    struct Case {
        const char *target;
        Bytes content;
        std::map<uint32_t, Bytes> sent;
    } cases[] = {
        {"UTF8_STRING", bytes_of("a\nb\r\nc \xC3\xA9\xE2\x82\xAC"), {{13, wire_text(u"a\r\nb\r\nc \u00E9\u20AC")}}},
        {"text/plain;charset=utf-8", bytes_of("plain\n"), {{13, wire_text(u"plain\r\n")}}},
        {"STRING", Bytes{'c', 'a', 'f', 0xE9}, {{13, wire_text(u"caf\u00E9")}}},
        {"text/rtf", rtf, {{512, with_two_zeros(rtf)}}},
        {"image/bmp", encoded(test_picture(), "BMP"), {{8, picture_dib()}}},
        {"image/png", encoded(test_picture(), "PNG"), {{8, picture_dib()}}},
        {"text/uri-list", bytes_of("file:///etc/hostname\r\n"), {}},
        {"x-special/gnome-copied-files", bytes_of("copy\nfile:///etc/hostname"), {}},
    };
    for (const auto &c : cases) EXPECT_EQ(c.sent, copy_with_xclip(c.target, c.content)) << c.target;
    // The line is logged once by open_client(), with nothing on the clipboard yet, and once for
    // each of the two file lists: 3 - 1 = 2.
    EXPECT_EQ(2u, m_host->count_log(Half::client, "[TX] No supported formats on the clipboard") - 1);

    // A file manager offers its file list as text too; none of it is sent.
    for (const char *list : {"text/uri-list", "x-special/gnome-copied-files"}) {
        const size_t finished = m_host->count_log(Half::client, "Finished sending clipboard data");
        const size_t before = m_host->sent_count(Half::client);
        // This owner could answer for UTF8_STRING too, so an empty update shows that the presence
        // of the file list holds back the text as well. It lives to the end of the loop body and
        // so can answer until the check is done.
        ScriptedOwner files(display(),
                            {{list, bytes_of("file:///etc/hostname")}, {"UTF8_STRING", bytes_of("/etc/hostname")}});
        ASSERT_TRUE(host_logged(*m_host, Half::client, "Finished sending clipboard data", finished + 1));
        EXPECT_TRUE(update_sent_since(before).empty()) << list;
    }
}

TEST_F(X11Clipboard, OffersWhatArrivesUnderEveryTarget) {
    ASSERT_NO_FATAL_FAILURE(open_client());
    const Bytes rtf = bytes_of("{\\rtf1 x}");
    Bytes rtf_received = rtf;
    // Four zeros follow the RTF here, and the pastes below expect `rtf` without them.
    rtf_received.insert(rtf_received.end(), {0, 0, 0, 0});
    Bytes text_received = wire_text(u"a\r\nb \u00E9\u20AC");
    text_received.insert(text_received.end(), 6, 0);  // behind the terminator of a Windows object
    ASSERT_NO_FATAL_FAILURE(receive_update({{13, text_received}, {512, rtf_received}, {8, picture_dib()}}));

    const std::vector<std::string> listed = x11_test::xclip_targets(display());
    // Compared as sets, so the order in which the targets are listed does not matter, but one too
    // many or too few does.
    EXPECT_EQ((std::set<std::string>{"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8", "STRING",
                                     "text/rtf", "application/rtf", "image/bmp", "image/png"}),
              std::set<std::string>(listed.begin(), listed.end()));
    // The reverse of the copying direction: CR LF comes out as LF, and the text stops at its
    // terminator. STRING is Latin-1, which has E9 for U+00E9 but no code for U+20AC, so that one
    // becomes '?'.
    struct Case {
        const char *target;
        Bytes expected;
    } cases[] = {
        {"UTF8_STRING", bytes_of("a\nb \xC3\xA9\xE2\x82\xAC")},
        {"text/plain;charset=utf-8", bytes_of("a\nb \xC3\xA9\xE2\x82\xAC")},
        {"STRING", Bytes{'a', '\n', 'b', ' ', 0xE9, '?'}},
        {"text/rtf", rtf},
        {"application/rtf", rtf},
    };
    for (const auto &c : cases) EXPECT_EQ(c.expected, x11_test::xclip_paste(display(), c.target)) << c.target;

    Bytes bmp = x11_test::xclip_paste(display(), "image/bmp");
    // The 14-byte file header that has to be put in front of the body: the size is 14 + 64 = 78,
    // where 64 is the 40-byte header plus 24 bytes of pixels, and the pixels begin at 14 + 40 =
    // 54.
    Bytes expected_bmp{'B', 'M', 64 + 14, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    const Bytes dib = picture_dib();
    expected_bmp.insert(expected_bmp.end(), dib.begin(), dib.end());
    EXPECT_EQ(expected_bmp, bmp);
    // PNG is compared by pixels, because equal pictures may be compressed into different bytes.
    EXPECT_TRUE(same_pixels(test_picture(), decoded(x11_test::xclip_paste(display(), "image/png"))));

    // Starts as true, so the check below also fails if xclip_paste never writes to it.
    bool refused_ok = true;
    x11_test::xclip_paste(display(), "MULTIPLE", &refused_ok);
    EXPECT_FALSE(refused_ok) << "MULTIPLE is refused";
}

TEST_F(X11Clipboard, LargeContentGoesIncrementallyBothWays) {
    ASSERT_NO_FATAL_FAILURE(open_client());
    // The first case passes a threshold of 4096, far below its 1 MiB; the second keeps the 0 that
    // SetUp passes and relies on size alone, as 5 MiB of text is over 10 MiB in UTF-16.
    struct Case {
        size_t size;
        uint32_t threshold;
    } cases[] = {{1u << 20, 4096}, {5u << 20, 0}};
    for (const auto &c : cases) {
        set_limits_(2000, 5000, c.threshold);
        const std::string text = lines_of_text(c.size);
        const Bytes wire = text_as_wire(text);
        ASSERT_NO_FATAL_FAILURE(receive_update({{13, wire}}));
        const Bytes pasted = x11_test::xclip_paste(display(), "UTF8_STRING");
        EXPECT_EQ(text.size(), pasted.size()) << c.size;
        // EXPECT_TRUE on the comparison, unlike EXPECT_EQ, does not print megabytes of content on
        // failure; the size check above gives a readable hint instead.
        EXPECT_TRUE(bytes_of(text) == pasted) << c.size;

        const auto sent = copy_with_xclip("UTF8_STRING", bytes_of(text));
        // Must be an ASSERT, since at(13) below throws if the format is not there.
        ASSERT_EQ(1u, sent.count(13)) << c.size;
        EXPECT_TRUE(wire == sent.at(13)) << c.size;
    }
}

TEST_F(X11Clipboard, AnOwnerThatNeverAnswersFailsOnlyThatCopy) {
    set_limits_(300, 300, 0);
    ASSERT_NO_FATAL_FAILURE(open_client());
    {
        // UTF8_STRING is listed without content, so the request for it gets no SelectionNotify at
        // all, not even a refusal.
        ScriptedOwner silent(display(), {{"UTF8_STRING", std::nullopt}});
        ASSERT_TRUE(host_logged(*m_host, Half::client, "[TX] CopyClipboardFormat failed idx:[0]"));
        // The second such line: open_client() saw the first. The update has to finish although its
        // only format failed.
        EXPECT_TRUE(host_logged(*m_host, Half::client, "Finished sending clipboard data", 2));
    }
    // The silent owner is gone by now, as its block has ended, so this copy comes from xclip alone
    // and must go through in full.
    EXPECT_EQ((std::map<uint32_t, Bytes>{{13, wire_text(u"next")}}), copy_with_xclip("UTF8_STRING", bytes_of("next")));
}

TEST_F(X11Clipboard, AReaderThatStopsHalfWayHoldsUpNoOtherRequest) {
    set_limits_(2000, 300, 4096);
    ASSERT_NO_FATAL_FAILURE(open_client());
    const std::string text = lines_of_text(1u << 20);
    ASSERT_NO_FATAL_FAILURE(receive_update({{13, text_as_wire(text)}}));

    RawClient stalled(display());
    const xcb_atom_t property = stalled.atom("HALV_TEST_STALLED");
    const xcb_atom_t incr = stalled.atom("INCR");
    // Asks for the text as a pasting application would, but by hand, so that the test decides when
    // chunks are taken.
    xcb_convert_selection(stalled.m_connection, stalled.m_window, stalled.m_clipboard, stalled.atom("UTF8_STRING"),
                          property, XCB_CURRENT_TIME);
    xcb_flush(stalled.m_connection);
    ASSERT_TRUE(stalled.next(XCB_SELECTION_NOTIFY));
    // The 1 after the connection deletes the property once it is read. That deletion is the
    // go-ahead for the first chunk. The length of one 32-bit unit covers the whole INCR value, and
    // without reading all of it the server would not delete.
    auto *announced = xcb_get_property_reply(
        stalled.m_connection,
        xcb_get_property(stalled.m_connection, 1, stalled.m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    ASSERT_NE(nullptr, announced);
    EXPECT_EQ(incr, announced->type);
    std::free(announced);
    // The first chunk arrives; it is never taken, so the owner waits in vain.
    for (;;) {
        auto event = stalled.next(XCB_PROPERTY_NOTIFY);
        ASSERT_TRUE(event);
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
        // The announcement's own NEW_VALUE event was dropped while waiting for the
        // SelectionNotify, and our deletion arrives with the other state, so the first match is
        // the first chunk.
        if (notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE) break;
    }

    // Pasted once while the stalled transfer is still open and once after it has been ended, so
    // neither state may hold up another reader.
    EXPECT_TRUE(bytes_of(text) == x11_test::xclip_paste(display(), "UTF8_STRING"));
    EXPECT_TRUE(wait_for_line_starting("[X11] Ended an incremental transfer"));
    EXPECT_TRUE(bytes_of(text) == x11_test::xclip_paste(display(), "UTF8_STRING"));
}

TEST_F(X11Clipboard, AReceivedUpdateIsNotSentBackButTheNextCopyIs) {
    ASSERT_NO_FATAL_FAILURE(open_client());
    const size_t before = m_host->sent_count(Half::client);
    ASSERT_NO_FATAL_FAILURE(
        receive_update({{13, wire_text(u"from the peer")}, {512, bytes_of("{\\rtf1 p}")}, {8, picture_dib()}}));
    // Putting the content on the clipboard is itself a clipboard change. The half must recognise
    // it as its own, or each update would go back to the peer.
    ASSERT_TRUE(wait_for_line_starting("Absorbed our own clipboard change"));
    EXPECT_EQ(0u, m_host->count_log(Half::client, "Received clipboard-update event..."));

    // A format this desktop has no target for changes nothing.
    m_host->inject(Half::client, clipboard_test::make_datagram(Header{1, 0, 2, 2, 14, 1}, {1, 2}));
    ASSERT_TRUE(host_logged(*m_host, Half::client, "Unsupported clipboard format: [14]"));

    const auto sent = copy_with_xclip("UTF8_STRING", bytes_of("local"));
    EXPECT_EQ((std::map<uint32_t, Bytes>{{13, wire_text(u"local")}}), sent);
    // Looks again from before the peer's update: had its format 512 or 8 been sent back, it would
    // appear here as an extra key.
    EXPECT_EQ((std::map<uint32_t, Bytes>{{13, wire_text(u"local")}}), update_sent_since(before));
    EXPECT_EQ(1u, m_host->count_log(Half::client, "Received clipboard-update event..."));
}

// A format-8 body of one grey, bottom-up rows, with a plain 40-byte header.
Bytes grey_dib(uint32_t width, uint32_t height, uint32_t bits) {
    Bytes dib;
    auto u32 = [&dib](uint32_t v) {
        for (int i = 0; i < 4; ++i) dib.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // Rounds a row up to whole 32-bit words. 2600 pixels of 24 bits are 62400 bits, exactly 7800
    // bytes; 3 pixels would be 72 bits, rounded up from 9 to 12 bytes.
    const uint32_t stride = (width * bits + 31) / 32 * 4;
    u32(40), u32(width), u32(height), u32(1 | bits << 16), u32(0), u32(stride * height), u32(0), u32(0), u32(0),
        u32(0);
    // Each pixel byte is 0x80. One repeated value also makes the body shrink to very little under
    // zlib.
    dib.resize(dib.size() + size_t(stride) * height, 0x80);
    return dib;
}

// The BMP file of a format-8 body with a plain 40-byte header.
Bytes bmp_file_of(const Bytes &dib) {
    // The pixel offset of 54 written below is 14 + 40, so this does not fit a body with bit-field
    // masks behind its header, such as translucent_dib().
    const uint32_t size = static_cast<uint32_t>(dib.size() + 14);
    Bytes file{'B', 'M', static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
               static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24), 0, 0, 0, 0, 54, 0, 0, 0};
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

TEST_F(X11Clipboard, OneImageBoundHoldsInBothDirections) {
    ASSERT_NO_FATAL_FAILURE(open_client());
    // The cases close in on one bound from two sides. At 24 bpp, 2600 x 2700 x 3 = 21060000 is
    // refused and 2600 x 2688 x 3 = 20966400 passes. At 32 bpp, 2290 x 2290 x 4 = 20976400 is
    // refused and 2289 x 2290 x 4 = 20967240 passes, although three times either area would be
    // well within it.
    struct Case {
        const char *name;
        uint32_t width, height, bits;
        uint64_t refused;  // the figure past the bound, 0 when within it
    } cases[] = {
        {"three times the area past the bound", 2600, 2700, 24, 21060000},
        {"three times the area within the bound", 2600, 2688, 24, 0},
        {"the pixel bytes past the bound", 2290, 2290, 32, 20976400},
        {"the pixel bytes within the bound", 2289, 2290, 32, 0},
    };
    for (const auto &c : cases) {
        const Bytes dib = grey_dib(c.width, c.height, c.bits);
        const std::string refusal = "Image size is larger than maximum allowed. [" + std::to_string(c.refused) + "]";
        const size_t refusals = m_host->count_log(Half::client, refusal);

        // From the peer, as a zlib body well within the channel's limit.
        const size_t results = lines_starting("[RX] Released clipboard-mutex. Added to clipboard with result");
        m_host->inject(Half::client, clipboard_test::make_datagram(Header{0, 0, 0, 0, 0, 1}, {}));
        for (auto &datagram : clipboard_test::clip_data_message(8, clipboard_test::zlib_compress(dib), 1))
            m_host->inject(Half::client, std::move(datagram));
        ASSERT_TRUE(wait_for_line_starting("[RX] Released clipboard-mutex. Added to clipboard with result", results + 1))
            << c.name;
        const std::vector<std::string> targets = x11_test::xclip_targets(display());
        const bool offered = std::find(targets.begin(), targets.end(), "image/bmp") != targets.end();
        EXPECT_EQ(c.refused == 0, offered) << c.name;
        // Kept compact until asked for, then made whole from the zlib body.
        const Bytes bmp = bmp_file_of(dib);
        if (offered) {
            EXPECT_TRUE(bmp == x11_test::xclip_paste(display(), "image/bmp")) << c.name;
        }

        // From the desktop, as a BMP file another application holds.
        const auto sent = copy_with_xclip("image/bmp", bmp);
        // Format 8 must be sent exactly when the same picture was accepted from the peer.
        EXPECT_EQ(c.refused == 0, sent.count(8) == 1) << c.name;

        // The same refusal, with the same figure, each way.
        if (c.refused != 0) {
            // One refusal for the datagrams from the peer and one for the copy from xclip.
            EXPECT_EQ(refusals + 2, m_host->count_log(Half::client, refusal)) << c.name;
        }
    }
}

// The format-8 body of a 3 x 2 picture whose pixels are all see-through to a
// different degree: a 40-byte header with this family's bit fields, R, G, B, A.
Bytes translucent_dib() {
    Bytes dib;
    auto u32 = [&dib](uint32_t v) {
        for (int i = 0; i < 4; ++i) dib.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // Compression 3 stands for bit fields: three masks follow the 40 bytes. The pixel size is 3 x
    // 2 x 4 = 24, and rows of four-byte pixels need no padding.
    u32(40), u32(3), u32(2), u32(1 | 32u << 16), u32(3), u32(24), u32(0), u32(0), u32(0), u32(0);
    // Red, green and blue masks. Stored low byte first, they put red in the first byte of a pixel;
    // no mask covers the fourth byte, which holds the opacity.
    u32(0xFF), u32(0xFF00), u32(0xFF0000);
    const QImage picture = test_picture();
    for (int y = 1; y >= 0; --y)
        for (int x = 0; x < 3; ++x) {
            const QRgb p = picture.pixel(x, y);
            dib.push_back(static_cast<unsigned char>(qRed(p)));
            dib.push_back(static_cast<unsigned char>(qGreen(p)));
            dib.push_back(static_cast<unsigned char>(qBlue(p)));
            // Gives 30, 70, 110 in the upper row and 100, 140, 180 in the lower: six different
            // values, none of them 0 or 255, so a lost or swapped one shows.
            dib.push_back(static_cast<unsigned char>(30 + 40 * x + 70 * y));
        }
    return dib;
}

// A BMP file whose 32 bpp bit-field header claims 44 bytes and whose content
// ends there, masks cut off.
Bytes bmp_ending_in_its_masks() {
    // Both the file size and the pixel offset are 14 + 44 = 58, so the pixels would begin just
    // where the content ends.
    Bytes file{'B', 'M', 14 + 44, 0, 0, 0, 0, 0, 0, 0, 14 + 44, 0, 0, 0};
    auto u32 = [&file](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // Eleven words make the 44 bytes: the plain 40-byte header and the red mask. Those for green
    // and blue are missing, and so is the one pixel.
    u32(44), u32(1), u32(1), u32(1 | 32u << 16), u32(3), u32(4), u32(0), u32(0), u32(0), u32(0), u32(0xFF);
    return file;
}

// Other clients of the display that misbehave; after each the clipboard
// still works both ways.
TEST_F(X11Clipboard, HostileClientsOfTheDisplay) {
    set_limits_(2000, 5000, 0);
    ASSERT_NO_FATAL_FAILURE(open_client());
    const auto set_transfer_limit = m_host->plugin_function<decltype(&halv_clpbd_test_set_x11_transfer_limit)>(
        "halv_clpbd_test_set_x11_transfer_limit");
    ASSERT_NE(nullptr, set_transfer_limit);
    set_transfer_limit(1500);
    const Bytes text = bytes_of("still served");
    // Each lambda plays one misbehaving client. An ASSERT inside it leaves only the lambda, so the
    // loop below checks for fatal failures around the call.
    struct Row {
        const char *name;
        std::function<void()> hostile;
    } rows[] = {
        {"an owner that trickles its content a byte at a time",
         [&] {
             const size_t finished = m_host->count_log(Half::client, "Finished sending clipboard data");
             // This owner never finishes, so the finishing line can only come after the half has
             // given up on the content by itself.
             TricklingOwner trickling(display(), std::chrono::milliseconds(300));
             ASSERT_TRUE(m_host->wait_for_log(Half::client, "Finished sending clipboard data", finished + 1));
             EXPECT_TRUE(wait_for_line_starting("[X11] The clipboard content was dropped: its owner did not finish"));
         }},
        {"a SelectionClear another client sent to our window",
         [&] {
             // Makes the half the owner of CLIPBOARD, so that the window found below is its own.
             ASSERT_NO_FATAL_FAILURE(receive_update({{13, wire_text(u"still served")}}));
             RawClient faker(display());
             auto *owner = xcb_get_selection_owner_reply(
                 faker.m_connection, xcb_get_selection_owner(faker.m_connection, faker.m_clipboard), nullptr);
             ASSERT_NE(nullptr, owner);
             xcb_selection_clear_event_t clear{};
             clear.response_type = XCB_SELECTION_CLEAR;
             // Names the right window and selection, with a time close to the top of the 32-bit
             // range, while the server has in fact not changed the owner.
             clear.time = 0xFFFFFFF0u, clear.owner = owner->owner, clear.selection = faker.m_clipboard;
             std::free(owner);
             // With an empty event mask the server delivers the event to the client that created
             // the window, here the half.
             xcb_send_event(faker.m_connection, 0, clear.owner, XCB_EVENT_MASK_NO_EVENT,
                            reinterpret_cast<const char *>(&clear));
             // The reply is of no interest. Requests of one connection are handled in order, so
             // once it is back the server has dealt with the event above, and the paste cannot
             // overtake it.
             std::free(xcb_get_input_focus_reply(faker.m_connection, xcb_get_input_focus(faker.m_connection), nullptr));
             EXPECT_EQ(text, x11_test::xclip_paste(display(), "UTF8_STRING"));
         }},
        {"an image/bmp that ends inside its bit-field header",
         [&] { EXPECT_TRUE(copy_with_xclip("image/bmp", bmp_ending_in_its_masks()).empty()); }},
        {"a see-through picture pasted as BMP and copied back",
         [&] {
             ASSERT_NO_FATAL_FAILURE(receive_update({{8, translucent_dib()}}));
             const Bytes bmp = x11_test::xclip_paste(display(), "image/bmp");
             // The round trip must give back the same bytes, masks and opacity included.
             EXPECT_EQ((std::map<uint32_t, Bytes>{{8, translucent_dib()}}), copy_with_xclip("image/bmp", bmp));
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(row.hostile());
        EXPECT_EQ((std::map<uint32_t, Bytes>{{13, wire_text(u"next")}}), copy_with_xclip("UTF8_STRING", bytes_of("next")));
        ASSERT_NO_FATAL_FAILURE(receive_update({{13, wire_text(u"still served")}}));
        EXPECT_EQ(text, x11_test::xclip_paste(display(), "UTF8_STRING"));
    }
}

// Without a display the production plug-in still loads and handshakes, and
// says so when it cannot set what arrives.
TEST(X11ClipboardWithoutDisplay, HandshakesAndLogsFailedSetters) {
    // Affects the whole process and is not undone; the X11Clipboard suite sets DISPLAY itself when
    // it starts.
    unsetenv("DISPLAY");
    vchan_host::Host host(clipboard_test::production_plugin_path());
    ASSERT_TRUE(host.loaded()) << host.load_error();
    ASSERT_EQ(1, host.init(Half::client));
    host.connect();
    ASSERT_TRUE(host_logged(host, Half::client, "[TX] Sent INVITE"));
    Bytes payload(8, 0);
    payload[0] = 2, payload[4] = 1;
    // The same handshake as in open_client(), which belongs to a fixture that needs a server.
    host.inject(Half::client, clipboard_test::make_datagram(Header{0, 0, 1, 8, 0, 1}, payload));
    ASSERT_TRUE(host_logged(host, Half::client, "[TX] No supported formats on the clipboard"));
    host.inject(Half::client, clipboard_test::make_datagram(Header{0, 0, 0, 0, 0, 1}, {}));
    for (auto &datagram : clipboard_test::clip_data_message(13, wire_text(u"lost")))
        host.inject(Half::client, std::move(datagram));
    EXPECT_TRUE(host_logged(host, Half::client, "Failed to add format [13]"));
    // Logged once even though the format could not be added, so this line alone is no proof that
    // the text arrived.
    EXPECT_EQ(1u, host.count_log(Half::client, "Set system clipboard contents with Unicode data"));
    // Logged only once, though the first send and the later update both had to do without a
    // display.
    EXPECT_EQ(
        1u, host.count_log(Half::client, "[X11] No X display with the XFIXES extension; the clipboard is not shared"));
    EXPECT_EQ(1, host.exit(Half::client));
}

}  // namespace
