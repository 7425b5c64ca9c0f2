// The server half on a Windows host, under Wine: the administrator's policy
// and the monitor's folder come from Wine's registry, the half starts the
// stand-in monitor, and both sides of the pipe are asserted on: what the
// monitor journals, and the datagrams and log lines the host records.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "clipboard_fixture.h"
#include "halv_clpbd_monitor_test.h"
#include "tests/fixtures/patience.h"

namespace clipboard_test {
namespace {

constexpr char kPolicyKey[] = "SOFTWARE\\Policies\\Halvane\\Vorix\\vorix_admin_defaults";
constexpr char kPolicyValue[] = "vorix.server_clipboard_state";
constexpr char kAgentKey[] = "SOFTWARE\\Halvane\\VorixAgent";
constexpr char kServerPathValue[] = "VorixServerPath";
// Exit's wait for the monitor thread has no end of its own: however loaded
// the machine, the thread is never terminated for being slow, and one that
// never ends shows as an exit that goes on. A period that only exit ends: a
// thread that sleeps it ends only when exit wakes it.
constexpr uint32_t kExitWaitMs = INFINITE;
constexpr uint32_t kNeverMs = INFINITE;

// The build machine's path as Windows spells it, with backslashes.
std::string windows_path(const std::string &path) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return length != 0 && length < MAX_PATH ? std::string(full, length) : path;
}

std::string folder_of(const std::string &path) { return path.substr(0, path.find_last_of('\\')); }

std::string monitor_folder() { return folder_of(windows_path(VORIX_CLIPBOARD_MONITOR_EXE)); }

void set_policy(const std::optional<DWORD> &value, DWORD type = REG_DWORD) {
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kPolicyKey, kPolicyValue);
    if (!value) return;
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_LOCAL_MACHINE, kPolicyKey, kPolicyValue, type, &*value,
                                             type == REG_DWORD ? sizeof(DWORD) : sizeof(WORD)));
}

void set_server_path(const std::optional<std::string> &path) {
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kAgentKey, kServerPathValue);
    if (!path) return;
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_LOCAL_MACHINE, kAgentKey, kServerPathValue, REG_SZ,
                                             path->c_str(), static_cast<DWORD>(path->size() + 1)));
}

// UTF-16LE with a NUL unit, as the stand-in's text: payload gives it.
Bytes utf16(const std::string &text) {
    Bytes bytes;
    for (unsigned char c : text) bytes.insert(bytes.end(), {c, 0});
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

std::string hex(const Bytes &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : bytes) out += {digits[byte >> 4], digits[byte & 15]};
    return out;
}

// The name of an object-attribute payload, up to its terminator.
std::string attribute_name(const Bytes &payload) {
    std::string name;
    for (size_t i = 12; i + 1 < payload.size(); i += 2) {
        const uint16_t unit = uint16_t(payload[i] | payload[i + 1] << 8);
        if (unit == 0) break;
        name += static_cast<char>(unit);
    }
    return name;
}

struct Sent {
    Header header;
    Bytes payload;
};

class MonitorLink : public ClipboardChannel {
protected:
    const char *plugin_path() const override { return VORIX_CLIPBOARD_MONITOR_TEST_PLUGIN; }

    void SetUp() override {
        ClipboardChannel::SetUp();
        if (HasFatalFailure()) return;
        bind_monitor_calls();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_folder = std::string(temp) + "halv_monitor_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(m_folder.c_str(), nullptr);
        next_files();
        // A file beside the monitor, as an agent's own program would be.
        set_server_path(monitor_folder() + "\\vorix_agent.exe");
        set_policy(std::nullopt);
    }

    void TearDown() override {
        if (HasFailure()) {
            std::printf("journal:\n");
            for (const auto &line : journal()) std::printf("  %s\n", line.c_str());
        }
        ClipboardChannel::TearDown();
        set_policy(std::nullopt);
        set_server_path(std::nullopt);
        for (const std::string &file : m_files) delete_once_released(file);
        RemoveDirectoryA(m_folder.c_str());
    }

    // A monitor told to stop may still hold its journal open for a moment,
    // and Wine refuses to delete a file that is open. The folder is in
    // Wine's temporary folder, which every run shares.
    static void delete_once_released(const std::string &file) {
        for (int look = 0; look < 12000; ++look) {
            if (DeleteFileA(file.c_str())) return;
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
            Sleep(5);
        }
    }

