// The Windows log files as a user finds them: the names the rotor gives,
// where they land, rotation into the rotation folder with the tick moved by
// hand, the write ring under writes that stay pending, cleanup, and what a
// re-initialisation or a close on another thread leaves behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "halv_event.h"
#include "halv_util.h"
#include "log_rotor.h"
#include "log_writer_win.h"
#include "windows_log_support.h"

namespace {

using namespace windows_log_test;

// "LogFolder" and "LogFilename" are set under this key and the rotation period under the next.
// Both lie in HKEY_LOCAL_MACHINE, where writing normally needs an elevated process.
const char* const kVorixKey = "SOFTWARE\\Halvane\\Vorix";
const char* const kAgentKey = "SOFTWARE\\Halvane\\VorixAgent";
// In milliseconds, one second more than the rotation period of "1" that the cases set.
constexpr uint32_t kPastOneMinute = 61000;

// Gives each case an empty log folder and a tick that moves only by advance_tick, then undoes the
// process-wide settings a case may have changed.
class WindowsLogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A run stopped half-way may have left its values behind.
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kVorixKey, "LogFolder");
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kVorixKey, "LogFilename");
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kAgentKey, "VorixLogRotationTime");
        m_folder = fresh_folder();
        use_manual_tick();
    }
    void TearDown() override {
        // Closing comes first, while the hooks and the manual tick of the case still apply, and
        // before the files are removed. Several cases have already closed the log themselves, so
        // this must also work as a second close.
        halv_event_close();
        clear_registry_values();
        use_system_tick();
        // The write and queue hooks belong to the process, not to the fixture; left in place they
        // would act on the next case.
        halv_event_internal::set_ring_write_call(nullptr);
        halv_event_internal::rotor_set_work_queue(nullptr);
        remove_made_files();
    }

    std::string m_folder;
};

// Puts a backslash before each character that has a meaning in a regular expression, so a file
// name can be part of a pattern: "a.b" becomes "a\.b". In the replacement, "$&" stands for the
// matched character.
std::string regex_escaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Upper-case hexadecimal without leading zeros, as the file names carry it: process 6700 gives
// "1A2C".
std::string pid_hex() {
    char text[16];
    snprintf(text, sizeof text, "%lX", GetCurrentProcessId());
    return text;
}

// The long name the rotor gives `app` at `offset_seconds` from now, counter 0.
std::string long_name_at(const std::string& app, int offset_seconds) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value{};
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    // FILETIME counts in units of 100 nanoseconds, 10,000,000 to the second. Adding to the joined
    // 64-bit value carries between the halves, and a negative offset works through unsigned
    // wrap-around.
    value.QuadPart += static_cast<LONGLONG>(offset_seconds) * 10000000LL;
    now.dwLowDateTime = value.LowPart;
    now.dwHighDateTime = value.HighPart;
    SYSTEMTIME t;
    FileTimeToSystemTime(&now, &t);
    char name[128];
    // The time is UTC, hence the "Z". The last number is the counter, so process 1A2C gives a name
    // like "vorix_client_1A2C_2024_02_29T01_02_03Z_0_0.txt".
    snprintf(name, sizeof name, "%s_%s_%4d_%02d_%02dT%02d_%02d_%02dZ_0_0.txt", app.c_str(), pid_hex().c_str(),
             t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return name;
}

