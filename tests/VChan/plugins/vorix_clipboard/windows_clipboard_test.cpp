// The client half over the Windows clipboard, under Wine: the test changes
// the clipboard as a user's program would, plays the server half by hand,
// and reads back the datagrams the client sent and the lines it logged.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "halv_clpbd_win_test.h"
#include "windows_clipboard_support.h"

namespace clipboard_test {
namespace {

// Drives the client half through a scripted session and judges it by three traces: the datagrams
// it sent, the lines it logged and what the Windows clipboard then holds. The fixture loads the
// test build of the plug-in, answers the handshake and remembers how many datagrams that took, so
// later checks see what followed. Two tables feed parameterized tests, one for copies going out
// and one for updates coming in; separate tests cover echo suppression, retries on a held
// clipboard and the production library. Log lines double as synchronization points, because the
// client works on threads of its own: a test waits for a line before it reads the clipboard or the
// sent datagrams.
const char *win_test_plugin_path() { return VORIX_CLIPBOARD_WIN_TEST_PLUGIN; }

const std::string kUpdateDone = "Finished sending clipboard data";
// A prefix: the placement's result follows it, "1" for success and "0" for failure, so counting by
// the bare prefix takes in both.
const std::string kPlaced = "[RX] Released clipboard-mutex. Added to clipboard with result ";
const std::string kIgnored = "Ignoring clipboard-update event... [";
const std::string kHeard = "Received clipboard-update event...";

// A text shorter than the prefix compares unequal, so it yields false without reading past its
// end.
bool starts_with(const std::string &text, const std::string &prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::string id_text(UINT id) { return std::to_string(id); }

std::string attribute(uint32_t index, uint32_t count, UINT id, const std::string &name) {
    return "attribute " + std::to_string(index) + " of " + std::to_string(count) + ": " + id_text(id) + " \"" + name +
           "\"";
}

std::string data(UINT id, const Bytes &body) { return "data " + id_text(id) + " " + describe_body(body); }

// Control runs SetUp, then open_client from the test body, then copy_as_user or inject_all.
// sent_messages relies on the datagram count that open_client stored.
class WindowsClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        // The clipboard outlives a single test, so leftovers of the previous one must go before
        // the plug-in loads; otherwise the first offer would carry them.
        ASSERT_TRUE(empty_windows_clipboard());
        m_host = std::make_unique<vchan_host::Host>(win_test_plugin_path());
        ASSERT_TRUE(m_host->loaded()) << m_host->load_error();
        wait_for_threads_at_exit(*m_host);
        // Taking the pointer type from the declared function keeps this lookup by name in step
        // with the hook's signature.
        m_set_open_retry = m_host->plugin_function<decltype(&halv_clpbd_test_set_open_retry)>(
            "halv_clpbd_test_set_open_retry");
        ASSERT_NE(nullptr, m_set_open_retry);
    }

    void TearDown() override {
        // The client's log is printed for failed tests and while the host still exists. m_host is
        // null when SetUp stopped at emptying the clipboard.
        if (HasFailure() && m_host)
            for (const auto &line : m_host->log(Half::client))
                std::printf("client %u %d %s\n", line.level, line.code, line.text.c_str());
        end_host_patiently(m_host);
    }

    vchan_host::Host &host() { return *m_host; }

    // The client half alone; the test answers its INVITE as a server of the
    // given protocol version would, and waits for the first offer to end.
    void open_client(uint32_t peer_version) {
        // A failing ASSERT leaves just this helper, not the calling test, and needs the function
        // to return void; the same holds for copy_as_user.
        ASSERT_EQ(1, host().init(Half::client));
        host().raise_connection_event(Half::client, 0, 1);
        // The client speaks first. The answer is injected once its first datagram is out, so the
        // reply cannot arrive before the INVITE.
        ASSERT_TRUE(host().wait_for_sent(Half::client, 1));
        host().inject(Half::client, invite_ok(peer_version, 1));
        ASSERT_TRUE(host().wait_for_log(Half::client, kUpdateDone));
        // Taken after the first offer has ended, so this count covers both the handshake and that
        // offer. Taken earlier, it would let part of the offer show up in sent_messages.
        m_handshake_datagrams = host().sent_count(Half::client);
    }

