// The widget view: language and translators, status window and busy cursor,
// and error dialogs asked for from the GUI thread and from workers.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ViewTestSupport.h"
#include "session_base/view/InSessionView.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"
#include "session_base/view/impls/qt/StatusInteraction_Qt.h"
#include "session_base/view/impls/qt/View_Qt.h"
#include "tests/fixtures/qt_patience.h"

namespace
{
using view_test::DialogWatcher;
using view_test::SeenDialog;


// Gives each test a fresh widget view. The args are a member so that argc and argv stay valid for
// as long as the view does.
class WidgetViewTest : public ::testing::Test
{
protected:
    view_test::TemporaryHome home;
    view_test::WarningCollector warnings;
    view_test::Arguments args;
    std::unique_ptr<View_Qt> view;

    void SetUp() override { view = std::make_unique<View_Qt>("Halvane Vorix Client", args.argc, args.argv, ""); }
    void TearDown() override
    {
        // The view is destroyed here and not with the other members, so that warnings raised by
        // its destruction are still seen by the check that follows.
        view.reset();
        EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString();
    }
};

TEST_F(WidgetViewTest, NamesItsKind)
{
    EXPECT_EQ(view->ui_type(), "qt");
    EXPECT_EQ(view->get_instance_type(), "qt ui");
    EXPECT_EQ(view->applicationName(), "Halvane Vorix Client");
    EXPECT_FALSE(view->isApplicationClosing());
    // A view that was just made has no pre-session view yet and is not closing.
    EXPECT_EQ(view->get_the_presession_view(), nullptr);
}

// ---------------------------------------------------------------- language

struct LanguageRow
{
    const char* name;
    const char* requested;
    // False does not always mean that nothing changed: the "de_AT" row expects false, yet the
    // language does become de_AT.
    bool expectedResult;
    const char* languagePrefix;  // what get_language() starts with afterwards ("" = unchanged)
    const char* loadingText;     // "Loading ..." as the user then reads it
};

class LanguageTest : public WidgetViewTest, public ::testing::WithParamInterface<LanguageRow>
{
};

// Checks three effects of one call: the value returned, the language then reported and the text
// the client's translator gives.
TEST_P(LanguageTest, LocaleNameChoosesLocaleAndTranslations)
{
    const LanguageRow& row = GetParam();
    const std::string before = view->get_language();
    EXPECT_EQ(view->set_language(row.requested), row.expectedResult);
    // An empty prefix stands for a refused name, and the language must then equal the one read
    // before the call. Otherwise rfind with position 0 acts as a "starts with" test: it gives 0 on
    // a match and npos on anything else.
    if (*row.languagePrefix == '\0')
        EXPECT_EQ(view->get_language(), before);
    else
        EXPECT_EQ(view->get_language().rfind(row.languagePrefix, 0), 0u) << view->get_language();
    EXPECT_EQ(Interaction::translate("Loading ..."), row.loadingText);
}

// The test folder holds French files for both translators and only the
// client's file for German; no others.
void PrintTo(const LanguageRow& row, std::ostream* out)
{
    *out << std::string(row.name);
}

// "fr" names no country, so the row accepts whichever one the locale picks and checks just "fr_".
// "de_AT" reports false because the toolkit's file is missing, but the client's German text is
// used all the same. "fr_ca" is refused as a whole and does not fall back to "fr", so the text
// stays English.
INSTANTIATE_TEST_SUITE_P(
    Names, LanguageTest,
    ::testing::Values(LanguageRow{"language_only", "fr", true, "fr_", "Chargement ..."},
                      LanguageRow{"language_and_country", "fr_CA", true, "fr_CA", "Chargement ..."},
                      LanguageRow{"toolkit_file_missing", "de_AT", false, "de_AT", "Wird geladen ..."},
                      LanguageRow{"no_such_locale", "xq_ZZ", false, "", "Loading ..."},
                      LanguageRow{"empty", "", false, "", "Loading ..."},
                      LanguageRow{"lower_case_country_is_no_match", "fr_ca", false, "", "Loading ..."}));

TEST_F(WidgetViewTest, RepeatingTheCurrentLocaleReportsNoChangeAndKeepsTranslations)
{
    ASSERT_TRUE(view->set_language("fr_FR"));
    // A repeated name returns false like a refused one does, so the checks below show that the
    // French locale and its translator are still in place.
    EXPECT_FALSE(view->set_language("fr_FR"));
    EXPECT_EQ(view->get_language(), "fr_FR");
    EXPECT_EQ(Interaction::translate("Loading ..."), "Chargement ...");
}

TEST_F(WidgetViewTest, ToolkitTranslatorIsLoadedToo)
{
    ASSERT_TRUE(view->set_language("fr"));
    // Looks up a text of the toolkit and not of the client, so it passes only if the toolkit's own
    // French file was loaded as well.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Annuler");
}

TEST_F(WidgetViewTest, ErrorDialogTitleFollowsTheLanguage)
{
    // The language is set before the dialog is made, since this test covers the title a new dialog
    // gets and not the change of one already open.
    ASSERT_TRUE(view->set_language("fr"));
    ErrorInteraction_Qt dialog("Client", "x");
    EXPECT_EQ(dialog.windowTitle(), "Client - Erreur");
}

// ---------------------------------------------------------------- status and cursor

TEST_F(WidgetViewTest, StatusWindowIsMadeOnceAndTitledWithTheApplicationName)
{
    StatusInteraction* status = view->get_status_interaction();
    ASSERT_NE(status, nullptr);
    // The second call must return the same object, because callers fetch the status window again
    // whenever they need it.
    EXPECT_EQ(view->get_status_interaction(), status);
    auto* window = dynamic_cast<StatusInteraction_Qt*>(status);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Halvane Vorix Client");
    view->show_status_window();
    EXPECT_TRUE(window->isVisible());
}

// Override cursors form a stack, and closing a status window takes one entry off. Two calls of
// set_wait_cursor less the one taken by the close leave one, which restore_cursor then removes.
TEST_F(WidgetViewTest, ClosingTheStatusWindowHidesItAndRestoresOneBusyCursor)
{
    view->show_status_window();
    view->set_wait_cursor();
    view->set_wait_cursor();
    view->close_status_window();
    auto* window = dynamic_cast<StatusInteraction_Qt*>(view->get_status_interaction());
    EXPECT_FALSE(window->isVisible());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    view->restore_cursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// No status window has been made here, so close_status_window must leave the cursor stack alone.
// If it took an entry anyway, the busy cursor of a view still at work would vanish.
TEST_F(WidgetViewTest, ClosingABusyViewWithoutStatusWindowKeepsTheCursor)
{
    view->set_wait_cursor();
    view->close_status_window();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Takes off the one entry that was pushed, so the stack is empty again at the end.
    view->restore_cursor();
}

TEST_F(WidgetViewTest, ClosingTheStatusWindowFromAWorkerHidesIt)
{
    view->show_status_window();
    auto* window = dynamic_cast<StatusInteraction_Qt*>(view->get_status_interaction());
    // The worker is joined before this thread handles further events. The call must therefore
    // return without waiting for the GUI thread, or the join would never end.
    std::thread worker([this] { view->close_status_window(); });
    worker.join();
    // The window is hidden by an event of the GUI thread, so the test runs the event loop until
    // that has happened.
    halv_test::qt_wait_patiently([&] { return !window->isVisible(); }, "the window to be hidden");
}

// ---------------------------------------------------------------- in-session views

TEST_F(WidgetViewTest, InSessionViewSharesStatusAndMakesTitledErrors)
{
    // The session view is handed back through release_insession_view_instance and not deleted by
    // the test, while the error interactions it makes belong to the caller.
    InSessionView* session = view->get_new_insession_view_instance();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->get_status_interaction(), view->get_status_interaction());
    // The same text is asked for twice to show that each call makes a new dialog. A shared one
    // would be deleted twice by the two unique_ptrs.
    std::unique_ptr<ErrorInteraction> first(session->get_error_interaction("Disconnected"));
    std::unique_ptr<ErrorInteraction> second(session->get_error_interaction("Disconnected"));
    EXPECT_NE(first.get(), second.get());
    auto* dialog = dynamic_cast<ErrorInteraction_Qt*>(first.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Halvane Vorix Client - Error");
    EXPECT_EQ(dialog->messageText(), "Disconnected");
    // Takes the address of the pointer so that it can be set to null. The second release shows
    // that a null pointer is accepted and stays null.
    view->release_insession_view_instance(&session);
    EXPECT_EQ(session, nullptr);
    view->release_insession_view_instance(&session);
    EXPECT_EQ(session, nullptr);
}

// A screen reader asks for the count of a widget's children and then for
// each child, in calls of their own. An error box's text that no longer
// needs its scroll bar loses it between the two: each position counted
// answers with one of the text area's own widgets or with nothing.
TEST_F(WidgetViewTest, AReaderThatCountedAnErrorTextsScrollBarReadsOnOnceItGoes)
{
    std::string page;
    // Two hundred lines are far more than the message area can show, which forces the vertical
    // scroll bar to appear.
    for (int line = 0; line < 200; ++line)
        page += "Line of a very long broker message.\n";
    ErrorInteraction_Qt dialog("Halvane Vorix Client", page);
    dialog.show();
    auto* area = dialog.findChild<QScrollArea*>(QStringLiteral("messageArea"));
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([area] { return area->verticalScrollBar()->isVisible(); }, 60000))
        << "waited for the scroll bar of a page of text";
    // The interface belongs to the toolkit's cache and is not deleted here. It is fetched once and
    // used on both sides of the text change, as a reader would hold on to it.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(read, nullptr);
    // Counted while the scroll bar is visible, so the number includes a position that is about to
    // lose its widget.
    const int counted = read->childCount();
    ASSERT_GE(counted, 2) << "the text's view and its scroll bar";

    dialog.setErrorMsg("Login failed.");
    // The scroll bar goes when the layout is next worked out, so the test waits for it instead of
    // checking right after setErrorMsg.
    ASSERT_TRUE(QTest::qWaitFor([area] { return !area->verticalScrollBar()->isVisible(); }, 60000))
        << "waited for the scroll bar to go with a one-line text";
    bool textRead = false;
    // Runs to the old count on purpose. Asking for childCount() again would skip the positions
    // that are no longer filled, and those are the ones under test.
    for (int i = 0; i < counted; ++i) {
        SCOPED_TRACE(testing::Message() << "child " << i << " of " << counted << " counted");
        QAccessibleInterface* child = read->child(i);
        // Null is a valid answer for a position whose widget has gone.
        if (!child)
            continue;
        auto* widget = qobject_cast<QWidget*>(child->object());
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), area);
        // Remembers whether the viewport, which holds the text, was among the answers. Without
        // this the loop would also pass if each position gave null.
        textRead = textRead || widget == area->viewport();
    }
    EXPECT_TRUE(textRead);
}

