// Log files: folder choice, names, cleanup of old files, re-initialisation
// and logging without a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

#include "event_test_support.h"
#include "halv_event.h"
#include "halv_util.h"

using namespace halv_event_test;

namespace {

// Pads to at least four digits and grows beyond that: process 4660 gives "1234" and process 70000
// gives "11170".
std::string hex_pid() {
    char text[16];
    snprintf(text, sizeof text, "%04x", static_cast<unsigned>(getpid()));
    return text;
}

// Without a '/', rfind gives npos, and adding 1 wraps it to 0, so the whole text is returned.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Sets access and modification time to the same moment in the past. It must run after the file's
// last write, which would make the file new again. The ASSERT leaves only this function, not the
// calling test.
void age_file(const std::string& path, int days) {
    struct timespec times[2];
    times[0].tv_sec = time(nullptr) - days * 86400L;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

struct NameCase {
    const char* app_name;
    const char* trace_tag;
    std::string pattern;
};

TEST(EventLogFile, NamesCarryAppTimeProcessTagAndARandomPart) {
    // The process number follows "_0000" directly, so process 0x1234 gives a name such as
    // vorix_client_2014_11_19T16_58_48Z_00001234-aB3xY9.txt. A trace tag is put in braces before
    // the random part, and an empty application name is replaced by vorix_missing_name.
    const std::string stamp = R"(_\d{4}_\d\d_\d\dT\d\d_\d\d_\d\dZ_0000)" + hex_pid();
    const NameCase cases[] = {
        {"vorix_client", "", "vorix_client" + stamp + R"(-[A-Za-z0-9]{6}\.txt)"},
        {"vorix_client", "T1", "vorix_client" + stamp + R"(_\{T1\}-[A-Za-z0-9]{6}\.txt)"},
        {"", "", "vorix_missing_name" + stamp + R"(-[A-Za-z0-9]{6}\.txt)"},
    };
    for (const NameCase& c : cases) {
        IsolatedHome home;
        TempDir dir;
        ASSERT_EQ(0, halv_event_init_defaults_with_trace_tag(c.app_name, dir.path().c_str(), c.trace_tag, 0, 0, 0, 1));
        const std::string path = halv_event_get_log_file_path();
        EXPECT_EQ(dir.path() + "/", path.substr(0, dir.path().size() + 1));
        EXPECT_TRUE(std::regex_match(base_name(path), std::regex(c.pattern))) << base_name(path);
        EXPECT_EQ(dir.path() + "/", std::string(halv_event_get_log_file_directory()));
        struct stat status {};
        ASSERT_EQ(0, stat(path.c_str(), &status));
        EXPECT_TRUE(S_ISREG(status.st_mode));
        // The mask drops the file type bits; what is left must give read and write access to the
        // owner and nothing to others.
        EXPECT_EQ(0600u, status.st_mode & 0777u);
    }
}

TEST(EventLogFile, WithoutARequestedFolderLogsGoToTheXdgStateFolder) {
    IsolatedHome home;
    ASSERT_EQ(0, halv_event_init_defaults_ext("vorix_client", nullptr, nullptr, 0, 0, 0, 0, 0, 10, 1));
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "in the state folder");
    const std::string path = halv_event_get_log_file_path();
    EXPECT_EQ(home.default_log_folder(), path.substr(0, path.rfind('/') + 1));
    const auto names = list_folder(home.default_log_folder());
    ASSERT_EQ(1u, names.size());
    EXPECT_NE(std::string::npos, read_file(path).find("CLIENT :in the state folder\n"));
}

TEST(EventLogFile, HomeIsUsedWhenXdgStateHomeIsUnsetOrRelative) {
    // A relative XDG_STATE_HOME is ignored just like an unset one, as the XDG base directory rules
    // ask, so both cases lead to the same folder under the home.
    for (const char* state : {static_cast<const char*>(nullptr), "relative/state"}) {
        IsolatedHome home;
        if (state == nullptr)
            unsetenv("XDG_STATE_HOME");
        else
            setenv("XDG_STATE_HOME", state, 1);
        char folder[HALV_UTIL_PATH_MAX];
        ASSERT_EQ(0, halv_util_get_log_folder_path(folder, sizeof folder, nullptr));
        EXPECT_EQ(home.home() + "/.local/state/Halvane/VorixClient/logs/", folder);
        struct stat status {};
        // Asking for the path also creates the folder.
        EXPECT_EQ(0, stat(folder, &status));
    }
}

TEST(EventLogFile, ARequestedFolderIsCreatedAndGetsATrailingSeparator) {
    IsolatedHome home;
    TempDir dir;
    // None of a, b and logs exists yet, so the whole chain has to be made, not just its last
    // folder.
    const std::string requested = dir.path() + "/a/b/logs";
    char folder[HALV_UTIL_PATH_MAX];
    ASSERT_EQ(0, halv_util_get_log_folder_path(folder, sizeof folder, requested.c_str()));
    EXPECT_EQ(requested + "/", folder);
    struct stat status {};
    EXPECT_EQ(0, stat(requested.c_str(), &status));
    EXPECT_TRUE(S_ISDIR(status.st_mode));
}

TEST(EventLogFile, AFolderThatCannotBeCreatedFallsBackToTheDefault) {
    IsolatedHome home;
    TempDir dir;
    // A regular file in the place of a parent folder makes creating blocker/logs fail for any
    // user, root included, which removing write permission would not do.
    write_file(dir.file("blocker"), "a file, not a folder");
    ASSERT_EQ(0, halv_event_init_defaults("vorix_client", dir.file("blocker/logs").c_str(), 0, 0, 0));
    const std::string path = halv_event_get_log_file_path();
    EXPECT_EQ(home.default_log_folder(), path.substr(0, path.rfind('/') + 1));
}

TEST(EventLogFile, OldFilesOfTheSameApplicationAreDeletedAtInit) {
    IsolatedHome home;
    TempDir dir;
    struct Entry {
        const char* name;
        int age_days;
        bool stays;
    };
    // Files are deleted when they match vorix_client*.txt* and are older than the 10 days passed
    // to init. The pattern takes in vorix_client_x.txt.bak and also vorix_clientele.txt, which
    // belongs to a longer name. The .log file and the names that start differently do not match
    // and stay at 30 days, and the 9-day-old file matches but is recent enough.
    const Entry entries[] = {
        {"vorix_client_old.txt", 11, false},       {"vorix_client_recent.txt", 9, true},
        {"vorix_client_x.txt.bak", 11, false},     {"vorix_client_new.txt", 0, true},
        {"other_app_x.txt", 30, true},             {"vorix_client_old.log", 30, true},
        {"vorix_clientele.txt", 30, false},        {"xvorix_client_old.txt", 30, true},
    };
    for (const Entry& e : entries) {
        write_file(dir.file(e.name), "old lines\n");
        age_file(dir.file(e.name), e.age_days);
    }
    ASSERT_EQ(0, halv_event_init_defaults_ext("vorix_client", dir.path().c_str(), "", 0, 0, 0, 0, 0, 10, 1));

    const auto names = list_folder(dir.path());
    for (const Entry& e : entries) {
        const bool present = std::find(names.begin(), names.end(), e.name) != names.end();
        EXPECT_EQ(e.stays, present) << e.name;
    }
    // Only the new log has "Z_0000" in its name, from the end of the time stamp and the start of
    // the process part; no entry of the table contains it.
    EXPECT_EQ(base_name(halv_event_get_log_file_path()),
              *std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.find("Z_0000") != n.npos; }));
}