    std::vector<std::string> sent_messages() {
        std::vector<Datagram> sent = host().sent(Half::client);
        // Drops the datagrams counted by open_client and joins the rest into messages, so
        // expectations begin with the first copy a test makes.
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(m_handshake_datagrams));
        return describe_messages(sent);
    }

    size_t count_log(const std::string &text) { return host().count_log(Half::client, text); }

    size_t count_prefix(const std::string &prefix) {
        size_t count = 0;
        for (const auto &line : host().log(Half::client)) count += starts_with(line.text, prefix) ? 1 : 0;
        return count;
    }

    // Accepts more than the asked number, so a wait cannot miss its moment. Tests that need an
    // exact number compare count_prefix afterwards.
    bool wait_for_prefix(const std::string &prefix, size_t times) {
        return host().wait_until([&] { return count_prefix(prefix) >= times; });
    }

    // Clipboard changes the client's window has heard of, its own or not.
    size_t changes_handled() { return count_prefix(kIgnored) + count_log(kHeard); }

    bool wait_for_changes_handled(size_t changes) {
        return host().wait_until([&] { return changes_handled() >= changes; });
    }

    // Sets the clipboard as a user would and waits until the client has
    // heard of it and, unless it took the change for its own, offered it to
    // its peer.
    void copy_as_user(const std::vector<Win32Format> &formats) {
        // All three counts are read before the clipboard changes, because the client may hear of
        // the change before set_windows_clipboard returns.
        const size_t handled = changes_handled();
        const size_t heard = count_log(kHeard);
        const size_t updates = count_log(kUpdateDone);
        ASSERT_TRUE(set_windows_clipboard(formats));
        ASSERT_TRUE(wait_for_changes_handled(handled + 1));
        // An ignored change raises the handled count but not this one, and no offer follows it;
        // waiting for kUpdateDone would then run into the timeout.
        if (count_log(kHeard) > heard) {
            ASSERT_TRUE(host().wait_for_log(Half::client, kUpdateDone, updates + 1));
        }
    }

    void inject_all(const std::vector<Datagram> &datagrams) {
        for (const Datagram &datagram : datagrams) host().inject(Half::client, datagram);
    }

    std::unique_ptr<vchan_host::Host> m_host;
    // Points into the loaded plug-in, so it is usable only while m_host keeps that library loaded.
    decltype(&halv_clpbd_test_set_open_retry) m_set_open_retry = nullptr;
    size_t m_handshake_datagrams = 0;
};

// ---- What a user's copy sends, by what the clipboard holds and the peer's version.

struct SendCase {
    // Also becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    std::string name;
    uint32_t peer_version;
    // Functions instead of values, because the table is already built when the tests are
    // registered. Format registration and large buffers, such as 1024 x 5376 x 4 = 22020096 pixel
    // bytes, wait until the row runs.
    std::function<std::vector<Win32Format>()> clipboard;
    // An empty list means that the copy must send nothing at all, not even "clear".
    std::function<std::vector<std::string>()> messages;
    std::string log_prefix;
};


const Bytes kRichText = ascii("{\\rtf1 bold}");
const Bytes kCustom = ascii("custom bytes");

// Four named formats of which a version 2 peer is offered two and a version 1 peer one: "HTML
// Format" and "Link" are held back from both, "Halvane Custom" from version 1.
std::vector<Win32Format> named_mix() {
    return {{0, L"HTML Format", ascii("<b>bold</b>")},
            {0, L"Link", ascii("link source")},
            {0, L"Rich Text Format", kRichText},
            {0, L"Halvane Custom", kCustom}};
}

std::string many_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "Halvane Many %03d", i);
    return name;
}

// Widens char by char, which is right for ASCII such as the names used here, but not for UTF-8
// text.
std::wstring wide(const std::string &text) { return std::wstring(text.begin(), text.end()); }