// ---------------------------------------------------------------- non-modal errors

TEST_F(WidgetViewTest, NonModalErrorShowsAtOnceAndReplacesThePreviousOne)
{
    // The status window is shown first so that the check further down proves the error hid it.
    view->show_status_window();
    view->create_error_interaction("Unable to reach the broker", "PreSession");
    ErrorInteraction_Qt* first = view->currentErrorDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Halvane Vorix Client - Error");
    EXPECT_EQ(first->messageText(), "Unable to reach the broker");
    EXPECT_FALSE(dynamic_cast<StatusInteraction_Qt*>(view->get_status_interaction())->isVisible());

    // The form with three arguments joins the first two with ": ", and the last is the context,
    // which does not appear in the text.
    view->create_error_interaction("Login failed", "wrong password", "PreSession");
    ErrorInteraction_Qt* second = view->currentErrorDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->messageText(), "Login failed: wrong password");
    int visible = 0;
    // Counts the visible dialogs among all top-level widgets, because currentErrorDialog() alone
    // would not reveal that the first one was still on the screen.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<ErrorInteraction_Qt*>(widget) && widget->isVisible())
            ++visible;
    EXPECT_EQ(visible, 1);

    // Closing must also clear the current dialog, so that a later caller does not get a pointer to
    // one that has gone.
    view->close_error_interaction();
    EXPECT_EQ(view->currentErrorDialog(), nullptr);
}

