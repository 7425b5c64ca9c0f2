// The QML view: its main window, the page host and what the pages can use,
// closing the window, and the saved maximised state.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QScreen>
#include <QMainWindow>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

#include "ViewTestSupport.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/impls/qml/View_Qml.h"
#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"
#include "tests/fixtures/qt_patience.h"

namespace
{

// Runs the QML view against its own settings in a temporary home and collects warnings while it
// does so. SetUp makes the settings only; each test calls makeView itself, so it can first store
// settings, change the environment or prepare a maker. Tests that need a page write it to a file
// through loadPage and read the root item's properties back. TearDown destroys the view and then
// fails the test on any collected warning, so a test that provokes one on purpose has to clear it.
class QmlViewTest : public ::testing::Test
{
protected:
    view_test::TemporaryHome home;
    view_test::WarningCollector warnings;
    view_test::Arguments args;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<View_Qml> view;

    void SetUp() override { settings = std::make_unique<SettingsManager>(); }
    // The view takes its settings from the fixture, so anything a test wants it to start with must
    // be saved before this call.
    void makeView(const PreSessionViewMakerQml& maker = PreSessionViewMakerQml())
    {
        view = std::make_unique<View_Qml>("Halvane Vorix Client", args.argc, args.argv, "", *settings, maker);
    }
    void TearDown() override
    {
        // The view goes before the check so that warnings raised while it is torn down count too.
        // For tests that have already reset it this does nothing.
        view.reset();
        EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString();
    }