const std::vector<SendCase> &send_cases() {
    // A function-local static is built on first use, so the table is ready when
    // INSTANTIATE_TEST_SUITE_P asks for its size during static initialization.
    static const std::vector<SendCase> cases = {
        {"FileNameBesideText", 2,
         [] {
             return std::vector<Win32Format>{{CF_UNICODETEXT, L"", utf16(L"a file")},
                                             {0, L"FileName", ascii("C:\\a.txt")}};
         },
         [] { return std::vector<std::string>{}; }, "[CheckClipboardObjects] clipboard contains file object!"},
        {"BitmapOf21MiB", 2,
         [] { return std::vector<Win32Format>{{CF_DIB, L"", device_independent_bitmap(1024, 5376)}}; },
         [] { return std::vector<std::string>{}; }, "[CheckClipboardObjects] clipboard size ["},
        {"PeerVersion2", 2, named_mix,
         [] {
             // Windows assigns the number of a registered name at run time, so the expectation
             // asks for it. Rich Text Format instead travels as the fixed number 512, whatever its
             // local id.
             const UINT custom = registered(L"Halvane Custom");
             return std::vector<std::string>{"clear",
                                             attribute(0, 2, 512, "Rich Text Format"),
                                             data(512, kRichText),
                                             attribute(1, 2, custom, "Halvane Custom"),
                                             data(custom, kCustom)};
         },
         "Number of formats available = 2"},
        {"PeerVersion1", 1, named_mix,
         [] {
             return std::vector<std::string>{"clear", attribute(0, 1, 512, "Rich Text Format"), data(512, kRichText)};
         },
         "Number of formats available = 1"},
        {"ZeroSizeObject", 2,
         [] {
             return std::vector<Win32Format>{{0, L"Halvane Zero", {}, true}, {0, L"Halvane After", ascii("after")}};
         },
         [] {
             const UINT after = registered(L"Halvane After");
             // The zero-size object still counts: it takes index 0 of 2 without an attribute or
             // data being sent, and the next format keeps index 1.
             return std::vector<std::string>{"clear", attribute(1, 2, after, "Halvane After"),
                                             data(after, ascii("after"))};
         },
         "Size of clipboard object is 0 ???"},
        {"MoreThan256Formats", 2,
         [] {
             std::vector<Win32Format> formats;
             // 300 distinct names against a limit of 256 leave the 44 that the log line reports as
             // skipped.
             for (int i = 0; i < 300; ++i) formats.push_back({0, wide(many_name(i)), ascii(many_name(i))});
             return formats;
         },
         [] {
             std::vector<std::string> messages{"clear"};
             // The first 256 go out in clipboard order, each as an attribute followed by its data,
             // which with the leading "clear" makes 513 messages.
             for (int i = 0; i < 256; ++i) {
                 const UINT id = registered(wide(many_name(i)));
                 messages.push_back(attribute(static_cast<uint32_t>(i), 256, id, many_name(i)));
                 messages.push_back(data(id, ascii(many_name(i))));
             }
             return messages;
         },
         "[TX] Skipped 44 clipboard formats beyond the first 256"},
    };
    return cases;
}

// The parameter is an index into send_cases(), so a row added to the table becomes a test without
// further changes.
class WindowsClipboardSend : public WindowsClipboard, public ::testing::WithParamInterface<size_t> {};

