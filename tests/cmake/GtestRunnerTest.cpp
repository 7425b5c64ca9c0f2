// The runner that CTest starts every GoogleTest program through: it passes an
// entry only when each case the program was asked to run ran and passed, and
// names the case where that did not hold.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <sys/wait.h>

const char* halv_gtest_runner();
const char* halv_runner_fixture();

namespace {

// The runner's exit statuses: 0 passes, 1 fails, and one only the runner
// gives says that every case skipped itself as the registration allows.
constexpr int kPasses = 0;
constexpr int kFails = 1;
constexpr int kAllowedSkip = 77;

struct RunnerRow {
    const char* name;
    const char* runner_options;
    const char* filter;
    int status;
    const char* says;
    const char* program_options = "";
};

void PrintTo(const RunnerRow& row, std::ostream* out)
{
    *out << row.name;
}

struct RunnerOutcome {
    int status = -1;
    std::string output;
};

std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Every row bounds the whole run with the runner's own limit, so that a
// runner that failed to end a hung case still ends here, saying so.
RunnerOutcome run_runner(const RunnerRow& row)
{
    const std::string command = std::string("/usr/bin/python3 -IS ") + quoted(halv_gtest_runner()) +
                                " --limit 120 " + row.runner_options + " -- " + quoted(halv_runner_fixture()) +
                                " " + quoted(std::string("--gtest_filter=") + row.filter) + " " +
                                row.program_options + " 2>&1";
    RunnerOutcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return outcome;
    char buffer[4096];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        outcome.output.append(buffer, count);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

class GtestRunnerTest : public ::testing::TestWithParam<RunnerRow> {};

TEST_P(GtestRunnerTest, PassesOnlyWhatEveryCaseReportsAndNamesTheCase)
{
    const RunnerRow& row = GetParam();
    const RunnerOutcome outcome = run_runner(row);
    EXPECT_EQ(row.status, outcome.status) << outcome.output;
    EXPECT_NE(std::string::npos, outcome.output.find(row.says)) << "expected: " << row.says << "\n" << outcome.output;
}

const char* const kAllowedSkipLine = "every selected case skipped itself, as its registration allows";

const RunnerRow kRows[] = {
    {"passing_cases_pass", "", "Steps.First", kPasses, "[  PASSED  ] 1 test"},
    {"status_0_before_the_last_case", "", "Steps.First:Steps.EndsTheProcessWithSuccess:Steps.Last", kFails,
     "FAILED: the program ended early, with status 0, in case Steps.EndsTheProcessWithSuccess"},
    // GoogleTest's report of the first round is complete; only the file
    // it removes at a normal end tells that the second ended early.
    {"status_0_in_the_second_round_of_a_repeat", "", "Steps.First:Rounds.EndsTheProcessInTheSecondRound", kFails,
     "FAILED: the program ended early, with status 0, in case Rounds.EndsTheProcessInTheSecondRound",
     "--gtest_repeat=2"},
    {"a_repeat_that_ends_normally", "", "Steps.First", kPasses, "Repeating all tests (iteration 2)",
     "--gtest_repeat=2"},
    {"filter_that_selects_nothing", "", "NoSuchSuite.*", kFails, "FAILED: no case was selected"},
    {"skip_not_allowed", "", "Steps.First:Skips.*", kFails,
     "FAILED: case Skips.ItselfWithAReason skipped itself (the machine lacks what this case needs)"},
    {"skip_allowed_among_passes", "--allow-skip 'Skips.*'", "Steps.First:Skips.*", kPasses, "[  PASSED  ] 1 test"},
    {"skip_allowed_alone", "--allow-skip Skips.ItselfWithAReason", "Skips.*", kAllowedSkip, kAllowedSkipLine},
    {"skip_allowed_for_another_case", "--allow-skip Steps.First", "Skips.*", kFails,
     "FAILED: case Skips.ItselfWithAReason skipped itself"},
    // The skip is the runner's status, never a line a case prints nor the
    // program's own status.
    {"a_failure_printing_the_skip_line", "--allow-skip 'Forges.*'", "Forges.TheRunnersSkipLineAndFails", kFails,
     "FAILED: case Forges.TheRunnersSkipLineAndFails failed"},
    {"a_pass_printing_the_skip_line", "--allow-skip 'Forges.*'", "Forges.TheRunnersSkipLineAndPasses", kPasses,
     "[  PASSED  ] 1 test"},
    {"the_skip_status_from_the_program", "--allow-skip 'Steps.*'", "Steps.EndsWithTheSkipStatusAfterPassing", kFails,
     "FAILED: the program ended with status 77 although every case passed"},
    {"failure", "", "Steps.First:Steps.Fails", kFails, "FAILED: case Steps.Fails failed"},
    {"abort", "", "Steps.First:Steps.Aborts", kFails, "FAILED: the program ended on signal 6 in case Steps.Aborts"},
    {"hang_past_the_case_limit", "--case-limit 1", "Steps.First:Hangs.Forever", kFails,
     "FAILED: hung in case Hangs.Forever: it ran 1 s, past the runner's limit for one case"},
    {"hang_past_the_program_limit", "--limit 1", "Steps.First:Hangs.Forever", kFails,
     "FAILED: hung in case Hangs.Forever: the program ran 1 s, past the runner's limit for the whole program"},
};

INSTANTIATE_TEST_SUITE_P(Rows, GtestRunnerTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RunnerRow>& info) { return std::string(info.param.name); });

} // namespace
