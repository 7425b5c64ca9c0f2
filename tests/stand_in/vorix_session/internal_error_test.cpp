// The internal-error report ends the process with status 2 after logging
// the fixed message with the function and line; tests can replace it.
#include <gtest/gtest.h>

#include <string>

#include "vorix_client.h"
#include "vorix_client_test_control.h"

namespace {

// The call ends the process, so EXPECT_EXIT runs it in a child and checks the exit code and the
// error output there. The expected text is a regular expression, which is why the parentheses are
// escaped.
TEST(InternalErrorDeathTest, LogsTheMessageWithFunctionAndLineThenExitsWithTwo) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(Vorix_internal_error(HALV_VORIX_INTERNAL_ERROR_TEXT, "verify_api_versions", 123),
                ::testing::ExitedWithCode(2),
                "Internal error detected: Contact service and send this log file \\(function verify_api_versions, "
                "line 123\\)");
}

// The message text is null here too, yet the standard wording must still appear.
TEST(InternalErrorDeathTest, ANullFunctionNameStillEndsTheProcess) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(Vorix_internal_error(nullptr, nullptr, 0), ::testing::ExitedWithCode(2),
                "Internal error detected");
}

struct Captured {
    std::string text, function;
    int line = 0, calls = 0;
};

// Copies both strings, so the test can check them after the call has returned. Neither pointer may
// be null here, as a std::string cannot be assigned from null.
void capture(const char* text, const char* function, int line, void* context) {
    auto* c = static_cast<Captured*>(context);
    c->text = text;
    c->function = function;
    c->line = line;
    ++c->calls;
}

TEST(InternalError, AReplacedHandlerReceivesTheReportAndTheCallReturns) {
    Captured captured;
    ASSERT_EQ(0, Vorix_Test_SetInternalErrorHandler(&capture, &captured));
    Vorix_internal_error(HALV_VORIX_INTERNAL_ERROR_TEXT, "onWindowClosed", 77);
    EXPECT_EQ(1, captured.calls);
    EXPECT_EQ(HALV_VORIX_INTERNAL_ERROR_TEXT, captured.text);
    EXPECT_EQ("onWindowClosed", captured.function);
    EXPECT_EQ(77, captured.line);
    sVORIX_TEST_CALL call{};
    ASSERT_EQ(0, Vorix_Test_GetCall("Vorix_internal_error", 0, &call));
    // The line number is kept as the first recorded argument, even when a replaced handler took
    // the report.
    EXPECT_EQ(77, call.args[0]);
    ASSERT_EQ(0, Vorix_Test_Reset());
    // Exiting with 2 again proves that the reset removed the handler, which otherwise would still
    // point at a local variable of this test.
    EXPECT_EXIT(Vorix_internal_error(HALV_VORIX_INTERNAL_ERROR_TEXT, "after_reset", 1), ::testing::ExitedWithCode(2),
                "after_reset");
}

}  // namespace
