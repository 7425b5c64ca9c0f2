// Runs the built program as a user would and checks its exit status, its
// standard output and the lines in its log file.
#include "client/Startup.h"
#include "session_base/log/ClientLog.h"
#include "session_base/settings/PervasiveSessionData.h"

#include "ClientTestSupport.h"
#include "LoopFakes.h"
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct ProgramRun
{
    // Stays -1 when the program could not be run to its end. A real exit status on Linux is 0 to
    // 255, so the two cannot be confused.
    int exit_status = -1;
    std::string output;
    std::string errors;
    std::string log;
};

// Has to agree with the XDG_STATE_HOME that run_program sets, which is the "/state" part of this
// path.
std::string log_folder(const TemporaryHome& home)
{
    return home.path() + "/state/Halvane/VorixClient/logs";
}

// Joins the files in name order. A missing folder gives an empty text, in which a check that some
// line is absent passes trivially; the tests therefore also look for a line that must be present.
std::string read_logs(const TemporaryHome& home)
{
    std::string text;
    const QDir folder(QString::fromStdString(log_folder(home)));
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        text += read_file(folder.filePath(name).toStdString());
    return text;
}

// Runs the built program in a process of its own, with its home, settings, state and cache folders
// under the temporary home. The logs are read only after it has ended, so they are complete.
ProgramRun run_program(const TemporaryHome& home, const QStringList& args)
{
    QProcess process;
    // Starts from a copy of the test's environment, so the program keeps everything else it
    // inherits and the test's own variables do not change.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.path()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.path() + "/config"));
    env.insert("XDG_STATE_HOME", QString::fromStdString(home.path() + "/state"));
    env.insert("XDG_CACHE_HOME", QString::fromStdString(home.path() + "/cache"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    // Keeps standard error apart from standard output, since the parse error tests compare the
    // whole of standard error for equality.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(VORIX_CLIENT_PROGRAM, args);
    ProgramRun run;
    // -1 waits without a time limit. A false result, as when the program cannot be started,
    // returns the untouched defaults.
    if (!process.waitForFinished(-1))
        return run;
    run.exit_status = process.exitCode();
    run.output = process.readAllStandardOutput().toStdString();
    run.errors = process.readAllStandardError().toStdString();
    run.log = read_logs(home);
    return run;
}

const char* const kBanner = "'Linux Halvane Desktop Client ':1.4.0.";
// Serves as a marker in the log: its absence shows that a run ended before the version check, its
// presence that the run got that far.
const char* const kVersionCheckLine = "Using Connection API version 2 (expect 2)";

TEST(ProgramTest, HelpPrintsTheTableAndEndsWithOneBeforeTheVersionCheck)
{
    TemporaryHome home;
    const ProgramRun run = run_program(home, {"--help", "-w"});
    EXPECT_EQ(run.exit_status, 1);
    // Searching backwards from position 0 can match only at the very start, so nothing may be
    // printed ahead of the table.
    EXPECT_EQ(run.output.rfind("Allowed options:", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("-p [ --password ] arg"), std::string::npos);
    EXPECT_NE(run.log.find(kBanner), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(kVersionCheckLine), std::string::npos);
}

// A wrong command line is told on standard error, in one line naming the
// mistake, as well as in the log.
std::string said_on_the_terminal(const std::string& mistake)
{
    return "vorix_client: " + mistake + " (--help lists the options)\n";
}

struct ParseErrorCase
{
    QStringList args;
    std::string logged;  // the parser's text, also the line on standard error
};

class ProgramParseErrorTest : public ::testing::TestWithParam<ParseErrorCase>
{
};

// An exit status keeps only the low eight bits, so -1 arrives here as 255. Standard error is
// compared whole: one extra line from the program or the toolkit fails the case.
TEST_P(ProgramParseErrorTest, LogsTheParserTextAndEndsWithMinusOne)
{
    TemporaryHome home;
    const ProgramRun run = run_program(home, GetParam().args);
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_NE(run.log.find(GetParam().logged), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(kVersionCheckLine), std::string::npos);
    EXPECT_EQ(run.errors, said_on_the_terminal(GetParam().logged));
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseErrorCase.
void PrintTo(const ParseErrorCase& row, std::ostream* out)
{
    *out << halv_test::param_name(row.args.join(QChar(' ')).toStdString());
}

// The short forms are reported under their long names: "-l abc" is told as '--log-level'. In the
// last case "-s" stands at the end, so there is no argument left for it to take.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramParseErrorTest,
    ::testing::Values(ParseErrorCase{{"-l", "abc"}, "the argument ('abc') for option '--log-level' is invalid"},
                      ParseErrorCase{{"--bogus"}, "unrecognised option '--bogus'"},
                      ParseErrorCase{{"--allow-focus-stealing", "-s"},
                                     "the required argument for option '--security-mode' is missing"}));

TEST(ProgramTest, ALogLevelOutsideZeroToFourIsToldAndLogged)
{
    // 5 is the first value above the range and -1 the first below it; "-1" must also be read as
    // the value of "-l", not as another option. Each level has a home of its own, so one run's log
    // cannot satisfy the check of the next.
    for (const char* level : {"5", "7", "-1"}) {
        TemporaryHome home;
        const std::string mistake = std::string("the log level ") + level + " is not 0 to 4";
        const ProgramRun run = run_program(home, {"-w", "-l", level});
        EXPECT_EQ(run.exit_status, 255) << level;
        EXPECT_EQ(run.errors, said_on_the_terminal(mistake));
        EXPECT_NE(run.log.find(mistake), std::string::npos) << run.log;
    }
}

TEST(ProgramTest, VersionCarriesOnIntoTheVersionCheck)
{
    // An out-of-range log level stops the run right after the checks that
    // follow "--version", so the test needs no sign-in.
    TemporaryHome home;
    const ProgramRun run = run_program(home, {"--version", "-l", "9", "-p", "hunter2"});
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_NE(run.output.find(std::string(kBanner)), std::string::npos) << run.output;
    EXPECT_NE(run.log.find(kVersionCheckLine), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Using      Mouse API version 1 (expect 1)"), std::string::npos);
    // The password from the command line must not reach the log. The lines found above show that
    // the log was in fact written and read.
    EXPECT_EQ(run.log.find("hunter2"), std::string::npos);
}

// The whole start-up and loop in a child process, with a sign-in that quits.
class StartupRunTest : public ::testing::Test
{
protected:
    // Replaces only the controller factory; the other services stay the client's defaults.
    static ClientServices quitting_services()
    {
        ClientServices services = default_client_services();
        services.make_controller = [](PervasiveSessionData&, bool) {
            // Static because FakeController keeps a reference to the record, which must still
            // exist after this factory has returned. The script is set afresh on each call, so
            // every controller made begins with one sign-in that quits.
            static LoopRecord record;
            record.script = {quit_sign_in()};
            return std::make_shared<FakeController>(record);
        };
        return services;
    }

    // Takes the arguments by value because argv needs writable strings that live until run_client
    // returns. The name is inserted before any pointer is taken, as inserting moves the strings.
    // The closing null is not counted: {"-s", "7"} gives a count of 3 and four entries in argv.
    static int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "vorix_client");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        return run_client(int(args.size()), argv.data(), quitting_services());
    }
};

struct StartupCase
{
    std::vector<std::string> args;
    std::vector<std::string> logged;
};

// Adds only the parameter interface, because StartupRunTest already brings in ::testing::Test;
// TestWithParam would bring it in a second time.
class StartupLoopTest : public StartupRunTest, public ::testing::WithParamInterface<StartupCase>
{
};

TEST_P(StartupLoopTest, StartsRunsItsLoopAndExitsCleanly)
{
    // Forked without re-running the test, so the child writes into this
    // test's temporary home.
    GTEST_FLAG_SET(death_test_style, "fast");
    TemporaryHome home;
    // Set before the fork, so that the child inherits it and needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // run and std::exit happen in the child, so run_client's return value becomes the exit status.
    // The empty pattern accepts whatever is written to standard error.
    EXPECT_EXIT(std::exit(run(GetParam().args)), ::testing::ExitedWithCode(0), "");
    const std::string log = read_logs(home);
    for (const std::string& line : GetParam().logged)
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// The toolkit names the window class and the cache folder after the
// program's name: the product name, not the banner's quoted text.
TEST_F(StartupRunTest, TheToolkitKnowsTheProductByItsBareName)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    TemporaryHome home;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto names_then_quits = [] {
        ClientServices services = quitting_services();
        // Copies the factory before it is replaced; the new one logs the names and then hands over
        // to this copy, so the sign-in still quits. The names are read inside the factory because
        // run_client has begun its work by then.
        const auto make = services.make_controller;
        services.make_controller = [make](PervasiveSessionData& data, bool machine) {
            client_log(HALV_EVENT_CAT_CLIENT, kLogCritical, HALV_OK, "toolkit name [%s], cache [%s]",
                       QCoreApplication::applicationName().toUtf8().constData(),
                       QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toUtf8().constData());
            return make(data, machine);
        };
        std::string program = "vorix_client";
        char* argv[] = {program.data(), nullptr};
        return run_client(1, argv, services);
    };
    EXPECT_EXIT(std::exit(names_then_quits()), ::testing::ExitedWithCode(0), "");
    const std::string log = read_logs(home);
    EXPECT_NE(log.find("toolkit name [Linux Halvane Desktop Client], cache ["), std::string::npos) << log;
    // The slash before and the bracket after pin the name down as the whole last folder of the
    // cache path.
    EXPECT_NE(log.find("/Linux Halvane Desktop Client]"), std::string::npos) << log;
}

void PrintTo(const StartupCase& row, std::ostream* out)
{
    *out << halv_test::param_name(row.args);
}

// Without a mode option the first case expects windowed mode, while "-f" gives full screen. A
// security mode out of range is only logged and the run still ends with 0, unlike a log level out
// of range, which ends it with 255.
INSTANTIATE_TEST_SUITE_P(
    Modes, StartupLoopTest,
    ::testing::Values(
        StartupCase{{"--log-msg", "run-42"},
                    {kBanner, kVersionCheckLine, "LogMessage:run-42", "Beginning pre-session.  Iteration 1",
                     "set up session with Windowed mode", "Pre-session initiated application exit."}},
        StartupCase{{"--use-event-loop", "-f"},
                    {kBanner, "Beginning pre-session.  Iteration 1", "set up session with FullScreen mode",
                     "Pre-session initiated application exit."}},
        StartupCase{{"-s", "7"}, {"Ignoring security-mode 7 from the command line: it must be -1 to 2"}}));

}  // namespace
