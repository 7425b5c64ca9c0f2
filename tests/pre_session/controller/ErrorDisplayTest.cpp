#include "pre_session/controller/PreSessionErrorDisplay.h"

#include <gtest/gtest.h>

#include "tests/pre_session/support/SignInHarness.h"

namespace {

const std::string kFailed = "Failed to communicate with the Connection Manager.";

}  // namespace

TEST(ErrorDisplay, SeverityChoosesTextPageKindAndLogCode)
{
    const struct
    {
        int severity;
        std::string shown;
        ErrorInteraction::ErrorType type;
        int code;
    } table[] = {
        {1, "Broken", ErrorInteraction::ERROR_TYPE_ERROR, 0},
        {2, "Broken", ErrorInteraction::ERROR_TYPE_ERROR, -500},
        {3, "Broken", ErrorInteraction::ERROR_TYPE_CATASTROPHIC, -514},
        {4, kFailed + "\r\nMore information: \"Broken\"", ErrorInteraction::ERROR_TYPE_CATASTROPHIC, -514},
        {5, kFailed, ErrorInteraction::ERROR_TYPE_CATASTROPHIC, -514},
    };
    for (const auto& row : table)
    {
        SignInHarness harness;
        harness.view.answer("error", Interaction::RESULT_NEXT);
        const bool quit = show_presession_error(harness.view, [](auto) {}, ConnectionBrokerClient::Severity(row.severity),
                                                "Title", "Broken", "Detail");
        EXPECT_FALSE(quit);
        ASSERT_EQ(harness.view.errors.size(), 1u);
        EXPECT_EQ(harness.view.errors[0].text, row.shown) << row.severity;
        EXPECT_EQ(harness.view.errors[0].type, row.type) << row.severity;
        EXPECT_TRUE(harness.logged("Title: Broken. Detail", 1, row.code)) << row.severity;
    }
}

TEST(ErrorDisplay, QuittingTheErrorPageIsReportedAndNoPageMeansTheSignInEnds)
{
    SignInHarness harness;
    harness.view.answer("error", Interaction::RESULT_QUIT);
    EXPECT_TRUE(show_presession_error(harness.view, [](auto) {}, SEVERITY_ERROR, "T", "M", "D"));

    harness.view.withhold("error");
    EXPECT_TRUE(show_presession_error(harness.view, [](auto) {}, SEVERITY_ERROR, "T", "M", "D"));
}