TEST_P(WindowsClipboardSend, WhatTheUsersCopySends) {
    const SendCase &row = send_cases()[GetParam()];
    open_client(row.peer_version);
    copy_as_user(row.clipboard());
    EXPECT_EQ(row.messages(), sent_messages());
    EXPECT_EQ(1u, count_prefix(row.log_prefix)) << row.log_prefix;
    if (row.messages().empty()) {
        // Two such lines: one from the first offer, made on the clipboard that SetUp emptied, and
        // one from the refused copy.
        EXPECT_EQ(2u, count_log("[TX] No supported formats on the clipboard"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsClipboardSend, ::testing::Range<size_t>(0, send_cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) { return send_cases()[info.param].name; });

// ---- What a received update puts on the clipboard.

struct ReceiveCase {
    std::string name;
    std::function<std::vector<Datagram>()> datagrams;
    // Counts result lines, not successes: a refused body still logs kPlaced with "0", so the
    // failing rows also say 1.
    size_t placements;
    std::function<void()> check;
    // Each of these lines must appear exactly once; lines not listed here are not checked.
    std::function<std::vector<std::string>()> log_lines;
};

// wchar_t has 16 bits on Windows, so the code units carry over one to one.
std::vector<char16_t> units(const std::wstring &text) { return std::vector<char16_t>(text.begin(), text.end()); }

const std::wstring kLongName(127, L'A');

// Built once, so the bytes sent and the bytes compared with the clipboard are the same ones.
const Bytes &metafile_bits() {
    static const Bytes bits = enhanced_metafile_bits();
    return bits;
}

const std::vector<ReceiveCase> &receive_cases() {
    static const std::vector<ReceiveCase> cases = {
        {"ExcludedNameLinkIsRegisteredAndPlaced",
         [] {
             const auto body = clip_data_message(0xC0DE, ascii("link source"));
             // 0xC0DE (49374 in the log) is the sender's number for the format. The receiver goes
             // by the name and places the data under its own id for "Link", a name the client does
             // not offer when it sends.
             std::vector<Datagram> datagrams{object_attribute(1, 0, 0xC0DE, L"Link")};
             datagrams.insert(datagrams.end(), body.begin(), body.end());
             return datagrams;
         },
         1, [] { EXPECT_EQ(ascii("link source"), read_windows_clipboard(registered(L"Link"))); },
         [] {
             return std::vector<std::string>{"[RX] ADD_FORMAT_TO_CLIPBOARD object format [49374] name [Link]",
                                             "AddToClipboard format: [" + id_text(registered(L"Link")) +
                                                 "] Name: [Link]"};
         }},
        {"RichTextWithoutAttributeBecomesItsRegisteredFormat",
         [] { return clip_data_message(512, ascii("{\\rtf1 from a Mac}")); }, 1,
         [] {
             // No attribute came first, so the name follows from the number 512 alone.
             EXPECT_EQ(ascii("{\\rtf1 from a Mac}"), read_windows_clipboard(registered(L"Rich Text Format")));
         },
         [] {
             return std::vector<std::string>{"AddToClipboard format: [" + id_text(registered(L"Rich Text Format")) +
                                             "] Name: [Rich Text Format]"};
         }},
        {"EnhancedMetafile", [] { return clip_data_message(CF_ENHMETAFILE, metafile_bits()); }, 1,
         [] { EXPECT_EQ(metafile_bits(), read_enhanced_metafile_bits()); },
         [] { return std::vector<std::string>{"AddToClipboard format: [14] CF_ENHMETAFILE", kPlaced + "1"}; }},
        // The image bound both halves keep: 2290 x 2290 x 4 pixel bytes pass
        // it, 2289 x 2289 x 4 is the largest square that does not.
        {"BitmapPastTheImageBoundIsRefused",
         [] { return clip_data_message(CF_DIB, zlib_compress(device_independent_bitmap(2290, 2290)), 1); }, 1,
         [] { EXPECT_TRUE(windows_clipboard_formats().empty()); },
         [] {
             // The bracketed number is 2290 x 2290 x 4 = 20976400. At 2289 the product is
             // 20958084, which the next row expects to be placed.
             return std::vector<std::string>{"Image size is larger than maximum allowed. [20976400]", kPlaced + "0",
                                             "Failed to add format [8]"};
         }},
        {"LargestBitmapIsPlaced",
         [] { return clip_data_message(CF_DIB, zlib_compress(device_independent_bitmap(2289, 2289)), 1); }, 1,
         [] { EXPECT_TRUE(device_independent_bitmap(2289, 2289) == read_windows_clipboard(CF_DIB)); },
         [] { return std::vector<std::string>{kPlaced + "1"}; }},
        {"BitmapWithoutAHeaderIsRefused", [] { return clip_data_message(CF_DIBV5, ascii("short")); }, 1,
         [] { EXPECT_TRUE(windows_clipboard_formats().empty()); },
         [] {
             return std::vector<std::string>{
                 "AddToClipboard format: [17] refused a bitmap of 5 bytes without a readable header", kPlaced + "0"};
         }},
        {"FailedPlacementReportsFailure", [] { return clip_data_message(0, ascii("nowhere")); }, 1,
         [] { EXPECT_TRUE(windows_clipboard_formats().empty()); },
         [] {
             return std::vector<std::string>{kPlaced + "0", "Failed to add format [0]"};
         }},
        {"ShortAttributeIsIgnored",
         [] {
             // A valid attribute comes first, so there is a name in force when the short one
             // arrives.
             std::vector<Datagram> datagrams{object_attribute(1, 0, 0xC0DE, L"Halvane Kept")};
             const auto first = clip_data_message(0xC0DE, ascii("first"));
             datagrams.insert(datagrams.end(), first.begin(), first.end());
             std::vector<char16_t> name = units(L"Halvane Short");
             // The name is properly terminated, so the size of 200 is the reason for the refusal.
             name.push_back(0);
             datagrams.push_back(raw_object_attribute(0xC0DF, name, 200));
             const auto second = clip_data_message(0xC0DF, ascii("second"));
             datagrams.insert(datagrams.end(), second.begin(), second.end());
             return datagrams;
         },
         2,
         [] {
             // The ignored attribute leaves the earlier one in force: data numbered 0xC0DF still
             // lands under "Halvane Kept" and replaces "first" there.
             EXPECT_EQ(ascii("second"), read_windows_clipboard(registered(L"Halvane Kept")));
             EXPECT_FALSE(read_windows_clipboard(registered(L"Halvane Short")).has_value());
         },
         [] { return std::vector<std::string>{"[RX] Ignored an object attribute of 200 bytes; it takes 268"}; }},
        {"UnterminatedNameIsCutAt127Units",
         [] {
             // 128 units without a terminator. The client keeps the first 127, which is why the
             // body is read back under kLongName.
             std::vector<Datagram> datagrams{raw_object_attribute(0xC0E0, units(std::wstring(128, L'A')), 268)};
             const auto body = clip_data_message(0xC0E0, ascii("long name"));
             datagrams.insert(datagrams.end(), body.begin(), body.end());
             return datagrams;
         },
         1, [] { EXPECT_EQ(ascii("long name"), read_windows_clipboard(registered(kLongName))); },
         [] {
             return std::vector<std::string>{"[RX] ADD_FORMAT_TO_CLIPBOARD object format [49376] name [" +
                                             std::string(127, 'A') + "]"};
         }},
    };
    return cases;
}

class WindowsClipboardReceive : public WindowsClipboard, public ::testing::WithParamInterface<size_t> {};

TEST_P(WindowsClipboardReceive, WhatTheClipboardGets) {
    const ReceiveCase &row = receive_cases()[GetParam()];
    open_client(2);
    inject_all(row.datagrams());
    // Waits for the last placement of the row before the clipboard is read; with two data
    // messages, the first result would be too early.
    ASSERT_TRUE(wait_for_prefix(kPlaced, row.placements));
    row.check();
    // A line may follow the placement it reports on (a failure is logged
    // after the placement's result): each is waited for.
    for (const std::string &line : row.log_lines()) {
        EXPECT_TRUE(host().wait_for_log(Half::client, line)) << line;
        EXPECT_EQ(1u, count_log(line)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsClipboardReceive, ::testing::Range<size_t>(0, receive_cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) { return receive_cases()[info.param].name; });

// ---- The changes a received update makes are not sent back; the user's next copy is.

TEST_F(WindowsClipboard, ReceivedClearAndThreeFormatsAreNotSentBack) {
    open_client(2);
    const size_t heard = count_log(kHeard);
    const size_t handled = changes_handled();
    // The attributes announce three formats but arrive one at a time, each followed by its data.
    // The empty name goes with a standard format, which is known by its number.
    inject_all({clear_message(), object_attribute(3, 0, CF_UNICODETEXT, L"")});
    inject_all(clip_data_message(CF_UNICODETEXT, utf16(L"abc")));
    inject_all({object_attribute(3, 1, 512, L"Rich Text Format")});
    inject_all(clip_data_message(512, kRichText));
    inject_all({object_attribute(3, 2, 0xC0DE, L"Link")});
    inject_all(clip_data_message(0xC0DE, ascii("link source")));
    // Four changes: one for the clear and one for each of the three formats. All must be heard
    // before the counts below mean anything.
    ASSERT_TRUE(wait_for_changes_handled(handled + 4));
    EXPECT_EQ(4u, count_prefix(kIgnored));
    EXPECT_EQ(heard, count_log(kHeard));
    // Reading all three back shows that a later placement adds to the clipboard and does not
    // replace the earlier formats.
    EXPECT_EQ(utf16(L"abc"), read_windows_clipboard(CF_UNICODETEXT));
    EXPECT_EQ(kRichText, read_windows_clipboard(registered(L"Rich Text Format")));
    EXPECT_EQ(ascii("link source"), read_windows_clipboard(registered(L"Link")));

    copy_as_user({{0, L"Halvane User", ascii("user")}});
    const UINT user = registered(L"Halvane User");
    EXPECT_EQ((std::vector<std::string>{"clear", attribute(0, 1, user, "Halvane User"), data(user, ascii("user"))}),
              sent_messages());
    // Still four ignored and one more heard: no leftover expectation of an own change has
    // swallowed the user's copy.
    EXPECT_EQ(4u, count_prefix(kIgnored));
    EXPECT_EQ(heard + 1, count_log(kHeard));
}

// A placement that fails changes nothing, so it must not swallow the
// user's next copy either.
TEST_F(WindowsClipboard, FailedPlacementLeavesTheNextCopyToBeSent) {
    open_client(2);
    inject_all(clip_data_message(0, ascii("nowhere")));
    // The failure must be on record before the user copies, or the copy could overtake the
    // placement.
    ASSERT_TRUE(wait_for_prefix(kPlaced + "0", 1));
    copy_as_user({{0, L"Halvane User", ascii("user")}});
    const UINT user = registered(L"Halvane User");
    EXPECT_EQ((std::vector<std::string>{"clear", attribute(0, 1, user, "Halvane User"), data(user, ascii("user"))}),
              sent_messages());
    // No change came from the failed placement, and the user's copy was not mistaken for one.
    EXPECT_EQ(0u, count_prefix(kIgnored));
}

// ---- Opening a clipboard that another program holds.

// Another program that opens the clipboard and keeps it until asked.
class ClipboardHolder {
public:
    ClipboardHolder() {
        m_thread = std::thread([this] {
            // Opened and closed on this one thread, since Windows lets the thread that opened the
            // clipboard close it.
            const bool opened = open_clipboard_without_window();
            std::unique_lock<std::mutex> hold(m_lock);
            m_held = opened;
            // Says that the attempt is over, whether or not it succeeded; m_held carries the
            // outcome. Without it, wait_held would hang after a failed open.
            m_opened = true;
            m_changed.notify_all();
            m_changed.wait(hold, [&] { return m_release; });
            if (opened) CloseClipboard();
            // Set after CloseClipboard, so a caller returning from release() finds the clipboard
            // free.
            m_released = true;
            m_changed.notify_all();
        });
    }
    ~ClipboardHolder() {
        // release() may already have been called by the test; m_released stays true, so a second
        // call returns at once.
        release();
        m_thread.join();
    }
    bool wait_held() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_opened; });
        return m_held;
    }
    void release() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_release = true;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return m_released; });
    }

