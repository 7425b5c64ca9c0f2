// Process utilities over /proc, and spawning.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "event_test_support.h"
#include "halv_event.h"
#include "halv_util.h"

using namespace halv_event_test;

namespace {

// Reaps the child and folds both ways of ending into one number, as a shell does: an exit gives
// its status, a signal gives 128 plus its number, so SIGKILL (9) gives 137. A child that cannot be
// waited for gives -1.
int wait_for_exit(long child) {
    int status = 0;
    if (waitpid(static_cast<pid_t>(child), &status, 0) != static_cast<pid_t>(child)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Processes, KillRefusesProcessGroupsAndEveryProcess) {
    // For kill(), 0 means the caller's own process group, -1 every process it may signal, and
    // -12345 the group 12345. If one of these got through, the signal could end the test run
    // itself.
    for (long pid : {0L, -1L, -12345L}) EXPECT_EQ(-501, halv_util_kill_proc_id(pid)) << pid;
}

TEST(Processes, KillEndsAChild) {
    char arg[] = "30";
    // The list holds only the arguments after the program name and ends with a null pointer. The
    // 30 seconds keep the child alive for the running check and bound its life if the kill fails.
    char* args[] = {arg, nullptr};
    long child = 0;
    ASSERT_EQ(0, halv_spawn_linux_process("/bin/sleep", args, &child));
    EXPECT_EQ(1, halv_util_is_process_running(child));
    EXPECT_EQ(0, halv_util_kill_proc_id(child));
    // The child has to be ended by signal 9. A sleep that ran to its end would give 0 here.
    EXPECT_EQ(128 + 9, wait_for_exit(child));
}

TEST(Processes, SpawnRunsTheProgramWithItsArgumentsAndNoInheritedDescriptors) {
    TempDir dir;
    const std::string out = dir.file("out.txt");
    // A descriptor the child must not see, above those the listing opens
    // itself (ls reads /proc/self/fd through the lowest free one).
    const int opened = open(dir.file("leak").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(opened, 3);
    // F_DUPFD takes the lowest free descriptor from 64 upwards and leaves close-on-exec off. The
    // copy would therefore survive an exec unless the spawn closes it.
    const int leaked = fcntl(opened, F_DUPFD, 64);
    close(opened);
    ASSERT_GE(leaked, 64);
    // The shell gets "named" as $0 and nothing as $1, so the echo writes "named", a space and a
    // newline. The listing is appended after that line.
    const std::string script = "echo \"$0 $1\" > " + out + "; ls /proc/self/fd >> " + out;
    std::vector<char> c_arg = {'-', 'c', '\0'};
    std::vector<char> script_arg(script.begin(), script.end());
    script_arg.push_back('\0');
    char name[] = "named";
    char* args[] = {c_arg.data(), script_arg.data(), name, nullptr};
    long child = 0;
    ASSERT_EQ(0, halv_spawn_linux_process("/bin/sh", args, &child));
    EXPECT_EQ(0, wait_for_exit(child));
    // Closed only after the child has ended, so the descriptor was open in the parent for the
    // whole spawn.
    close(leaked);
    const std::string text = read_file(out);
    EXPECT_EQ(0u, text.find("named \n")) << text;  // $0 is the first argument after -c's script
    // The newlines on both sides make this match a whole line: 64 is not found inside 164. The
    // echo line comes first, so even the first listed descriptor has a newline before it.
    EXPECT_EQ(std::string::npos, text.find("\n" + std::to_string(leaked) + "\n")) << text;
}

TEST(Processes, SpawnRefusesTooManyArguments) {
    std::vector<std::string> texts(HALV_UTIL_SPAWN_MAX_ARGS + 1, "x");
    std::vector<char*> args;
    // These pointers go into the strings' own buffers, so texts must not grow or shrink while args
    // is in use.
    for (auto& text : texts) args.push_back(text.data());
    args.push_back(nullptr);
    long child = -7;
    EXPECT_EQ(-501, halv_spawn_linux_process("/bin/true", args.data(), &child));
    // The -7 set beforehand shows that a refused spawn leaves the caller's child variable
    // untouched.
    EXPECT_EQ(-7, child);

    args.erase(args.begin());  // exactly the maximum
    ASSERT_EQ(0, halv_spawn_linux_process("/bin/true", args.data(), &child));
    EXPECT_EQ(0, wait_for_exit(child));
}

TEST(Processes, AFailedExecEndsTheChildWithStatusTwo) {
    long child = 0;
    // Starting the child succeeds, so the call returns 0, and the failed exec shows only in the
    // exit status. A null argument list is accepted.
    ASSERT_EQ(0, halv_spawn_linux_process("/nonexistent/program", nullptr, &child));
    EXPECT_EQ(2, wait_for_exit(child));
}

TEST(Processes, ExecutableNameOfAProcess) {
    char name[256];
    ASSERT_EQ(0, halv_util_get_process_exe_name(halv_util_process_id(), name, sizeof name));
    EXPECT_STREQ(name, program_invocation_short_name);
    EXPECT_EQ(0, halv_util_confirm_process_id(halv_util_process_id(), name));
    // A different name gives -500, while a missing name gives -501 as a bad argument.
    EXPECT_EQ(-500, halv_util_confirm_process_id(halv_util_process_id(), "other"));
    EXPECT_EQ(-501, halv_util_confirm_process_id(halv_util_process_id(), nullptr));
    // Two bytes hold one character and the terminator, too few for the name of this test program.
    char small[2];
    EXPECT_EQ(-500, halv_util_get_process_exe_name(halv_util_process_id(), small, sizeof small));
    // Linux process ids stay below 4194304, so this one cannot belong to a running process.
    EXPECT_EQ(-500, halv_util_get_process_exe_name(999999999L, name, sizeof name));
    EXPECT_EQ(0, halv_util_is_process_running(999999999L));
    EXPECT_EQ(1, halv_util_is_process_running(halv_util_process_id()));
}

TEST(Processes, CloseFromClosesTheHigherDescriptors) {
    TempDir dir;
    const int low = open(dir.file("a").c_str(), O_WRONLY | O_CREAT, 0600);
    const int high = fcntl(low, F_DUPFD, 200);
    ASSERT_GE(high, 200);
    // The bound is inclusive: when the copy got exactly 200, it is closed too. Every other
    // descriptor of the test process from 200 upwards goes with it.
    halv_closefrom(200);
    // F_GETFD only asks for the descriptor's flags, so -1 tells that it is closed without changing
    // anything.
    EXPECT_EQ(-1, fcntl(high, F_GETFD));
    EXPECT_NE(-1, fcntl(low, F_GETFD));
    close(low);
}

TEST(SystemInformation, OneLogLinePerTextLine) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    // With a fixed time, the prefix of each log line is constant and whole lines can be compared.
    halv_event_register_date_time_cback(fixed_date_time_cback, nullptr);
    char text[1024];
    ASSERT_EQ(0, halv_util_sysinfo(text, sizeof text));
    const auto text_lines = split_lines(text);
    ASSERT_EQ(3u, text_lines.size());
    EXPECT_NE(std::string::npos, text_lines[1].find(" processors detected\n"));
    EXPECT_NE(std::string::npos, text_lines[2].find("MB of physical memory available\n"));

    ASSERT_EQ(0, halv_util_log_sysinfo());
    const auto log_lines = split_lines(read_file(halv_event_get_log_file_path()));
    // The three text lines stand between a heading line and a closing line, which makes five.
    ASSERT_EQ(5u, log_lines.size());
    const std::string prefix = "2014-11-19T16:58:48.123Z> LVL:2 RC:   0          COMMON :";
    EXPECT_EQ(prefix + "**** System Info\n", log_lines[0]);
    EXPECT_EQ(prefix + text_lines[0], log_lines[1]);
    EXPECT_EQ(prefix + text_lines[1], log_lines[2]);
    // Free memory moves between the two reads; the shape of its line does not.
    EXPECT_TRUE(std::regex_match(log_lines[3], std::regex(std::string(R"(\S+ LVL:2 RC:   0          COMMON :)") +
                                                               R"(\d+MB/\d+MB of physical memory available\n)")))
        << log_lines[3];
    EXPECT_EQ(prefix + "**** \n", log_lines[4]);
}

TEST(SystemInformation, DescriptionAndCounts) {
    char description[128];
    EXPECT_EQ(1, halv_util_get_operating_system_desc(description, sizeof description));
    EXPECT_EQ(0u, std::string(description).find("Linux ")) << description;
    // Filled beforehand so that the empty result proves a write. A description that does not fit
    // still gives 1, with an empty string instead of a cut one.
    char tiny[4] = "abc";
    EXPECT_EQ(1, halv_util_get_operating_system_desc(tiny, sizeof tiny));
    EXPECT_STREQ("", tiny);
    EXPECT_GE(halv_util_number_processors(), 1);
    EXPECT_GT(halv_util_get_installed_physical_memory(), 0u);
    EXPECT_LE(halv_util_get_physical_memory(), halv_util_get_installed_physical_memory());
}

TEST(BuildIdentity, TextAndDate) {
    char id[256];
    // The return value is the length without the terminator: 6 for "r02_01", 1 for the space and
    // 12 for "2.1.99.40317".
    EXPECT_EQ(19, halv_get_build_id(id));
    EXPECT_STREQ("r02_01 2.1.99.40317", id);
    EXPECT_STREQ("2.1.99.40317", halv_event_version_info());
    EXPECT_EQ(-502, halv_util_get_software_version(nullptr));
    EXPECT_EQ(0, halv_util_get_software_version(id));
    EXPECT_STREQ("r02_01 2.1.99.40317", id);

    struct DateCase {
        const char* text;
        uint8_t month;
        uint8_t day;
        uint16_t year;
    };
    // The dates have the form of __DATE__, where a day below 10 is padded with a space. An unknown
    // month name is no error: month keeps the 42 it was given, while day and year are still read.
    const DateCase cases[] = {{"Nov 19 2014", 11, 19, 2014}, {"Jan  3 2020", 1, 3, 2020}, {"Xyz 07 1999", 42, 7, 1999}};
    for (const DateCase& c : cases) {
        uint8_t month = 42, day = 0;
        uint16_t year = 0;
        ASSERT_EQ(0, halv_parse_build_date(c.text, &month, &day, &year)) << c.text;
        EXPECT_EQ(c.month, month) << c.text;
        EXPECT_EQ(c.day, day) << c.text;
        EXPECT_EQ(c.year, year) << c.text;
    }
    uint8_t month = 0, day = 0;
    uint16_t year = 0;
    // A text too short to hold a date gives -501, a null text -502.
    EXPECT_EQ(-501, halv_parse_build_date("Nov", &month, &day, &year));
    EXPECT_EQ(-502, halv_parse_build_date(nullptr, &month, &day, &year));
}

TEST(BuildIdentity, LoggedWithTheBuildDate) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    halv_event_register_date_time_cback(fixed_date_time_cback, nullptr);
    halv_util_log_software_version();
    const auto lines = split_lines(read_file(halv_event_get_log_file_path()));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("2014-11-19T16:58:48.123Z> LVL:2 RC:   0          COMMON :Software Build ID: r02_01 2.1.99.40317\n",
              lines[0]);
    // Only the start of the line is compared, because the date after it changes with the build.
    EXPECT_EQ(0u, lines[1].find("2014-11-19T16:58:48.123Z> LVL:2 RC:   0          COMMON :Software Build date: "));
}

}  // namespace
