// Which view the "ui-type" option gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ViewTestSupport.h"
#include "session_base/settings/SettingsManager.h"
#include "tests/fixtures/views/InertView.h"
#include "session_base/view/ViewFactory.h"
#include "tests/fixtures/param_name.h"

namespace
{
// Stands in for the test view, which a library above this one registers.
class RecordingView : public InertView
{
public:
    explicit RecordingView(const std::string& port) : port(port) {}
    std::string port;
};

struct KindRow
{
    const char* uiType;
    const char* expectedKind;  // ui_type() of the view made
    const char* expectedPort;  // for the test view
};

class ViewFactoryTest : public ::testing::TestWithParam<KindRow>
{
protected:
    view_test::TemporaryHome home;
    view_test::WarningCollector warnings;
    view_test::Arguments args;

    void SetUp() override
    {
        ViewFactory::registerCreator("test", [](const ViewFactory::Arguments& a) { return new RecordingView(a.port); });
    }
    void TearDown() override
    {
        ViewFactory::registerCreator("test", ViewFactory::Creator());
        EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString();
    }
};

TEST_P(ViewFactoryTest, OptionChoosesTheView)
{
    const KindRow& row = GetParam();
    SettingsManager settings;
    const std::string option = row.uiType;
    std::unique_ptr<View> view(ViewFactory::createView(option, ViewFactory::portOf(option), "Halvane Vorix Client",
                                                       args.argc, args.argv, "", settings));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ui_type(), row.expectedKind);
    if (auto* test = dynamic_cast<RecordingView*>(view.get()))
        EXPECT_EQ(test->port, row.expectedPort);
    else
        EXPECT_EQ(view->applicationName(), "Halvane Vorix Client");
}

void PrintTo(const KindRow& row, std::ostream* out)
{
    *out << halv_test::param_name(row.uiType);
}

INSTANTIATE_TEST_SUITE_P(Options, ViewFactoryTest,
                         ::testing::Values(KindRow{"qt", "qt", ""}, KindRow{"qml", "qml", ""},
                                           KindRow{"text", "qml", ""}, KindRow{"", "qml", ""},
                                           KindRow{"fancy", "qml", ""}, KindRow{"qt:5", "qt", ""},
                                           KindRow{"test", "test", ""}, KindRow{"test:4060", "test", "4060"},
                                           KindRow{"test:", "test", ""}, KindRow{"test:40:60", "test", "40:60"}));

struct SplitRow
{
    const char* uiType;
    const char* kind;
    const char* port;
};

class OptionSplitTest : public ::testing::TestWithParam<SplitRow>
{
};

TEST_P(OptionSplitTest, KindIsBeforeTheFirstColonPortAfterIt)
{
    EXPECT_EQ(ViewFactory::kindOf(GetParam().uiType), GetParam().kind);
    EXPECT_EQ(ViewFactory::portOf(GetParam().uiType), GetParam().port);
}

void PrintTo(const SplitRow& row, std::ostream* out)
{
    *out << halv_test::param_name(row.uiType);
}

INSTANTIATE_TEST_SUITE_P(Options, OptionSplitTest,
                         ::testing::Values(SplitRow{"test", "test", ""}, SplitRow{"test:4050", "test", "4050"},
                                           SplitRow{"test:", "test", ""}, SplitRow{":4050", "", ""},
                                           SplitRow{"", "", ""}, SplitRow{"qml", "qml", ""},
                                           SplitRow{"test:1:2", "test", "1:2"}));

TEST(ViewFactoryWithoutTestView, TestKindGivesNoViewWhenNoneIsRegistered)
{
    view_test::TemporaryHome home;
    view_test::Arguments args;
    SettingsManager settings;
    std::unique_ptr<View> view(ViewFactory::createView("test:4050", "4050", "App", args.argc, args.argv, "", settings));
    EXPECT_EQ(view, nullptr);
}
}  // namespace