TEST_F(WidgetViewTest, NonModalErrorFromAWorkerReachesTheGuiThread)
{
    std::thread worker([this] { view->create_error_interaction("Session ended", "InSessionController"); });
    // Joining before the event loop runs shows that the non-modal call does not wait for the GUI
    // thread. The dialog appears once this thread handles its events.
    worker.join();
    halv_test::qt_wait_patiently([&] { return view->currentErrorDialog() != nullptr; }, "the error dialog");
    EXPECT_EQ(view->currentErrorDialog()->messageText(), "Session ended");
    EXPECT_TRUE(view->currentErrorDialog()->isVisible());
}

// ---------------------------------------------------------------- modal messages

TEST_F(WidgetViewTest, ModalOnTheGuiThreadReturnsWhenDismissed)
{
    // The watcher must be in place before the modal call, which blocks this thread. The reaction
    // runs from the dialog's nested event loop, and its accept() is what lets the call return.
    DialogWatcher watcher([](ErrorInteraction_Qt& dialog, const SeenDialog&) { dialog.accept(); });
    view->create_warning_interaction_modal("Your password expires soon", "PreSession");
    const auto seen = watcher.seen();
    // Exactly one dialog must have been seen; the assertion also guards the use of seen[0] below.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Halvane Vorix Client - Alert");
    EXPECT_EQ(seen[0].iconResource, ":/bitmaps/bitmaps/warning48x48.png");
    EXPECT_EQ(seen[0].text, "Your password expires soon");
    EXPECT_TRUE(seen[0].modal);
}