    // Loads the text as a page in the view's own host, where it can use what the view offers to
    // pages. A local file is loaded before setSource returns, so the root item is ready at once;
    // it is null when the page has errors, which callers check.
    QQuickItem* loadPage(const QByteArray& qml)
    {
        QQuickWidget* host = view->getPageHost();
        page.setFileTemplate(home.path() + "/pageXXXXXX.qml");
        page.open();
        page.write(qml);
        // The engine opens the file by name, so text still held in the write buffer would be
        // missing from the page.
        page.flush();
        host->setSource(QUrl::fromLocalFile(page.fileName()));
        return host->rootObject();
    }
    // A member rather than a local of loadPage, because the file is deleted together with this
    // object.
    QTemporaryFile page;
};

TEST_F(QmlViewTest, NamesItsKind)
{
    makeView();
    EXPECT_EQ(view->ui_type(), "qml");
    EXPECT_EQ(view->get_instance_type(), "qml ui");
    EXPECT_FALSE(view->isApplicationClosing());
}

// The pages are drawn by Qt Quick's software renderer unless the
// environment asks for another: on machines without a GPU the OpenGL path
// starts later and holds several times the memory and threads.
TEST_F(QmlViewTest, DrawsItsPagesWithTheSoftwareRendererUnlessTheEnvironmentAsks)
{
    // Both variables must be gone before the view is made, or a setting of the machine running the
    // test would choose the renderer.
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QSG_RHI_BACKEND");
    makeView();
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    QQuickWidget* host = view->getPageHost();
    ASSERT_NE(host->quickWindow(), nullptr);
    loadPage("import QtQuick\nRectangle { color: \"teal\" }\n");
    halv_test::qt_wait_patiently([&] { return host->quickWindow()->rendererInterface() != nullptr; },
                                 "the Qt Quick renderer");
    // The earlier check reads the backend's name; this one asks the host's own window which API it
    // draws with.
    EXPECT_EQ(host->quickWindow()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
}

// The absence of warnings is checked in TearDown; the body proves that the type loads and is a
// visual item in a plain engine, outside the page host.
TEST_F(QmlViewTest, ComboBoxOfThePluginModuleLoadsWithoutWarnings)
{
    makeView();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import com.halvane.qmlplugins 1.0\nStdComboBox {}\n", QUrl());
    // The caller owns what create returns. Declared last, the object is destroyed before the
    // component and the engine it depends on.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    EXPECT_NE(qobject_cast<QQuickItem*>(object.get()), nullptr);
}

// Checks the collector the other tests rely on: reading an undeclared name makes the binding fail
// with a warning, yet the item is still created.
TEST_F(QmlViewTest, QmlWarningsAreCaught)
{
    makeView();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nItem { property int n: missingName }\n", QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr);
    const QStringList caught = warnings.warnings();
    ASSERT_EQ(caught.size(), 1);
    EXPECT_TRUE(caught[0].contains("missingName")) << caught[0].toStdString();
    // Without this, TearDown would fail the test for the warning it has just provoked.
    warnings.clear();
}

TEST_F(QmlViewTest, ComboBoxOffersItsEntriesToAPage)
{
    makeView();
    QQuickItem* root = loadPage("import QtQuick\nimport com.halvane.qmlplugins 1.0\n"
                                "Item { width: 400; height: 200\n"
                                "  property alias chosen: box.currentText\n"
                                "  StdComboBox { id: box; objectName: \"box\"; model: [\"CORP\", \"LAB\"] } }\n");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("chosen").toString(), "CORP");
    QObject* box = root->findChild<QObject*>("box");
    ASSERT_NE(box, nullptr);
    // Index 0 gave CORP; moving to 1 must reach the root through the alias, with no further call
    // from the test.
    box->setProperty("currentIndex", 1);
    EXPECT_EQ(root->property("chosen").toString(), "LAB");
}

TEST_F(QmlViewTest, PagesSeeTheStatusFollowShowAndHide)
{
    makeView();
    QQuickItem* root = loadPage("import QtQuick\nItem {\n"
                                "  property bool shown: statusInteraction.statusVisible\n"
                                "  property string line: statusInteraction.statusText }\n");
    ASSERT_NE(root, nullptr);
    StatusInteraction* status = view->get_status_interaction();
    EXPECT_FALSE(root->property("shown").toBool());
    status->set_status_text("Authenticating ...", "PreSessionController");
    status->show_interaction();
    EXPECT_TRUE(root->property("shown").toBool());
    EXPECT_EQ(root->property("line").toString(), "Authenticating ...");
    // The view's own close and show must act on the same status object the page is bound to, so
    // the page is read again after each.
    view->close_status_window();
    EXPECT_FALSE(root->property("shown").toBool());
    view->show_status_window();
    EXPECT_TRUE(root->property("shown").toBool());
}

TEST_F(QmlViewTest, MainWindowIsMadeOnceWithTitleAndMinimumSize)
{
    makeView();
    // Asking to show the view before there is a window must not create one, hence the count of
    // zero widgets.
    view->showPreSessionView(true);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);
    std::shared_ptr<QMainWindow> window = view->getMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(view->getMainWindow(), window);
    EXPECT_EQ(window->windowTitle(), "Halvane Vorix Client");
    // The pages' least size is 1024 x 720 where the screen has room; this
    // screen is smaller: the window, frame and all, stays within it.
    const QRect available = window->screen()->availableGeometry();
    // boundedTo takes the smaller value for width and height separately, so this holds only if the
    // minimum is at most 1024 wide and 720 high.
    EXPECT_EQ(window->minimumSize(), window->minimumSize().boundedTo(QSize(1024, 720)));
    // Together with the 1024 limit this needs a screen at most 1138 pixels wide: at 1139 the
    // integer result is 1025, which no allowed minimum reaches.
    EXPECT_GE(window->minimumWidth(), available.width() * 9 / 10);
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on "
        << available.width() << "x" << available.height();
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(qobject_cast<QQuickWidget*>(window->centralWidget()), nullptr);
    view->showPreSessionView(false);
    EXPECT_FALSE(window->isVisible());
    view->showPreSessionView(true);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(QmlViewTest, ClosingTheWindowQuitsEveryInteractionAndEndsTheLoop)
{
    auto first = std::make_shared<view_test::FakeInteraction>();
    auto second = std::make_shared<view_test::FakeInteraction>();
    makeView([&](View_Qml&) {
        PreSessionViewEntry entry;
        entry.setQuit = [first, second] {
            first->setQuit();
            second->setQuit();
        };
        return entry;
    });
    StatusInteraction* status = view->get_status_interaction();
    std::shared_ptr<QMainWindow> window = view->getMainWindow();
    // The close has to wait for the loop that exec_view runs; a zero timer set beforehand fires
    // once that loop turns.
    QTimer::singleShot(0, window.get(), [window] { window->close(); });
    EXPECT_EQ(view->exec_view(), 0);
    EXPECT_TRUE(view->isApplicationClosing());
    // The maker's setQuit reaches only the two fakes, so the status interaction must be quit by
    // the view itself.
    const Interaction* everyInteraction[] = {first.get(), second.get(), status};
    for (const Interaction* interaction : everyInteraction)
    {
        EXPECT_TRUE(interaction->isFinished());
        EXPECT_EQ(interaction->result_interaction(), Interaction::RESULT_QUIT);
    }
    EXPECT_EQ(first->quitCalls(), 1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QmlViewTest, ErrorDialogsStayInFrontOfTheMainWindow)
{
    makeView();
    std::shared_ptr<QMainWindow> window = view->getMainWindow();
    view->create_error_interaction("The desktop is not available", "PreSession");
    ErrorInteraction_Qt* dialog = view->currentErrorDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->windowHandle(), nullptr);
    // The transient parent is what tells the window system to keep the dialog above the main
    // window.
    EXPECT_EQ(dialog->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
}

struct MaximisedRow
{
    const char* name;
    bool startMaximised;   // stored before the view starts
    bool leaveMaximised;   // what the user leaves the window as
};

class MaximisedStateTest : public QmlViewTest, public ::testing::WithParamInterface<MaximisedRow>
{
};

TEST_P(MaximisedStateTest, WindowOpensAsStoredAndStoresHowItWasLeft)
{
    const MaximisedRow& row = GetParam();
    // Stored before makeView, so that the window can open in this state.
    settings->saveWindowMaximizeState(row.startMaximised);
    makeView();
    std::shared_ptr<QMainWindow> window = view->getMainWindow();
    EXPECT_EQ(window->isMaximized(), row.startMaximised);
    // The pages' least size, as far as this small screen has room for it.
    const QSize room = window->screen()->availableGeometry().size();
    // On a screen 800 wide the bound is 720; on one 1920 wide it is 1024, as nine tenths would be
    // 1728.
    EXPECT_GE(window->width(), std::min(1024, room.width() * 9 / 10));
    EXPECT_GE(window->height(), std::min(720, room.height() * 9 / 10));
    if (row.leaveMaximised)
        window->showMaximized();
    else
        window->showNormal();
    // The test's own reference goes first; otherwise the window would outlive the view and not be
    // destroyed with it.
    window.reset();
    view.reset();
    // A new manager reads what was stored, not what the fixture's object holds in memory.
    EXPECT_EQ(SettingsManager().pre_session_fullscreen(), row.leaveMaximised);
}

// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const MaximisedRow& row, std::ostream* out)
{
    *out << std::string(row.name);
}

// Two rows end in a state other than the stored one, so a view that never saved would fail them:
// restored_by_user starts from true and must end with false.
INSTANTIATE_TEST_SUITE_P(States, MaximisedStateTest,
                         ::testing::Values(MaximisedRow{"stays_maximised", true, true},
                                           MaximisedRow{"restored_by_user", true, false},
                                           MaximisedRow{"maximised_by_user", false, true}));

TEST_F(QmlViewTest, ViewWithoutWindowLeavesTheStoredStateAlone)
{
    settings->saveWindowMaximizeState(false);
    makeView();
    // getMainWindow was never called, so there is no window state to save and the stored false
    // must survive.
    view.reset();
    EXPECT_FALSE(SettingsManager().pre_session_fullscreen());
}
}  // namespace