    void bind_monitor_calls() {
        m_periods = host().plugin_function<decltype(&halv_clpbd_test_set_monitor_periods)>(
            "halv_clpbd_test_set_monitor_periods");
        m_fake_start = host().plugin_function<decltype(&halv_clpbd_test_fake_monitor_start)>(
            "halv_clpbd_test_fake_monitor_start");
        m_start_calls = host().plugin_function<decltype(&halv_clpbd_test_monitor_start_calls)>(
            "halv_clpbd_test_monitor_start_calls");
        ASSERT_NE(nullptr, m_periods);
        ASSERT_NE(nullptr, m_fake_start);
        ASSERT_NE(nullptr, m_start_calls);
        m_periods(1, 1, kExitWaitMs);
    }

    // A script and a journal of their own for each monitor, so that one that
    // is still ending never writes into the next one's.
    void next_files() {
        // Counted across the tests of the process: a monitor of the previous
        // test may still be writing its last line.
        static int rounds = 0;
        const std::string round = std::to_string(++rounds);
        m_script = m_folder + "\\script" + round + ".txt";
        m_journal = m_folder + "\\journal" + round + ".txt";
        m_files.insert(m_files.end(), {m_script, m_script + ".go", m_journal});
        // A stopped run of a program that had the same process id may have
        // left its files; the monitor appends to its journal.
        for (const std::string &file : {m_script + ".go", m_journal}) DeleteFileA(file.c_str());
        SetEnvironmentVariableA("HALV_CLIPBOARD_MONITOR_SCRIPT", m_script.c_str());
        SetEnvironmentVariableA("HALV_CLIPBOARD_MONITOR_JOURNAL", m_journal.c_str());
        write_script({});
    }

    // A fresh host with the plug-in loaded again, and a fresh monitor.
    void restart_host() {
        ClipboardChannel::TearDown();
        ClipboardChannel::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        bind_monitor_calls();
        next_files();
    }

    // Both halves initialised, connected and open, whatever the direction.
    void open_halves() {
        ASSERT_EQ(1, host().init(Half::client));
        ASSERT_EQ(1, host().init(Half::server));
        host().connect();
        ASSERT_TRUE(wait_open());
    }

    void write_script(const std::vector<std::string> &lines) {
        std::ofstream out(m_script, std::ios::trunc);
        for (const auto &line : lines) out << line << "\n";
    }

    // Lets the monitor play the script past its GO line.
    void go() { std::ofstream(m_script + ".go") << "go\n"; }

    std::vector<std::string> journal() const {
        std::vector<std::string> lines;
        std::ifstream in(m_journal);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }

    // The monitor is another process: its journal is read again until it
    // holds the line.
    bool wait_for_journal(const std::string &line, size_t times = 1) const {
        halv_test::poll_patiently(
            [&] {
                const auto lines = journal();
                return static_cast<size_t>(std::count(lines.begin(), lines.end(), line)) >= times;
            },
            "the monitor to journal \"" + line + "\" " + std::to_string(times) + " time(s)",
            std::chrono::milliseconds(5));
        return true;
    }

    bool wait_for_journal_prefix(const std::string &prefix) const {
        halv_test::poll_patiently(
            [&] {
                for (const auto &line : journal())
                    if (line.rfind(prefix, 0) == 0) return true;
                return false;
            },
            "the monitor to journal a line starting \"" + prefix + "\"", std::chrono::milliseconds(5));
        return true;
    }

    // Exit waits for the monitor thread as long as it takes; the wait is
    // made here, beside it, so that an exit that goes on says so.
    int32_t exit_patiently(Half half) {
        auto exited = std::async(std::launch::async, [this, half] { return host().exit(half); });
        halv_test::wait_patiently(exited, std::string("the ") + half_name(half) + " half's exit");
        return exited.get();
    }

    // Both halves open and the monitor connected.
    void open_with_monitor() {
        open_channel();
        ASSERT_TRUE(wait_for_journal("START"));
        ASSERT_TRUE(wait_for_log(Half::server, "halvvchan_clipboard_monitor_thread_entry named pipe connected!"));
    }