// Each row goes through the two steps a caller takes: ask for the log folder, then open a file in
// it. The reported path is split at the folder, and the rest must match the row's pattern as a
// whole.
TEST_F(WindowsLogFiles, WhereTheFileLandsAndWhatItIsCalled) {
    const std::string date = R"(\d{4}_\d\d_\d\dT\d\d_\d\d_\d\dZ)";
    struct Case {
        const char* label;
        const char* trace_tag;
        bool short_name;
        const char* log_filename;  // registry value, or null
        bool log_folder_in_registry;
        bool folder_blocked;  // a file stands where the folder would be
        bool counter_zero_taken;
        std::string expected_name;  // pattern, within the chosen folder
    } cases[] = {
        {"default tokens", "", false, nullptr, false, false, false, "vorix_client_" + pid_hex() + "_" + date + "_0_0\\.txt"},
        {"tag after the tokens", "T2", false, nullptr, false, false, false,
         "vorix_client_" + pid_hex() + "_" + date + "_0_0_T2\\.txt"},
        {"short name with tag", "T1", true, nullptr, false, false, false, "vorix_client_T1\\.txt"},
        {"LogFolder beats the requested folder", "", true, nullptr, true, false, false, "vorix_client\\.txt"},
        {"LogFilename form when no file opens", "T1", true, "_fixed", false, true, false,
         "vorix_client_fixed_T1\\.txt"},
        {"an existing counter-0 file leads to counter 1", "", false, nullptr, false, false, true,
         "vorix_client_" + pid_hex() + "_" + date + "_0_1\\.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both folders are new for every row and differ from each other, so the chosen path tells
        // which of the two won.
        const std::string requested = fresh_folder();
        const std::string configured = fresh_folder();
        if (c.log_folder_in_registry) {
            ASSERT_TRUE(set_registry_text(kVorixKey, "LogFolder", configured.c_str()));
        }
        if (c.log_filename != nullptr) {
            ASSERT_TRUE(set_registry_text(kVorixKey, "LogFilename", c.log_filename));
        }
        // The clock may pass a second boundary before the file is made: take
        // counter 0 for a few seconds around now.
        if (c.counter_zero_taken)
            for (int offset = -1; offset <= 4; ++offset) write_file(requested + long_name_at("vorix_client", offset), "");

        char chosen[HALV_UTIL_PATH_MAX] = "";
        ASSERT_EQ(0, halv_util_get_log_folder_path(chosen, sizeof chosen, requested.c_str()));
        std::string folder = chosen;
        if (c.folder_blocked) {
            // "blocker" is a plain file, so the folder "blocker\logs\" cannot be made below it.
            // The open call is still expected to return 0 and to report a name, though no file
            // exists under it.
            write_file(requested + "blocker", "");
            folder = requested + "blocker\\logs\\";
        }
        char path[HALV_EVENT_TEXT_LEN] = "";
        // Starts as a non-null value, so the null expected below must have been written by the
        // call.
        HALV_LOG_FILE handle = reinterpret_cast<HALV_LOG_FILE>(1);
        ASSERT_EQ(0, halv_util_open_log_file(path, sizeof path, folder.c_str(), "vorix_client", c.trace_tag,
                                             c.short_name, &handle));
        // Ends the rotor's use of this row's file before the next row opens its own.
        halv_event_internal::rotor_shutdown();
        clear_registry_values();

        EXPECT_EQ(nullptr, handle) << "a closed handle value was handed out";
        EXPECT_EQ(c.log_folder_in_registry ? configured : requested, std::string(chosen));
        const std::string reported = path;
        ASSERT_EQ(0u, reported.find(folder)) << reported;
        const std::string name = reported.substr(folder.size());
        EXPECT_TRUE(std::regex_match(name, std::regex(c.expected_name))) << name;
        // Only the blocked row may report a path without a file behind it.
        EXPECT_EQ(!c.folder_blocked, halv_util_file_exists(path) == 1) << reported;
    }
}

// The handle starts as 1 for the same reason as above; the file itself must exist although no
// handle is given out.
TEST_F(WindowsLogFiles, InitialisationHandsOutNoHandle) {
    HALV_LOG_FILE handle = reinterpret_cast<HALV_LOG_FILE>(1);
    ASSERT_EQ(0, init_log(m_folder, run_unique_name("rec"), false, &handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(1, halv_util_file_exists(halv_event_get_log_file_path()));
}

// Writes one short line and one too long to fit, then checks the bytes of the file once the close
// has finished it.
TEST_F(WindowsLogFiles, LinesEndInCarriageReturnAndLineFeed) {
    ASSERT_EQ(0, init_log(m_folder, "vorix_client", true));
    const std::string path = halv_event_get_log_file_path();
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "%s", "twenty characters!!!");
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "%s", std::string(600, 'x').c_str());
    halv_event_close();

    // The file must be read with its carriage returns intact, since the checks count them.
    const std::string text = read_file(path);
    const size_t first_end = text.find("\r\n");
    ASSERT_NE(std::string::npos, first_end) << text;
    const std::string first = text.substr(0, first_end + 2);
    EXPECT_NE(std::string::npos, first.find("CLIENT :twenty characters!!!\r\n")) << first;
    // The stamp and header are fixed width: the message's 20 characters and
    // its line feed took 22 bytes.
    const std::string header_only = text.substr(0, first.find(":twenty") + 1);
    // 20 characters, a carriage return and a line feed make 22.
    EXPECT_EQ(header_only.size() + 22, first.size());
    const std::string second = text.substr(first_end + 2);
    // The second part runs to the end of the file, so this also shows that nothing follows the cut
    // line. The limit of 511 includes the two ending bytes, which leaves 509 for the header and
    // the message.
    EXPECT_EQ(511u, second.size());
    EXPECT_EQ("x\r\n", second.substr(second.size() - 3));
    // Two calls, two line feeds: the cut line kept exactly one ending, and no other line was
    // written.
    EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n'));
}

// A thread pool too busy to start anything until the test says so.
struct BusyPool {
    static std::vector<std::pair<LPTHREAD_START_ROUTINE, void*>> waiting;
    // Has the form of QueueUserWorkItem and reports success, so the caller takes the work as
    // accepted while it just waits in the list.
    static BOOL queue(LPTHREAD_START_ROUTINE work, void* context, ULONG) {
        waiting.emplace_back(work, context);
        return TRUE;
    }
    // Hands the kept work to the real thread pool. The flag tells the pool that an item may run
    // long, and clearing the list keeps a later call from starting the same item twice.
    static void start_all() {
        for (auto& item : waiting) QueueUserWorkItem(item.first, item.second, WT_EXECUTELONGFUNCTION);
        waiting.clear();
    }
};
std::vector<std::pair<LPTHREAD_START_ROUTINE, void*>> BusyPool::waiting;

// Log "first", let the period pass by the tick, log "second", then close.
// The thread pool starts nothing before the close, so a file found in the
// rotation folder before it was moved by the logging thread itself.
TEST_F(WindowsLogFiles, RotationByTheTick) {
    // The first and third rows differ only in the application's name, yet the third must move its
    // file within the logging call. "0" switches the period off.
    struct Case {
        const char* label;
        const char* stem;
        const char* period;
        bool moved_before_the_call_returns;
        size_t files_left_in_log_folder;
        size_t files_in_rotate_folder;
    } cases[] = {
        {"period of one minute", "rot", "1", false, 0, 2},
        {"period 0 never moves", "still", "0", false, 1, 0},
        {"provider moves in the logging thread", "rot_provider", "1", true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = fresh_folder();
        // The rotation folder is shared by all rows and earlier runs, so the files are picked out
        // by a name unique to this one.
        const std::string app = run_unique_name(c.stem);
        ASSERT_TRUE(set_registry_text(kAgentKey, "VorixLogRotationTime", c.period));
        halv_event_internal::rotor_set_work_queue(BusyPool::queue);
        ASSERT_EQ(0, init_log(folder, app, false));
        // Taken before the tick moves, because the rotated file's name is checked against the name
        // of the first file.
        const std::string first_name = std::string(halv_event_get_log_file_path()).substr(folder.size());
        mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "first %s", app.c_str());
        // With period "0" the tick jumps by 2,147,483,647 ms, almost 25 days, to show that no
        // elapsed time brings on a rotation.
        advance_tick(c.period[0] == '0' ? 0x7FFFFFFFu : kPastOneMinute);
        mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "second %s", app.c_str());

        const std::vector<std::string> rotated_now = files_matching(kRotateFolder, "*" + app + "*");
        EXPECT_EQ(c.moved_before_the_call_returns ? 1u : 0u, rotated_now.size());
        if (c.moved_before_the_call_returns && !rotated_now.empty()) {
            // A rotated file keeps its name without the extension, behind a date and time down to
            // the minute, and ends in ".log" instead of ".txt".
            const std::string stem = first_name.substr(0, first_name.rfind('.'));
            EXPECT_TRUE(std::regex_match(rotated_now[0],
                                         std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-)" + regex_escaped(stem) + "\\.log")))
                << rotated_now[0];
            EXPECT_NE(std::string::npos, read_file(kRotateFolder + rotated_now[0]).find("first " + app));
        }
        // The held moves have to run before the counts below, which expect both files in the
        // rotation folder. Taking the hook out before the close matters too: work queued during
        // the close would stay in the list with nothing left to start it.
        BusyPool::start_all();
        halv_event_internal::rotor_set_work_queue(nullptr);
        halv_event_close();
        clear_registry_values();

        // The close moves the current file as well, so with a period the log folder ends up empty,
        // and without one the single file stays.
        EXPECT_EQ(c.files_left_in_log_folder, files_matching(folder, "*").size());
        const std::vector<std::string> rotated = files_matching(kRotateFolder, "*" + app + "*");
        ASSERT_EQ(c.files_in_rotate_folder, rotated.size());
        const std::string where = c.files_in_rotate_folder > 0 ? kRotateFolder : folder;
        const std::vector<std::string> lines = lines_of_files(where, "*" + app + "*");
        ASSERT_EQ(2u, lines.size());
        for (const char* word : {"first ", "second "})
            EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                          return line.find(word + app) != std::string::npos;
                      })) << word;
        // After the period the next line goes to a new file.
        for (const std::string& name : files_matching(where, "*" + app + "*")) {
            const std::string text = read_file(where + name);
            const bool both = text.find("first ") != std::string::npos && text.find("second ") != std::string::npos;
            // Both words in one file are right only where no rotation took place.
            EXPECT_EQ(c.files_in_rotate_folder == 0, both) << name;
        }
    }
}