TEST_F(WidgetViewTest, ModalFromAWorkerBlocksItUntilDismissed)
{
    std::atomic<bool> returned{false};
    // Starts as true so that the test fails if the reaction never runs. The reaction replaces it
    // with the state at the moment the dialog is up, which must be false.
    std::atomic<bool> returnedWhileShown{true};
    DialogWatcher watcher([&](ErrorInteraction_Qt& dialog, const SeenDialog&) {
        returnedWhileShown = returned.load();
        dialog.accept();
    });
    std::thread worker([&] {
        // The last argument chooses the kind of message: 0 gives the "Error" title here, while 1
        // and 2 give "Info" and "Alert" in the test with two workers.
        view->create_error_interaction_modal("Connection lost", "InSessionController", 0);
        returned = true;
    });
    // The wait has to come before the join. The dialog is shown and answered on this thread, so
    // joining first would leave both threads waiting for each other.
    halv_test::qt_wait_patiently([&] { return returned.load(); }, "the call to return");
    worker.join();
    EXPECT_FALSE(returnedWhileShown.load());
    const auto seen = watcher.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Halvane Vorix Client - Error");
    EXPECT_EQ(seen[0].text, "Connection lost");
}

// The disconnect message of a session comes from a library thread while the
// session's window shows, away from the middle of the screen: the message is
// centred on that window, also when another window has the focus.
TEST_F(WidgetViewTest, AnAlertDuringASessionIsCentredOnTheSessionWindow)
{
    QMainWindow session;
    session.setWindowTitle("Halvane Vorix Client - alice :: Pool");
    // The window is placed by hand so that its centre differs from the screen's; otherwise an
    // alert centred on the screen could pass too.
    session.setGeometry(QRect(260, 200, 440, 300));
    session.show();
    halv_test::qt_wait_until_exposed(&session, "the session window to be shown");
    // The first pass runs with the session window active, the second with no active window. The
    // end of the first pass sets up the second.
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "the session window active" : "no window active");
        if (active) {
            session.activateWindow();
            halv_test::qt_wait_patiently([&] { return session.isActiveWindow(); }, "the session window to be active");
        }
        // A default QRect is not valid, so the isValid() check below fails if no dialog was shown
        // in this pass.
        QRect shownAt;
        DialogWatcher watcher([&](ErrorInteraction_Qt& dialog, const SeenDialog&) {
            // The position is read before accept(), while the dialog is still open.
            shownAt = dialog.geometry();
            dialog.accept();
        });
        std::atomic<bool> returned{false};
        std::thread library([&] {
            view->create_warning_interaction_modal("You have been disconnected because your session timed out.",
                                                   "InSessionController");
            returned = true;
        });
        halv_test::qt_wait_patiently([&] { return returned.load(); }, "the call to return");
        library.join();
        ASSERT_TRUE(shownAt.isValid());
        // Allows for rounding, since centres are whole pixels. The geometry set above has its
        // centre at (479, 349), so an alert centred at (480, 350) is off by 1 + 1 = 2 and still
        // passes.
        EXPECT_LE((shownAt.center() - session.geometry().center()).manhattanLength(), 2)
            << "alert at " << shownAt.x() << "," << shownAt.y() << " " << shownAt.width() << "x" << shownAt.height();
        if (active) {
            // Nothing of the client's active: the session window is still the one.
            session.clearFocus();
            // Leaves the application without an active window, so the next alert has to find the
            // session window in another way.
            QApplication::setActiveWindow(nullptr);
        }
    }
}