    // What the server half sent after its INVITE_OK.
    std::vector<Sent> server_sent() {
        std::vector<Sent> out;
        const auto datagrams = host().sent(Half::server);
        for (size_t i = 1; i < datagrams.size(); ++i) out.push_back({header_of(datagrams[i]), payload_of(datagrams[i])});
        return out;
    }

    bool wait_for_server_sent(size_t after_handshake) { return host().wait_for_sent(Half::server, after_handshake + 1); }

    bool logged(Half half, uint32_t level, int32_t code, const std::string &text) {
        for (const auto &line : host().log(half))
            if (line.level == level && line.code == code && line.text == text) return true;
        return false;
    }

    std::string m_folder, m_script, m_journal;
    std::vector<std::string> m_files;
    decltype(&halv_clpbd_test_set_monitor_periods) m_periods = nullptr;
    decltype(&halv_clpbd_test_fake_monitor_start) m_fake_start = nullptr;
    decltype(&halv_clpbd_test_monitor_start_calls) m_start_calls = nullptr;
};

// What reaches the client in INVITE_OK under each policy value, and what the
// server half logs about it.
TEST_F(MonitorLink, PolicyValueSetsTheDirection) {
    struct Row {
        std::optional<DWORD> value;
        DWORD type;
        uint32_t direction;
        std::string line;
    };
    const std::vector<Row> rows = {
        {3, REG_DWORD, 3, ""},
        {0, REG_DWORD, 0, ""},
        {7, REG_DWORD, 1,
         "Registry entry [vorix.server_clipboard_state] contains an invalid value: [7]. Reverting to default."},
        {0xFFFFFFFFu, REG_DWORD, 1,
         "Registry entry [vorix.server_clipboard_state] contains an invalid value: [-1]. Reverting to default."},
        {2, REG_BINARY, 1, "Unable to read registry value [vorix.server_clipboard_state] error code: [0]!"},
        {std::nullopt, REG_DWORD, 1, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value ? std::to_string(*row.value) + " type " + std::to_string(row.type) : "no value");
        restart_host();
        m_fake_start(ERROR_FILE_NOT_FOUND);  // no monitor needed here
        set_policy(row.value, row.type);
        open_halves();
        EXPECT_EQ(row.direction, m_direction(HALV_CLPBD_TEST_CLIENT));
        EXPECT_TRUE(logged(Half::server, 2, 0, "Clipboard redirect direction: [" + std::to_string(row.direction) + "]"));
        if (!row.line.empty()) {
            EXPECT_TRUE(logged(Half::server, 2, 0, row.line));
        }
    }
}

// The registry value names a file; the monitor is looked for beside it, and
// without the value in the current directory.
TEST_F(MonitorLink, MonitorPathFromTheRegistryOrTheCurrentDirectory) {
    const std::string expected = monitor_folder() + "\\vorix_clipboard_monitor.exe";
    open_with_monitor();
    EXPECT_TRUE(logged(Half::server, 2, 0, "halvvchan_clipboard_init launching clipboard monitor path [" + expected + "]"));
    EXPECT_EQ("START", journal().front());

    restart_host();
    set_server_path(std::nullopt);
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    SetCurrentDirectoryA(monitor_folder().c_str());
    open_with_monitor();
    SetCurrentDirectoryA(before);
    EXPECT_TRUE(logged(Half::server, 0, -500, "clipboard_monitor_thread failed to get the server path error: [2]"));
    EXPECT_TRUE(logged(Half::server, 2, 0, "halvvchan_clipboard_init launching clipboard monitor path [" + expected + "]"));
}