// With short names every file of a run has the same name, and so has every
// rotated file within one minute.
TEST_F(WindowsLogFiles, ShortNameRotationsKeepEveryLine) {
    // Two rotations give three files of the same name. Only the tick is moved, not the clock, so
    // their rotated names usually share the same minute too and must be kept apart in some other
    // way.
    for (int rotations : {1, 2}) {
        SCOPED_TRACE(rotations);
        const std::string app = run_unique_name("short");
        ASSERT_TRUE(set_registry_text(kAgentKey, "VorixLogRotationTime", "1"));
        ASSERT_EQ(0, init_log(m_folder, app, true));
        for (int i = 0; i <= rotations; ++i) {
            if (i > 0) advance_tick(kPastOneMinute);
            mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "line %d of %s", i, app.c_str());
        }
        halv_event_close();
        clear_registry_values();

        // One file for each rotation plus the one moved by the close. A smaller count would mean
        // that a move had replaced an earlier file.
        EXPECT_EQ(static_cast<size_t>(rotations + 1), files_matching(kRotateFolder, "*" + app + "*").size());
        const std::vector<std::string> lines = lines_of_files(kRotateFolder, "*" + app + "*");
        for (int i = 0; i <= rotations; ++i) {
            const std::string wanted = "line " + std::to_string(i) + " of " + app;
            EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                                       [&](const std::string& line) { return line.find(wanted) != std::string::npos; }))
                << wanted;
        }
    }
}