TEST(EventLogFile, KeepDaysZeroMeansSevenDays) {
    IsolatedHome home;
    TempDir dir;
    write_file(dir.file("app_8days.txt"), "");
    age_file(dir.file("app_8days.txt"), 8);
    write_file(dir.file("app_6days.txt"), "");
    age_file(dir.file("app_6days.txt"), 6);
    // The 0 before the last argument is the number of days to keep. It does not mean "delete at
    // once": the file of 8 days goes and the one of 6 days stays.
    ASSERT_EQ(0, halv_event_init_defaults_ext("app", dir.path().c_str(), "", 0, 0, 0, 0, 0, 0, 1));
    const auto names = list_folder(dir.path());
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "app_8days.txt"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "app_6days.txt"));
}

TEST(EventLogFile, CleanupRefusesPatternsWithoutAFolder) {
    EXPECT_EQ(-502, halv_util_clean_files(nullptr, 1));
    // A pattern without a separator is refused instead of being applied to the current folder. A
    // folder that does not exist gives the same -501, while a null pattern gives -502.
    EXPECT_EQ(-501, halv_util_clean_files("nofolder*.txt", 1));
    EXPECT_EQ(-501, halv_util_clean_files("/no/such/folder/app*.txt*", 1));
}

TEST(EventLogFile, ReinitialisingMakesASecondFileAndClosesTheFirst) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "first session");
    const std::string first = halv_event_get_log_file_path();
    // Counted while the first log is open. After closing and starting again one log is open once
    // more, so the later count must be equal; a higher one would mean that the first descriptor
    // was never closed.
    const int descriptors = count_open_descriptors();

    ASSERT_EQ(0, halv_event_close());
    // Both sessions can start within the same second and in the same process, so the random part
    // is what keeps their file names apart.
    ASSERT_EQ(0, init_into(dir.path()));
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "second session");
    const std::string second = halv_event_get_log_file_path();

    EXPECT_NE(first, second);
    EXPECT_EQ(2u, list_folder(dir.path()).size());
    EXPECT_EQ(descriptors, count_open_descriptors());
    EXPECT_NE(std::string::npos, read_file(first).find("first session"));
    EXPECT_EQ(std::string::npos, read_file(first).find("second session"));
    EXPECT_NE(std::string::npos, read_file(second).find("second session"));
    EXPECT_EQ(std::string::npos, read_file(second).find("first session"));
}