private:
    // Guards the four flags below, which both threads use.
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_opened = false, m_held = false, m_release = false, m_released = false;
    std::thread m_thread;
};

struct RetryRow {
    const char *name;
    unsigned release_after_pauses;  // 0: never
};

// GoogleTest finds this overload by its name and prints the row's name instead of the raw bytes of
// the struct.
void PrintTo(const RetryRow &row, std::ostream *out) { *out << row.name; }

class OpenRetry : public WindowsClipboard, public ::testing::WithParamInterface<RetryRow> {
protected:
    // Stands in for the pause between two attempts: notes its period, and
    // lets the holder go after as many pauses as the row says.
    static void pause(void *context, uint32_t period_ms) {
        // The hook is a plain function pointer with a context, so the fixture passes itself
        // through that pointer.
        auto *self = static_cast<OpenRetry *>(context);
        self->m_periods.push_back(period_ms);
        // The period is stored first, so the size is at least 1 here and a row with 0 never
        // matches. With 10, the tenth pause frees the clipboard just before the eleventh attempt.
        if (self->m_periods.size() == self->GetParam().release_after_pauses) self->m_holder->release();
    }

    std::vector<uint32_t> m_periods;  // written on the plug-in's receive thread only
    std::unique_ptr<ClipboardHolder> m_holder;
};