TEST_F(WindowsLogFiles, AfterCloseTheRotorRefusesAndMakesNoFile) {
    ASSERT_EQ(0, init_log(m_folder, run_unique_name("closed"), false));
    halv_event_close();
    const std::vector<std::string> before = files_matching(m_folder, "*");
    // Starts as null, so the INVALID_HANDLE_VALUE expected below shows that the refusing call sets
    // the handle too.
    HANDLE handle = nullptr;
    EXPECT_EQ(21u, halv_event_internal::rotor_get_log_handle(&handle, nullptr, 0));
    EXPECT_EQ(INVALID_HANDLE_VALUE, handle);
    // Logging after the close must not bring the log back: the folder listing has to stay the
    // same.
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "after close");
    EXPECT_EQ(before, files_matching(m_folder, "*"));
}

// A write that reports "pending" and completes only when the test says so,
// as a slow disk would; the bytes still reach the file in order.
struct PendingWrites {
    static std::atomic<bool> hold;
    // The record of the one write being held. There is a single place for it, so each held write
    // must be completed before the next one starts.
    static OVERLAPPED* outstanding;

    // Writes the bytes at once and merely reports them as unfinished. The file's content and order
    // are therefore real, while the test decides when the logger may see the write as done.
    static BOOL write(HANDLE file, const void* data, DWORD length, OVERLAPPED* record) {
        OVERLAPPED append{};
        // All bits set in both offset halves tells WriteFile to append at the end of the file.
        append.Offset = append.OffsetHigh = 0xFFFFFFFF;
        DWORD written = 0;
        WriteFile(file, data, length, &written, &append);
        if (!hold.load()) return TRUE;
        // Puts the record into the state of a started overlapped write: status pending and event
        // not signalled, so both polling and waiting find it unfinished.
        record->Internal = STATUS_PENDING;
        record->InternalHigh = 0;
        ResetEvent(record->hEvent);
        outstanding = record;
        // Set last, so that no other call can overwrite it. FALSE together with ERROR_IO_PENDING
        // is how WriteFile says that a write has started but not finished.
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    static void complete() {
        if (outstanding == nullptr) return;
        // The status changes before the event is signalled, so a thread woken by the event already
        // finds the write finished. Without a held write the call does nothing.
        outstanding->Internal = 0;
        SetEvent(outstanding->hEvent);
        outstanding = nullptr;
    }
};
std::atomic<bool> PendingWrites::hold{false};
OVERLAPPED* PendingWrites::outstanding = nullptr;

// Drives the ring through filling, losing lines and recovering by completing the held writes one
// at a time.
TEST_F(WindowsLogFiles, PendingWritesQueueLinesAndReportWhatWasLost) {
    ASSERT_EQ(0, init_log(m_folder, "pending", true));
    const std::string path = halv_event_get_log_file_path();
    PendingWrites::hold = true;
    // Installed after the initialisation, so opening the log does not depend on the held writes.
    halv_event_internal::set_ring_write_call(PendingWrites::write);
    // Line 0 is written and stays pending; 1 to 498 fill the ring; 499 to 501
    // are lost while it is full.
    for (int i = 0; i <= 501; ++i) mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "queued line %d;", i);
    EXPECT_EQ(1u, lines_of_files(m_folder, "pending.txt").size());
    // Once the write completes, line 502 is lost too but lets one queued line
    // out; line 503 takes the freed place with the report of all five.
    PendingWrites::complete();
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "queued line %d;", 502);
    PendingWrites::complete();
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "queued line %d;", 503);
    // Holding ends before the last completion, so the writes made during the close finish at once.
    // With it still on, they would stay pending with no later call to complete them.
    PendingWrites::hold = false;
    PendingWrites::complete();
    halv_event_close();

    const std::vector<std::string> lines = lines_of_files(m_folder, "pending.txt");
    ASSERT_EQ(500u, lines.size());
    for (int i = 0; i <= 498; ++i)
        ASSERT_NE(std::string::npos, lines[i].find("queued line " + std::to_string(i) + ";")) << lines[i];
    EXPECT_EQ("Event logger dropped  5 log messages.", lines[499]);
    EXPECT_EQ(path, m_folder + "pending.txt");
}