TEST(EventLogFile, ASecondInitWithoutReinitKeepsTheFirstFile) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, halv_event_init_defaults("first_app", dir.path().c_str(), 0, 0, 0));
    const std::string first = halv_event_get_log_file_path();
    // The second call succeeds without opening anything. It only adds its "begins" line, with the
    // new application name, to the file already open.
    ASSERT_EQ(0, halv_event_init_defaults("second_app", dir.path().c_str(), 0, 0, 0));
    EXPECT_EQ(first, halv_event_get_log_file_path());
    EXPECT_EQ(1u, list_folder(dir.path()).size());
    const std::string log = read_file(first);
    EXPECT_NE(std::string::npos, log.find("-- first_app begins."));
    EXPECT_NE(std::string::npos, log.find("-- second_app begins."));
}

TEST(EventLogFile, AnUnwritableFolderGivesConsoleOnlyLogging) {
    IsolatedHome home;
    TempDir dir;
    write_file(dir.file("blocker"), "a file, not a folder");
    // The default folder is placed below the blocking file too. Otherwise the log would fall back
    // to it and still get a file.
    setenv("XDG_STATE_HOME", dir.file("blocker/state").c_str(), 1);
    // Starts at a value that init does not give on success, so a callback that never ran would
    // show in the check below.
    int result = -1;
    const std::string printed = capture_stdout([&] {
        result = halv_event_init_defaults("vorix_client", dir.file("blocker/logs").c_str(), 0, 0, 1);
        mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "console only");
    });
    // Having no file does not make init fail: the log counts as initialised, with descriptor -1
    // and an empty path, and lines still reach the console.
    EXPECT_EQ(0, result);
    EXPECT_EQ(1, halv_event_is_inited());
    EXPECT_EQ(-1, halv_event_log_get_fd());
    EXPECT_STREQ("", halv_event_get_log_file_path());
    EXPECT_NE(std::string::npos, printed.find("Error opening logfile: ")) << printed;
    EXPECT_NE(std::string::npos, printed.find("!!!\nContinuing with no logfile .... \n")) << printed;
    EXPECT_NE(std::string::npos, printed.find("CLIENT :console only\n")) << printed;
    EXPECT_EQ(std::vector<std::string>{"blocker"}, list_folder(dir.path()));
}

TEST(EventLogFile, TheDescriptorIsThatOfTheCurrentFile) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    const int fd = halv_event_log_get_fd();
    ASSERT_GE(fd, 0);
    char link[64];
    char target[4096] = "";
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminating NUL. The zero-filled buffer and the size reduced by one supply
    // it.
    ASSERT_GT(readlink(link, target, sizeof target - 1), 0);
    // The kernel reports the resolved path, so the comparison needs a temporary folder that is not
    // reached through a symbolic link.
    EXPECT_STREQ(halv_event_get_log_file_path(), target);
    // Close-on-exec keeps programs started by this process from inheriting the log.
    EXPECT_NE(0, fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST(EventLogFile, OpeningChecksItsArguments) {
    char path[256];
    FILE* file = nullptr;
    EXPECT_EQ(-502, halv_util_open_log_file(nullptr, 256, "/tmp/", "app", "", 0, &file));
    EXPECT_EQ(-502, halv_util_open_log_file(path, sizeof path, "/tmp/", nullptr, "", 0, &file));
    EXPECT_EQ(-502, halv_util_open_log_file(path, sizeof path, "/tmp/", "app", "", 0, nullptr));
    // A null last argument gives -501 here, while halv_util_open_log_file answers -502 to its null
    // file pointer.
    EXPECT_EQ(-501, halv_event_set_log_file("/tmp/", "app", 0, nullptr));
    char wildcard[64];
    EXPECT_EQ(-502, halv_util_make_log_wildcard(wildcard, sizeof wildcard, nullptr, "app"));
    ASSERT_EQ(0, halv_util_make_log_wildcard(wildcard, sizeof wildcard, "/var/log/", "app"));
    // The folder is put in front as it stands, so it must already end in a separator. The trailing
    // '*' is what lets cleanup find names such as x.txt.bak.
    EXPECT_STREQ("/var/log/app*.txt*", wildcard);
}

}  // namespace