TEST_P(OpenRetry, ElevenAttemptsAHundredMillisecondsApart) {
    const RetryRow &row = GetParam();
    // Placed before the client starts, so that the outcome can be read off the clipboard: emptied
    // by the clear, or still "held".
    ASSERT_TRUE(set_windows_clipboard({{0, L"Halvane Held", ascii("held")}}));
    open_client(2);
    // Comes after open_client, because the first offer has to open the clipboard itself.
    m_holder = std::make_unique<ClipboardHolder>();
    ASSERT_TRUE(m_holder->wait_held());
    // Must be in place before the clear is injected, since that datagram starts the attempts on
    // the receive thread.
    m_set_open_retry(100, &OpenRetry::pause, this);
    host().inject(Half::client, clear_message());
    // 5 is the Windows error for access denied, reported when another program has the clipboard
    // open.
    const std::string failed = "Failed to OpenClipboard [5]";
    // Either outcome ends the wait: an ignored change means that the clear went through, the
    // failure line that the attempts ran out.
    ASSERT_TRUE(host().wait_until([&] { return count_prefix(kIgnored) + count_log(failed) >= 1; }));
    if (row.release_after_pauses != 0) {
        // The eleventh attempt finds the clipboard free and empties it.
        EXPECT_EQ(1u, count_prefix(kIgnored));
        EXPECT_EQ(std::vector<uint32_t>(10, 100), m_periods);
        EXPECT_TRUE(windows_clipboard_formats().empty());
        EXPECT_EQ(0u, count_prefix("Failed to OpenClipboard"));
        return;
    }
    ASSERT_EQ(1u, count_log(failed));
    // One pause more than in the other row: a pause also follows the eleventh failed attempt.
    EXPECT_EQ(std::vector<uint32_t>(11, 100), m_periods);
    // The holder has to let go first, or the read below could not open the clipboard.
    m_holder->release();
    EXPECT_EQ(ascii("held"), read_windows_clipboard(registered(L"Halvane Held")));
    // The Clear that could not be made is not waited for: the user's next
    // copy goes out.
    m_set_open_retry(100, nullptr, nullptr);
    copy_as_user({{0, L"Halvane User", ascii("user")}});
    const UINT user = registered(L"Halvane User");
    EXPECT_EQ((std::vector<std::string>{"clear", attribute(0, 1, user, "Halvane User"), data(user, ascii("user"))}),
              sent_messages());
}