// Two threads ask for a modal message at about the same time. Both calls must return, and their
// dialogs must follow one another and never overlap.
TEST_F(WidgetViewTest, TwoWorkersAreServedInTurn)
{
    std::atomic<int> returned{0};
    DialogWatcher watcher([](ErrorInteraction_Qt& dialog, const SeenDialog&) { dialog.accept(); });
    std::thread first([&] {
        view->create_error_interaction_modal("first", "ctx", 1);
        ++returned;
    });
    std::thread second([&] {
        view->create_error_interaction_modal("second", "ctx", 2);
        ++returned;
    });
    halv_test::qt_wait_patiently([&] { return returned.load() == 2; }, "both calls to return");
    first.join();
    second.join();
    const auto seen = watcher.seen();
    ASSERT_EQ(seen.size(), 2u);
    QStringList texts;
    for (const SeenDialog& dialog : seen)
    {
        // The count is taken as each dialog appears. A value of 2 would mean that the second
        // request was shown before the first was answered.
        EXPECT_EQ(dialog.visibleErrorDialogs, 1) << dialog.text.toStdString();
        texts << dialog.text;
        // The title must fit the text of the same dialog, which shows that the two requests did
        // not mix up their kinds.
        EXPECT_EQ(dialog.title, dialog.text == "first" ? "Halvane Vorix Client - Info" : "Halvane Vorix Client - Alert");
    }
    // Either thread may get in first, so the texts are sorted before they are compared.
    texts.sort();
    EXPECT_EQ(texts, QStringList({"first", "second"}));
}

TEST_F(WidgetViewTest, GuiThreadModalWhileAWorkersIsPendingCompletes)
{
    std::atomic<bool> workerReturned{false};
    bool guiReturned = false;
    // Needs no lock, because the reaction runs on the GUI thread and the test reads the list after
    // the wait on that same thread.
    std::vector<std::string> order;
    // This reaction is entered twice, the second time from inside the first. The call for "from
    // gui" opens a nested dialog, whose own reaction skips the branch and accepts it. After that
    // the outer reaction goes on and accepts the worker's dialog.
    DialogWatcher watcher([&](ErrorInteraction_Qt& dialog, const SeenDialog& seen) {
        order.push_back(seen.text.toStdString());
        if (seen.text == "from worker")
        {
            // The worker holds its request while this thread asks for its own.
            view->create_error_interaction_modal("from gui", "ctx", 0);
            // Reached only if the inner modal call returns while the worker's request is still
            // open. If the GUI thread had to wait for that request to finish, it would block
            // itself for good.
            guiReturned = true;
            order.push_back("gui returned");
        }
        dialog.accept();
    });
    std::thread worker([&] {
        view->create_error_interaction_modal("from worker", "ctx", 0);
        workerReturned = true;
    });
    halv_test::qt_wait_patiently([&] { return workerReturned.load(); }, "the worker's call to return");
    worker.join();
    EXPECT_TRUE(guiReturned);
    // The order shows the nesting: the worker's dialog comes first, the GUI thread's opens over
    // it, and the inner call returns before the outer dialog is dismissed.
    EXPECT_EQ(order, (std::vector<std::string>{"from worker", "from gui", "gui returned"}));
}
}  // namespace
