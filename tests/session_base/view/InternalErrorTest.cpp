// States the views cannot continue from reach the session library's report.
#include <gtest/gtest.h>

#include <QDialog>

#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"
#include "session_base/view/impls/qt/View_Qt.h"
#include "vorix_client_test_control.h"

namespace
{
// Provokes two states that the Qt views treat as internal errors and checks what reaches a handler
// installed through the library's test control. Setup registers recordReport with the fixture's
// vector as context, before a test builds its view; a report then becomes one entry that the test
// reads back. Teardown unregisters the handler while the vector still exists, so a later report
// cannot write into a destroyed one.
struct Report
{
    std::string text;
    std::string function;
};

// The context has to be the vector given at registration. Both strings are copied, so they must
// not be null.
void recordReport(const char* text, const char* function, int, void* context)
{
    static_cast<std::vector<Report>*>(context)->push_back(Report{text, function});
}

class InternalErrorTest : public ::testing::Test
{
protected:
    view_test::TemporaryHome home;
    view_test::WarningCollector warnings;
    view_test::Arguments args;
    std::vector<Report> reports;

    void SetUp() override { Vorix_Test_SetInternalErrorHandler(recordReport, &reports); }
    void TearDown() override
    {
        Vorix_Test_SetInternalErrorHandler(nullptr, nullptr);
        EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString();
    }
};

TEST_F(InternalErrorTest, ForeignSignInViewIsReported)
{
    View_Qt view("App", args.argc, args.argv, "");
    // Only its address is compared; it is never used as a sign-in view.
    alignas(std::max_align_t) unsigned char foreign[64] = {};
    view.release_the_presession_view(*reinterpret_cast<PreSessionView*>(foreign));
    // The call returned after reporting, and this check guards the index below.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "Internal error detected: Contact service and send this log file");
    EXPECT_EQ(reports[0].function, "release_the_presession_view");
}

TEST_F(InternalErrorTest, UnexpectedDialogResultIsReportedAndReadsAsNone)
{
    View_Qt view("App", args.argc, args.argv, "");
    ErrorInteraction_Qt dialog("App", "text");
    // 5 is neither Accepted (1) nor Rejected (0), so the dialog finishes, and the report comes
    // when its result is read.
    dialog.done(5);
    EXPECT_TRUE(dialog.isFinished());
    EXPECT_EQ(dialog.result_interaction(), Interaction::RESULT_NONE);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].function, "result_interaction");
}
}  // namespace