INSTANTIATE_TEST_SUITE_P(Table, OpenRetry,
                         ::testing::Values(RetryRow{"FreedBeforeTheLastAttempt", 10}, RetryRow{"NeverFreed", 0}),
                         [](const ::testing::TestParamInfo<RetryRow> &info) { return info.param.name; });

// ---- The production library.

// Init and exit run on the host's plug-in thread, which owns the window: the
// window leaves the viewer chain and its class goes without a complaint.
TEST(WindowsClipboardLibrary, OneExitBodyAndAWindowThatComesAndGoes) {
    vchan_host::Host host(production_plugin_path());
    ASSERT_TRUE(host.loaded()) << host.load_error();
    void *client_exit = host.plugin_symbol("vorix_vchan_plugin_client_exit");
    ASSERT_NE(nullptr, client_exit);
    // Equal addresses show that both exit names lead to one function body.
    EXPECT_EQ(client_exit, host.plugin_symbol("vorix_vchan_plugin_server_exit"));
    ASSERT_EQ(1, host.init(Half::client));
    ASSERT_EQ(1, host.exit(Half::client));
    std::vector<std::string> texts;
    // The log is gathered after exit, so it covers the window's creation as well as its removal.
    for (const auto &line : host.log(Half::client)) texts.push_back(line.text);
    const auto has = [&](const std::string &text) { return std::count(texts.begin(), texts.end(), text); };
    EXPECT_EQ(1, has("Created window for listening to messages"));
    EXPECT_EQ(1, has("Exiting RX thread..."));
    for (const std::string &text : texts) {
        // Matched by prefix, so a complaint is caught whatever text follows these words.
        EXPECT_FALSE(starts_with(text, "Failed to destroy clipboard window")) << text;
        EXPECT_FALSE(starts_with(text, "Failed to unregister clipboard class")) << text;
    }
}

}  // namespace
}  // namespace clipboard_test
