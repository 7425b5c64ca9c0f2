// Which view the "ui-type" option gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ViewTestSupport.h"
#include "session_base/settings/SettingsManager.h"
#include "tests/fixtures/views/InertView.h"
#include "session_base/view/ViewFactory.h"
#include "session_base/view/impls/qml/View_Qml.h"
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

// One option value with the view it should give. The port is compared just for the test view, so
// the rows for "qt" and "qml" leave it empty.
struct KindRow
{
    const char* uiType;
    const char* expectedKind;  // ui_type() of the view made
    const char* expectedPort;  // for the test view
};

// Registers creators for the test view and the QML view before each row and takes them away
// afterwards. The widget view is used without any registration here.
class ViewFactoryTest : public ::testing::TestWithParam<KindRow>
{
protected:
    view_test::TemporaryHome home;
    view_test::WarningCollector warnings;
    view_test::Arguments args;

    void SetUp() override
    {
        // The creator hands back a raw pointer. The test puts the result of createView into a
        // unique_ptr, so the view is deleted at the end of the test body.
        ViewFactory::registerCreator("test", [](const ViewFactory::Arguments& a) { return new RecordingView(a.port); });
        // As the program's QML view module registers it when loaded.
        ViewFactory::registerCreator(ViewFactory::kQmlKind, [](const ViewFactory::Arguments& a) {
            return new View_Qml(QString::fromStdString(a.application_name), a.argc, a.argv, a.locale, a.settings);
        });
    }
    void TearDown() override
    {
        // An empty Creator undoes the registration. Registrations are static and would outlast the
        // fixture, and the plain tests further down expect neither kind to have a creator.
        ViewFactory::registerCreator("test", ViewFactory::Creator());
        ViewFactory::registerCreator(ViewFactory::kQmlKind, ViewFactory::Creator());
        // The view is a local of the test body and is gone by now, so warnings from its
        // destruction count as well.
        EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString();
    }
};

TEST_P(ViewFactoryTest, OptionChoosesTheView)
{
    const KindRow& row = GetParam();
    SettingsManager settings;
    const std::string option = row.uiType;
    // The whole option goes in as the kind, so createView has to drop the port itself: "test:4060"
    // must find the creator registered as "test".
    std::unique_ptr<View> view(ViewFactory::createView(option, ViewFactory::portOf(option), "Halvane Vorix Client",
                                                       args.argc, args.argv, "", settings));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ui_type(), row.expectedKind);
    // The cast tells which creator ran. The test view proves that the port arrived, the other
    // views prove that the application name did.
    if (auto* test = dynamic_cast<RecordingView*>(view.get()))
        EXPECT_EQ(test->port, row.expectedPort);
    else
        EXPECT_EQ(view->applicationName(), "Halvane Vorix Client");
}

// GoogleTest finds this through the namespace of KindRow, so it must stay beside the type. Without
// it a failing row would be printed as raw bytes.
void PrintTo(const KindRow& row, std::ostream* out)
{
    *out << halv_test::param_name(row.uiType);
}

// An empty or unknown name falls back to the QML view, and a port after "qt" does not change the
// choice. "test:40:60" is cut at the first colon, which leaves "40:60" as the port.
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
    // kindOf gives the name as written and makes no fallback: "" stays "" here, although
    // createView turns it into the QML view.
    EXPECT_EQ(ViewFactory::kindOf(GetParam().uiType), GetParam().kind);
    EXPECT_EQ(ViewFactory::portOf(GetParam().uiType), GetParam().port);
}

void PrintTo(const SplitRow& row, std::ostream* out)
{
    *out << halv_test::param_name(row.uiType);
}

// A missing colon and a colon with nothing after it both give an empty port. ":4050" has an empty
// kind but keeps its port.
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
    // hasCreatorFor takes the full option, port included, just as createView does.
    EXPECT_FALSE(ViewFactory::hasCreatorFor("test:4050"));
    std::unique_ptr<View> view(ViewFactory::createView("test:4050", "4050", "App", args.argc, args.argv, "", settings));
    EXPECT_EQ(view, nullptr);
}

// Until the program has loaded the QML view's module, every kind that names
// the QML view has no creator; the widget view is always there.
TEST(ViewFactoryWithoutQmlView, QmlKindsGiveNoViewWhileTheModuleIsNotLoaded)
{
    view_test::TemporaryHome home;
    view_test::Arguments args;
    SettingsManager settings;
    // Covers the QML name itself, the empty option and two unknown names, one of them with a port.
    // All four resolve to the "qml" creator, which is absent, so the result is null and not some
    // other view.
    for (const char* option : {"qml", "", "text", "fancy:3"}) {
        EXPECT_EQ(ViewFactory::creatorKindOf(option), "qml") << option;
        EXPECT_FALSE(ViewFactory::hasCreatorFor(option)) << option;
        std::unique_ptr<View> view(
            ViewFactory::createView(option, ViewFactory::portOf(option), "App", args.argc, args.argv, "", settings));
        EXPECT_EQ(view, nullptr) << option;
    }
    EXPECT_TRUE(ViewFactory::hasCreatorFor("qt"));
    EXPECT_EQ(ViewFactory::creatorKindOf("qt:5"), "qt");
}
}  // namespace