// The period has run out by the time of the close, but no line is waiting to be written.
TEST_F(WindowsLogFiles, CloseWithAnEmptyRingAsksForNoFile) {
    const std::string app = run_unique_name("empty");
    ASSERT_TRUE(set_registry_text(kAgentKey, "VorixLogRotationTime", "1"));
    ASSERT_EQ(0, init_log(m_folder, app, false));
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "the only line");
    advance_tick(kPastOneMinute);
    halv_event_close();
    // Asking the rotor for its file now would have rotated it first, leaving
    // a second, empty file behind.
    EXPECT_EQ(1u, files_matching(kRotateFolder, "*" + app + "*").size());
    // The close has moved the only file away, so the log folder is left empty.
    EXPECT_TRUE(files_matching(m_folder, "*").empty());
}

TEST_F(WindowsLogFiles, CleanupDeletesOnlyOldFiles) {
    // Makes a file and sets its last-write time back by whole days of 86,400 seconds, in units of
    // 100 nanoseconds.
    const auto dated = [&](const std::string& name, int days_old) {
        write_file(m_folder + name, "x");
        HANDLE file = CreateFileA((m_folder + name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER value{};
        value.LowPart = now.dwLowDateTime;
        value.HighPart = now.dwHighDateTime;
        value.QuadPart -= static_cast<ULONGLONG>(days_old) * 86400ull * 10000000ull;
        now.dwLowDateTime = value.LowPart;
        now.dwHighDateTime = value.HighPart;
        SetFileTime(file, nullptr, nullptr, &now);
        // The handle was opened without sharing, so the file could not be deleted while it stayed
        // open.
        CloseHandle(file);
    };
    // The limit is 7 days, so the files aged 10 and 8 days go and those aged 6 and 0 stay.
    // "other_old.txt" is old enough but does not match the pattern.
    dated("app_old.txt", 10);
    dated("app_week.txt", 8);
    dated("app_young.txt", 6);
    dated("app_today.txt", 0);
    dated("other_old.txt", 10);
    EXPECT_EQ(0, halv_util_clean_files((m_folder + "app*.txt").c_str(), 7));
    const std::vector<std::string> left{"app_today.txt", "app_young.txt", "other_old.txt"};
    EXPECT_EQ(left, files_matching(m_folder, "*"));

    // A pattern that matches nothing is reported as an error, just like one without a folder; null
    // has its own code. The listing is compared again to show that these calls deleted nothing.
    EXPECT_EQ(HALV_ERR_INVALID_PARAM, halv_util_clean_files((m_folder + "nothing*.txt").c_str(), 7));
    EXPECT_EQ(HALV_ERR_INVALID_PARAM, halv_util_clean_files("no-separator*.txt", 7));
    EXPECT_EQ(HALV_ERR_NULL_POINTER, halv_util_clean_files(nullptr, 7));
    EXPECT_EQ(left, files_matching(m_folder, "*"));
}

// Four threads log while a fifth re-initialises: each re-initialisation
// closes the log inside the log lock, so every line lands in some file.
TEST_F(WindowsLogFiles, ReinitialisingWhileOthersLogLosesNoLine) {
    const std::string app = run_unique_name("race");
    ASSERT_EQ(0, init_log(m_folder, app, false));
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 200;
    std::atomic<bool> go{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t)
        loggers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kLinesEach; ++i) mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "thread %d line %d;", t, i);
        });
    // The loggers spin until this is set, so they begin together and overlap with the
    // re-initialisations instead of finishing one by one as they are created.
    go = true;
    for (int round = 0; round < 100; ++round) init_log(m_folder, app, false);
    // Joined before the close, because a line logged after it would be dropped and counted as lost
    // here.
    for (std::thread& logger : loggers) logger.join();
    halv_event_close();

    const std::vector<std::string> lines = lines_of_files(m_folder, app + "*.txt");
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLinesEach; ++i) {
            const std::string wanted = "thread " + std::to_string(t) + " line " + std::to_string(i) + ";";
            ASSERT_EQ(1, std::count_if(lines.begin(), lines.end(),
                                       [&](const std::string& line) { return line.find(wanted) != std::string::npos; }))
                << wanted;
        }
}

// Lines may be lost here, since the log closes under its writers, so none are counted. The case
// checks that all threads finish and that the rotor stays closed.
TEST_F(WindowsLogFiles, CloseRacingLoggersDoesNotCrash) {
    ASSERT_EQ(0, init_log(m_folder, run_unique_name("bare"), false));
    std::atomic<int> logged{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t)
        loggers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "racing line %d", i);
                ++logged;
            }
        });
    // Close while every logger is still at work.
    while (logged.load() < 200) std::this_thread::yield();
    halv_event_close();
    for (std::thread& logger : loggers) logger.join();
    // Asked after the loggers have ended: none of their late calls may have opened the rotor
    // again.
    HANDLE handle = nullptr;
    EXPECT_EQ(21u, halv_event_internal::rotor_get_log_handle(&handle, nullptr, 0));
}

}  // namespace