// The monitor's update reaches the client as Clear, then an attribute and
// the data per format, and lands on the client's clipboard.
TEST_F(MonitorLink, MonitorUpdateReachesTheClient) {
    write_script({"GO", "CLEAR", "DATA 3 0 13 - text:hello", "DATA 3 1 49161 HTML%20Format ansi:<b>x</b>",
                  "DATA 3 2 512 Rich%20Text%20Format ansi:{\\rtf1}"});
    open_with_monitor();
    const uint64_t changes = change_count(Half::client);
    go();
    ASSERT_TRUE(wait_for_server_sent(7));
    ASSERT_TRUE(wait_for_changes(Half::client, changes, 4));
    const auto sent = server_sent();
    ASSERT_EQ(7u, sent.size());
    EXPECT_EQ((Header{0, 0, 0, 0, 0, 1}), sent[0].header);
    const struct {
        uint32_t format;
        std::string name;
        Bytes body;
    } formats[] = {{13, "", utf16("hello")},
                   {49161, "HTML Format", Bytes{'<', 'b', '>', 'x', '<', '/', 'b', '>', 0}},
                   {512, "Rich Text Format", Bytes{'{', '\\', 'r', 't', 'f', '1', '}', 0}}};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(formats[i].format);
        const Sent &attribute = sent[1 + 2 * i];
        EXPECT_EQ((Header{1, 0, 3, 268, formats[i].format, 1}), attribute.header);
        ASSERT_EQ(268u, attribute.payload.size());
        EXPECT_EQ(3u, u32_at(attribute.payload, 0));
        EXPECT_EQ(i, u32_at(attribute.payload, 4));
        EXPECT_EQ(formats[i].format, u32_at(attribute.payload, 8));
        EXPECT_EQ(formats[i].name, attribute_name(attribute.payload));
        const Sent &data = sent[2 + 2 * i];
        EXPECT_EQ(2u, data.header.type);
        EXPECT_EQ(formats[i].format, data.header.format);
        EXPECT_EQ(formats[i].body, data.payload);
    }
    EXPECT_EQ(utf16("hello"), read_format(Half::client, 13));
}

// A peer of version 1 gets text, bitmaps and rich text, without attributes;
// a count of 0 sends an attribute and no data.
TEST_F(MonitorLink, OlderPeerAndEmptyFormat) {
    struct Row {
        uint32_t version;
        std::vector<std::string> script;
        std::vector<std::pair<uint32_t, uint32_t>> sent;  // type and format
    };
    const std::vector<Row> rows = {
        {1,
         {"GO", "CLEAR", "DATA 4 0 13 - text:hi", "DATA 4 1 49161 HTML%20Format ansi:<i>",
          "DATA 4 2 512 Rich%20Text%20Format ansi:{}", "DATA 4 3 1 - ansi:hi", "LOG 2 0 done"},
         {{0, 0}, {2, 13}, {2, 512}, {2, 1}}},
        {2, {"GO", "CLEAR", "DATA 1 0 13 - empty", "LOG 2 0 done"}, {{0, 0}, {3, 13}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("peer version " + std::to_string(row.version));
        restart_host();
        write_script(row.script);
        // The server half alone, with the test playing a client of this version.
        ASSERT_EQ(1, host().init(Half::server));
        ASSERT_TRUE(wait_for_journal("START"));
        host().raise_connection_event(Half::server, 1, 1);
        ASSERT_TRUE(wait_state(Half::server, 3));
        host().inject(Half::server, make_datagram(Header{0, 0, 0, 4, 0, 1}, {uint8_t(row.version), 0, 0, 0}));
        ASSERT_TRUE(wait_state(Half::server, 5));
        go();
        ASSERT_TRUE(wait_for_log(Half::server, "done"));
        std::vector<std::pair<uint32_t, uint32_t>> types;
        for (const Sent &sent : server_sent()) types.emplace_back(sent.header.type, sent.header.format);
        EXPECT_EQ(row.sent, types);
    }
}

// Policy 3: the client's own copy stays home while the monitor's goes out.
TEST_F(MonitorLink, AgentToClientOnly) {
    set_policy(3);
    write_script({"GO", "CLEAR", "DATA 1 0 13 - text:agent"});
    open_halves();
    ASSERT_TRUE(wait_for_journal("START"));
    set_clipboard(Half::client, {{13, utf16("client")}});
    ASSERT_TRUE(wait_for_log(Half::client,
                             "Could not send datagram; clipboard is on the client side and direction is agent to "
                             "client only"));
    const uint64_t changes = change_count(Half::client);
    go();
    ASSERT_TRUE(wait_for_changes(Half::client, changes, 2));
    EXPECT_EQ(utf16("agent"), read_format(Half::client, 13));
    EXPECT_EQ((std::vector<std::string>{"START"}), journal());
}

// The client's copy reaches the monitor as CLEAR and one data record per format.
TEST_F(MonitorLink, ClientDataReachesTheMonitor) {
    open_with_monitor();
    set_clipboard(Half::client, {{13, utf16("from client")}, {1, Bytes{'x', 0}}});
    ASSERT_TRUE(wait_for_journal_prefix("DATA count=0 index=0 format=1 "));
    const auto lines = journal();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("CLEAR", lines[1]);
    EXPECT_EQ("DATA count=0 index=0 format=13 name=- bytes=" + hex(utf16("from client")), lines[2]);
    EXPECT_EQ("DATA count=0 index=0 format=1 name=- bytes=7800", lines[3]);
}

// An object attribute from the client names the data record that follows it;
// one too short to hold a name is ignored, and the data goes without it.
TEST_F(MonitorLink, ClientAttributeNamesTheNextDataRecord) {
    open_with_monitor();
    auto attribute = [](uint32_t count, uint32_t index, uint32_t format, const std::string &name, size_t size) {
        Bytes payload(268, 0);
        for (int i = 0; i < 4; ++i) {
            payload[i] = static_cast<uint8_t>(count >> (8 * i));
            payload[4 + i] = static_cast<uint8_t>(index >> (8 * i));
            payload[8 + i] = static_cast<uint8_t>(format >> (8 * i));
        }
        for (size_t i = 0; i < name.size(); ++i) payload[12 + 2 * i] = static_cast<uint8_t>(name[i]);
        payload.resize(size);
        return make_datagram(Header{1, 0, 3, static_cast<uint32_t>(size), format, 1}, payload);
    };
    host().inject(Half::server, attribute(2, 1, 49200, "Link", 268));
    host().inject(Half::server, make_datagram(Header{1, 0, 2, 3, 49200, 1}, {'a', 'b', 'c'}));
    host().inject(Half::server, attribute(2, 1, 49201, "Short", 12));
    host().inject(Half::server, make_datagram(Header{1, 0, 2, 2, 49201, 1}, {'d', 0}));
    ASSERT_TRUE(wait_for_journal_prefix("DATA count=0 index=0 format=49201 "));
    EXPECT_EQ((std::vector<std::string>{"START", "DATA count=2 index=1 format=49200 name=Link bytes=616263",
                                        "DATA count=0 index=0 format=49201 name=- bytes=6400"}),
              journal());
    EXPECT_TRUE(logged(Half::server, 2, 0, "[RX] ADD_FORMAT_TO_CLIPBOARD object format [49200] name [Link]"));
}

// The monitor's log record keeps its level, code and text.
TEST_F(MonitorLink, LogRecordReachesThePluginLog) {
    write_script({"LOG 1 5 the user's clipboard is busy"});
    open_with_monitor();
    ASSERT_TRUE(wait_for_log(Half::server, "the user's clipboard is busy"));
    EXPECT_TRUE(logged(Half::server, 1, 5, "the user's clipboard is busy"));
}

// A data count above what the channel may carry ends the link: nothing is
// sent, and the monitor is told goodbye.
TEST_F(MonitorLink, OversizedCountEndsTheLink) {
    write_script({"GO", "DATA 1 0 13 - announce:20971521", "DATA 1 0 13 - text:late"});
    open_with_monitor();
    go();
    ASSERT_TRUE(wait_for_journal("STOP"));
    EXPECT_TRUE(logged(Half::server, 1, -500,
                       "Clipboard monitor announced 20971521 bytes, more than 20971520; closing the pipe"));
    EXPECT_TRUE(server_sent().empty());
    EXPECT_EQ((std::vector<std::string>{"START", "STOP"}), journal());
}

// Fields without a terminator are cut at their end: a log text at 255 bytes,
// a format name at 127 units.
TEST_F(MonitorLink, FullFieldsAreCutAtTheirEnd) {
    write_script({"GO", "LOG 2 0 fill:A", "CLEAR", "DATA 1 0 49170 fill:N text:n"});
    open_with_monitor();
    go();
    ASSERT_TRUE(wait_for_server_sent(3));
    EXPECT_TRUE(logged(Half::server, 2, 0, std::string(255, 'A')));
    const auto sent = server_sent();
    ASSERT_EQ(268u, sent[1].payload.size());
    EXPECT_EQ(std::string(127, 'N'), attribute_name(sent[1].payload));
    EXPECT_EQ(0, sent[1].payload[266] | sent[1].payload[267]);
}

// Exit ends the monitor thread wherever it waits, without terminating it;
// with a monitor connected, STOP is the last thing the monitor hears.
TEST_F(MonitorLink, ExitStopsTheThreadWhereverItWaits) {
    // Polling: the next look at the pipe comes only when exit wakes the thread.
    m_periods(1, kNeverMs, kExitWaitMs);
    open_with_monitor();
    EXPECT_EQ(1, exit_patiently(Half::server));
    ASSERT_TRUE(wait_for_journal("STOP"));
    EXPECT_EQ((std::vector<std::string>{"START", "STOP"}), journal());

    struct Row {
        std::string where;
        uint32_t start_result;
        uint32_t starts_before_exit;
    };
    // Retrying the start while nobody is logged on, and waiting for a monitor
    // that never connects.
    for (const Row &row : {Row{"start loop", ERROR_NO_TOKEN, 3}, Row{"connect", 0, 1}}) {
        SCOPED_TRACE(row.where);
        restart_host();
        m_periods(row.start_result == 0 ? kNeverMs : 1, kNeverMs, kExitWaitMs);
        m_fake_start(row.start_result);
        ASSERT_EQ(1, host().init(Half::server));
        ASSERT_TRUE(host().wait_until([&] { return m_start_calls() >= row.starts_before_exit; },
                                      "the server half to try to start the monitor " +
                                          std::to_string(row.starts_before_exit) + " time(s)"));
        if (row.start_result == 0) {
            ASSERT_TRUE(wait_for_log(Half::server, "Waiting for the clipboard monitor to connect..."));
        }
        m_periods(kNeverMs, kNeverMs, kExitWaitMs);
        EXPECT_EQ(1, exit_patiently(Half::server));
        EXPECT_EQ(1u, count_log(Half::server, "Exiting clipboard monitor thread..."));
        for (const auto &line : host().log(Half::server))
            EXPECT_EQ(std::string::npos, line.text.find("terminating")) << line.text;
    }
}

// A host agent running as "SYSTEM" opens the pipe to the session's user
// alone, so nothing of its own process may connect to it: exit must end the
// wait for a monitor that never connects without a connection of its own,
// within its wait and without terminating the thread, round after round.
// (Wine does not enforce a pipe's access list, so the refusal itself cannot
// be shown here; the log says how the wait ended.)
TEST_F(MonitorLink, ExitReleasesTheWaitOnAPipeOpenToAnotherAccount) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) restart_host();
        auto set_account = host().plugin_function<decltype(&halv_clpbd_test_set_pipe_account)>(
            "halv_clpbd_test_set_pipe_account");
        ASSERT_NE(nullptr, set_account);
        set_account("S-1-5-18");  // the local system: not the test's account
        m_periods(kNeverMs, kNeverMs, 1000);  // the production wait
        m_fake_start(0);
        ASSERT_EQ(1, host().init(Half::server));
        ASSERT_TRUE(wait_for_log(Half::server, "Waiting for the clipboard monitor to connect..."));

        EXPECT_EQ(1, host().exit(Half::server));
        set_account(nullptr);

        EXPECT_EQ(1u, count_log(Half::server, "Stopped waiting for the clipboard monitor: the plug-in is exiting"));
        EXPECT_EQ(1u, count_log(Half::server, "Exiting clipboard monitor thread..."));
        for (const auto &line : host().log(Half::server))
            EXPECT_EQ(std::string::npos, line.text.find("terminating")) << line.text;
        if (HasFailure()) break;
    }
}

// Any other start failure ends the thread at once, without retrying.
TEST_F(MonitorLink, OtherStartFailureIsNotRetried) {
    m_fake_start(ERROR_ACCESS_DENIED);
    ASSERT_EQ(1, host().init(Half::server));
    ASSERT_TRUE(wait_for_log(Half::server, "Exiting clipboard monitor thread..."));
    EXPECT_EQ(1u, m_start_calls());
    EXPECT_EQ(0u, count_log(Half::server, "halvvchan_clipboard_init clipboard monitor is running"));
}

}  // namespace
}  // namespace clipboard_test
