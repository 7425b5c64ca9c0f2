// The QML sign-in view: every page and popup loads and shows what it should,
// the view's rules for showing pages, closing the window, and the mends
// (whole inputs, failed documents, no network fetches).
#include <QQmlEngine>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTranslator>

#include <functional>

#include "QmlViewTestSupport.h"
#include "broker_client_tools/ConnectionBrokerClient.h"
#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/ConnectionManagerInteraction.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "tests/session_base/view/PeerResources.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/PasswordChangeInteraction.h"
#include "pre_session/view/RsaPasscodeInteraction.h"
#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/qml/DomainLoginInteraction_Qml.h"
#include "pre_session/view/qml/RefusingNetworkAccess.h"
#include "session_base/settings/SavedConnectionInfo.h"
#include "session_base/view/StatusInteraction.h"

namespace
{
using namespace qml_sign_in_test;

// Builds entries numbered from 0, so a count of 3 gives Work 0 to Work 2 on broker0 to broker2.
// Entries with an odd number carry a pool name and those with an even number an empty string, so
// two or more entries bring both kinds onto a page.
std::vector<SavedConnectionInfo> savedConnections(int count)
{
    std::vector<SavedConnectionInfo> saved;
    for (int i = 0; i < count; ++i)
        saved.emplace_back("Work " + std::to_string(i), "broker" + std::to_string(i) + ".example.com", "alice", "CORP",
                           i % 2 ? "CN=Pool" + std::to_string(i) + ",OU=Desktops" : "", 2);
    return saved;
}

// Names and ids are numbered from 0 and stay distinct. Reset is allowed for Desktop 0, 2, 4 and so
// on, so a list of two or more holds desktops with and without it.
std::vector<ConnectionBrokerClient::DesktopInfo> desktops(int count)
{
    std::vector<ConnectionBrokerClient::DesktopInfo> list;
    for (int i = 0; i < count; ++i)
    {
        ConnectionBrokerClient::DesktopInfo desktop;
        desktop.name = "Desktop " + std::to_string(i);
        desktop.id = "cn=desk" + std::to_string(i) + ",ou=pools";
        desktop.reset_allowed = i % 2 == 0;
        list.push_back(desktop);
    }
    return list;
}

class QmlViewPagesTest : public QmlSignInTest
{
public:
    // The address and saved-connections pages are given a pointer to this vector, so it belongs to
    // the fixture and not to the helper that fills it. A vector local to a helper would be gone
    // while the page is still on show. Each helper that fills it replaces what the one before put
    // there.
    std::vector<SavedConnectionInfo> saved;

    // The back button is enabled from one saved connection upwards. Rows that look for it must
    // therefore pass a count above 0, as the ones with 1 and 100 do.
    Interaction* showAddress(int saved_count)
    {
        saved = savedConnections(saved_count);
        BrokerUrlInteraction* address = presession.get_broker_url_interaction(nullptr);
        address->setSavedConnections(&saved);
        address->setEditing(false);
        address->enableBackButton(saved_count > 0);
        presession.show(address);
        return address;
    }
    // Everything is set before the page is shown, so it comes up complete. Index 0 preselects the
    // first domain, CORP.
    Interaction* showSignIn(
        SecurityIndicatorInteraction::ESecurityLevel level = SecurityIndicatorInteraction::SECURITY_GOOD,
        bool read_only_user = false)
    {
        DomainLoginInteraction* login = presession.get_domain_login_interaction({});
        login->setSecurityIndicator(level, "broker.example.com");
        login->set_domains({"CORP", "LAB"}, 0);
        if (read_only_user)
        {
            login->set_username("alice");
            login->set_readonly_username(true);
        }
        presession.show(login);
        return login;
    }
    // Fills the page from entry 1 of three, so the name field must read "Work 1" and the address
    // is broker1.example.com. The original index, the name and the address have to come from the
    // same entry.
    Interaction* showAddressEditing()
    {
        saved = savedConnections(3);
        BrokerUrlInteraction* address = presession.get_broker_url_interaction(nullptr);
        address->setSavedConnections(&saved);
        address->setEditing(true);
        address->setOrigIndex(1);
        address->setConnectionName(saved[1].connection_name);
        address->setBrokerUrl(saved[1].server_url);
        address->enableBackButton(true);
        presession.show(address);
        return address;
    }
    // The list and the editing mode are set on the object before it is shown. Every call asks for
    // a new list object, so a pointer from an earlier call must not be taken for the current page.
    Interaction* showDesktops(int count, bool editing = false)
    {
        VmListInteraction* list = presession.get_vm_list_interaction();
        list->set_desktop_list(desktops(count));
        list->setEditing(editing);
        presession.show(list);
        return list;
    }
    Interaction* showPasswordChange()
    {
        PasswordChangeInteraction* change = presession.get_password_change_interaction();
        change->set_info("Update password for CORP\\alice");
        presession.show(change);
        return change;
    }
    // Unlike the other helpers this one has no show call. The tests expect the getter itself to
    // have made the page current, and the connections are handed over after that.
    Interaction* showSaved(int count)
    {
        saved = savedConnections(count);
        ConnectionManagerInteraction* manager = presession.get_connection_manager_interaction({});
        manager->setSavedConnections(&saved);
        return manager;
    }
};

// ------------------------------------------------------------------ every page loads

struct PageRow
{
    const char* name;
    // Takes the fixture as an argument, so the lambdas in the tables capture nothing and can stand
    // in a constant array built inside the test.
    std::function<Interaction*(QmlViewPagesTest&)> show;
    const char* item;                // an item the user must see
    const char* value;               // what it shows, or null
    const char* property = "text";   // where it shows it
};

// All rows run on one view, one after the other, so the test also covers the change from each page
// to the next. A new page or a new state of a page needs just a row here.
TEST_F(QmlViewPagesTest, EveryPageAndPopupLoadsAndShowsWithoutWarnings)
{
    const PageRow rows[] = {
        {"launch", [](QmlViewPagesTest& t) { return t.presession.get_launchInteraction(); }, "band", nullptr},
        {"address", [](QmlViewPagesTest& t) { return t.showAddress(0); }, "connectButton", "NEXT"},
        {"address at 100 saved", [](QmlViewPagesTest& t) { return t.showAddress(100); }, "backButton", "BACK"},
        {"saved connections", [](QmlViewPagesTest& t) { return t.showSaved(5); }, "newConnectionButton",
         "NEW CONNECTION"},
        {"sign-in", [](QmlViewPagesTest& t) { return t.showSignIn(); }, "nextButton", "LOGIN"},
        {"password change", [](QmlViewPagesTest& t) { return t.showPasswordChange(); }, "infoText",
         "Update password for CORP\\alice"},
        {"desktops", [](QmlViewPagesTest& t) { return t.showDesktops(40); }, "connectButton", "CONNECT"},
        {"address, editing", [](QmlViewPagesTest& t) { return t.showAddressEditing(); }, "nameInput", "Work 1"},
        {"saved connections over three grid pages", [](QmlViewPagesTest& t) { return t.showSaved(9); }, "pager",
         nullptr},
        {"sign-in, identity not verified",
         [](QmlViewPagesTest& t) { return t.showSignIn(SecurityIndicatorInteraction::SECURITY_ERROR); },
         "securityIcon", "DomainLoginInteraction/security_icon_insecure.png", "source"},
        {"sign-in, unverified identity trusted",
         [](QmlViewPagesTest& t) { return t.showSignIn(SecurityIndicatorInteraction::SECURITY_ALERT); },
         "securityIcon", "DomainLoginInteraction/security_icon_caution.png", "source"},
        {"sign-in, identity verified, read-only user name",
         [](QmlViewPagesTest& t) { return t.showSignIn(SecurityIndicatorInteraction::SECURITY_GOOD, true); },
         "securityIcon", "DomainLoginInteraction/security_icon_secure.png", "source"},
        {"desktops, editing", [](QmlViewPagesTest& t) { return t.showDesktops(3, true); }, "saveButton", "SAVE"},
    };
    for (const PageRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        Interaction* page = row.show(*this);
        settle();
        // Also proves that the getters which show their page themselves did so. A mismatch ends
        // the whole test, since the item looked up next would belong to a page that is not on
        // show.
        ASSERT_EQ(presession.current(), page);
        QQuickItem* item = onPage(page, row.item);
        EXPECT_TRUE(seen(item));
        if (row.value)
        {
            // A missing item has already been reported by onPage. Comparing an empty string in its
            // place records a second failure instead of reading through a null pointer.
            EXPECT_EQ(item ? item->property(row.property).toString().toStdString() : std::string(), row.value);
        }
        // A page whose document fails to load finishes itself with RESULT_QUIT, as the tests with
        // broken documents below expect. A page that is still waiting has therefore come up.
        EXPECT_FALSE(page->isFinished());
        EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString();
        // Emptied after each row, so that a warning is reported under the row that caused it and
        // not again under the rows that follow.
        warnings.clear();
    }
}

// The pages come compiled in the program: showing them compiles nothing at
// run time, so the first page is not held back by it and no compiled copy is
// written into the user's cache folder (fresh in every new home).
TEST_F(QmlViewPagesTest, PagesComeCompiledAndShowingThemWritesNothingIntoTheCacheFolder)
{
    // Declared before the object that redirects the cache, so it is destroyed after it: the
    // environment is put back first and the folder is removed next.
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    struct CacheFolder
    {
        // A member initialiser runs before the constructor's body, so this reads the old value
        // before the body overwrites it.
        const QByteArray previous = qgetenv("XDG_CACHE_HOME");
        explicit CacheFolder(const QString& path) { qputenv("XDG_CACHE_HOME", path.toUtf8()); }
        ~CacheFolder()
        {
            // A null array means that the variable was not set at all, which is different from set
            // but empty. Writing an empty value back in the first case would leave the environment
            // changed for later tests.
            if (previous.isNull())
                qunsetenv("XDG_CACHE_HOME");
            else
                qputenv("XDG_CACHE_HOME", previous);
        }
    } cache_folder(cache.path());
    const std::function<Interaction*()> shows[] = {
        [this] { return presession.get_launchInteraction(); }, [this] { return showAddress(0); },
        [this] { return showSaved(5); },   [this] { return showSignIn(); },
        [this] { return showPasswordChange(); }, [this] { return showDesktops(3); }};
    for (const auto& show : shows)
    {
        ASSERT_NE(show(), nullptr);
        settle();
    }
    QStringList written;
    // Searches all subfolders but lists files alone, so a cache folder that was created and left
    // empty does not fail the test.
    for (QDirIterator it(cache.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        written << it.next();
    EXPECT_TRUE(written.isEmpty()) << written.join("\n").toStdString();
}

TEST_F(QmlViewPagesTest, PopupsOfTheShellShowTheirTexts)
{
    // The popups belong to the shell and lie over whatever page is current, so a page is put under
    // them first.
    showSignIn();
    ErrorInteraction* severe = presession.get_error_interaction("The broker refused the request",
                                                                ErrorInteraction::ERROR_TYPE_CATASTROPHIC);
    presession.show(severe);
    settle();
    EXPECT_TRUE(seen(onShell("modalError")));
    QQuickItem* modal = onShell("modalError");
    EXPECT_EQ(textOf(find(modal, "popupTitle")), "ERROR");
    EXPECT_EQ(textOf(find(modal, "popupBody")), "The broker refused the request");
    // Clicking the button must do two things: answer the interaction with RESULT_NEXT and take the
    // popup away. Both are checked, since a popup that merely vanished would leave its caller
    // waiting.
    click(find(modal, "popupNext"));
    EXPECT_TRUE(severe->isFinished());
    EXPECT_EQ(severe->result_interaction(), Interaction::RESULT_NEXT);
    EXPECT_FALSE(seen(onShell("modalError")));

    DisclaimerInteraction* disclaimer = presession.get_disclaimer_interaction("Authorised use only.");
    presession.show(disclaimer);
    settle();
    QQuickItem* popup = onShell("disclaimerPopup");
    EXPECT_TRUE(seen(popup));
    EXPECT_EQ(textOf(find(popup, "popupTitle")), "Disclaimer");
    EXPECT_EQ(textOf(find(popup, "popupBody")), "Authorised use only.");
    EXPECT_EQ(textOf(find(popup, "popupNext")), "Accept");
    EXPECT_EQ(textOf(find(popup, "popupPrev")), "Decline");
}

TEST_F(QmlViewPagesTest, AboutOpensFromTheMenuWithTheRelease)
{
    Interaction* page = showSignIn();
    click(onPage(page, "moreButton"));
    QQuickItem* about = find(onPage(page, "moreMenu"), QStringLiteral("menuEntry_About"));
    // find returns null without a word, unlike onPage, so a missing menu entry has to be caught
    // here.
    ASSERT_NE(about, nullptr);
    click(about);
    EXPECT_TRUE(seen(onPage(page, "aboutVersion")));
    EXPECT_EQ(textOf(onPage(page, "aboutVersion")), "Version 1.4.0");
    EXPECT_EQ(textOf(onPage(page, "aboutLink")), "https://www.example.com/");
    key(Qt::Key_Escape);
    EXPECT_FALSE(seen(onPage(page, "aboutVersion")));
}

// The German catalogue, installed while it lives.
class German
{
public:
    // The catalogue is installed only if it loaded, because && stops at the first false. loaded()
    // is true only when both steps worked, and the tests assert it so that a missing catalogue is
    // not mistaken for a missing translation.
    German() { m_loaded = m_catalogue.load("vorix_de", HALV_CATALOGUE_DIR) && QCoreApplication::installTranslator(&m_catalogue); }
    // Runs before the members are destroyed, so the application lets go of the translator while it
    // still exists. If nothing was installed, the call does nothing.
    ~German() { QCoreApplication::removeTranslator(&m_catalogue); }
    bool loaded() const { return m_loaded; }

private:
    QTranslator m_catalogue;
    bool m_loaded = false;
};

TEST_F(QmlViewPagesTest, PagesSpeakGermanWithTheCatalogue)
{
    // The view was built with the fixture, before this catalogue was installed, so the texts must
    // be looked up, or refreshed, after that point. This holds for the shell's disclaimer as much
    // as for the pages.
    German german;
    ASSERT_TRUE(german.loaded()) << HALV_CATALOGUE_DIR;
    const PageRow rows[] = {
        {"address", [](QmlViewPagesTest& t) { return t.showAddress(1); }, "connectButton", "WEITER"},
        {"address", [](QmlViewPagesTest& t) { return t.showAddress(1); }, "backButton", "ZURÜCK"},
        {"saved connections", [](QmlViewPagesTest& t) { return t.showSaved(2); }, "newConnectionButton",
         "NEUE VERBINDUNG"},
        {"sign-in", [](QmlViewPagesTest& t) { return t.showSignIn(); }, "nextButton", "ANMELDEN"},
        {"password change", [](QmlViewPagesTest& t) { return t.showPasswordChange(); }, "doneButton", "FERTIG"},
        {"desktops", [](QmlViewPagesTest& t) { return t.showDesktops(2, true); }, "saveButton", "SPEICHERN"},
    };
    for (const PageRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        Interaction* page = row.show(*this);
        settle();
        // The comparison is made on UTF-8 bytes, which is how the literals with umlauts, such as
        // "ZURÜCK", are stored.
        EXPECT_EQ(textOf(onPage(page, row.item)).toStdString(), row.value);
    }
    DisclaimerInteraction* disclaimer = presession.get_disclaimer_interaction("Nur für den Dienstgebrauch.");
    presession.show(disclaimer);
    settle();
    EXPECT_EQ(textOf(find(onShell("disclaimerPopup"), "popupNext")).toStdString(), "Annehmen");
    EXPECT_EQ(textOf(find(onShell("disclaimerPopup"), "popupBody")).toStdString(), "Nur für den Dienstgebrauch.");
    // TearDown fails a test that still holds warnings. This test is about the wording alone, so it
    // drops them.
    warnings.clear();
}

// The status of a check stands beside the page's buttons; in German the
// buttons and the text are longer, and the text wraps inside its panel
// instead of running out of it.
TEST_F(QmlViewPagesTest, TheStatusOfACheckStaysInsideItsPanel)
{
    German german;
    ASSERT_TRUE(german.loaded()) << HALV_CATALOGUE_DIR;
    const std::pair<const char*, std::function<Interaction*(QmlViewPagesTest&)>> pages[] = {
        {"address", [](QmlViewPagesTest& t) { return t.showAddress(1); }},
        {"saved connections", [](QmlViewPagesTest& t) { return t.showSaved(2); }},
    };
    // One status object serves all rounds of the loop. Each round shows it and dismisses it again,
    // so the next page starts without it.
    StatusInteraction* status = view->get_status_interaction();
    for (const auto& [name, show] : pages)
    {
        // One text is short and the other long enough to need wrapping beside the German buttons.
        // The long one is what puts the width checks to the test.
        for (const char* shown : {"Art des Endpunkts wird ermittelt",
                                  "Verbindung zum Verbindungsbroker wird hergestellt, bitte warten Sie einen Moment"})
        {
            Interaction* page = show(*this);
            SCOPED_TRACE(std::string(name) + ": " + shown);
            status->set_status_text(shown, "test");
            presession.show(status);
            settle();
            QQuickItem* text = onPage(page, "statusText");
            QQuickItem* panel = onPage(page, "panel");
            ASSERT_TRUE(seen(text));
            EXPECT_EQ(textOf(text).toStdString(), shown);
            // Both right edges are taken in scene coordinates, since the text and the panel may
            // have different parents. A text at scene x 300 that is 200 wide ends at 500, so the
            // panel has to reach at least 499.5.
            const qreal text_right = text->mapToScene(QPointF(text->width(), 0)).x();
            const qreal panel_right = panel->mapToScene(QPointF(panel->width(), 0)).x();
            EXPECT_LE(text_right, panel_right + 0.5);
            // The item can stay inside the panel while its text runs out of the item. contentWidth
            // is the width of the laid-out text, so this catches a line that did not wrap. The
            // half pixel allows for rounding.
            EXPECT_LE(text->property("contentWidth").toReal(), text->width() + 0.5);
            presession.dismiss(status);
        }
    }
}

// The spinner and the status of a check show in room the panel already
// has: the panel keeps its place and size, and so does what the user was
// about to click, in English and in the longer German.
TEST_F(QmlViewPagesTest, NothingMovesWhenACheckStarts)
{
    const struct
    {
        const char* name;
        std::function<Interaction*(QmlViewPagesTest&)> show;
        const char* control;  // what stays under the user's pointer
        const char* sign;     // what shows that the check runs
    } pages[] = {
        {"address", [](QmlViewPagesTest& t) { return t.showAddress(1); }, "connectButton", "activityIndicator"},
        {"saved connections", [](QmlViewPagesTest& t) { return t.showSaved(2); }, "newConnectionButton", "statusText"},
        {"sign-in", [](QmlViewPagesTest& t) { return t.showSignIn(); }, "nextButton", "activityIndicator"},
        {"password change", [](QmlViewPagesTest& t) { return t.showPasswordChange(); }, "doneButton",
         "activityIndicator"},
    };
    // Puts place and size into one string, so that a single comparison covers all four numbers and
    // a failure prints both, for example "412.5,300 120x40". A missing item gives "0,0 0x0", which
    // would equal itself, but onPage has failed the test by then.
    const auto sceneRect = [](QQuickItem* item) {
        const QRectF r = item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
        return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    StatusInteraction* status = view->get_status_interaction();
    for (const bool in_german : {false, true})
    {
        // Held by pointer so that the English round installs nothing. In the German round the
        // catalogue is removed again at the end of the loop body.
        std::unique_ptr<German> german;
        if (in_german)
        {
            german = std::make_unique<German>();
            ASSERT_TRUE(german->loaded()) << HALV_CATALOGUE_DIR;
        }
        for (const auto& page : pages)
        {
            SCOPED_TRACE(std::string(page.name) + (in_german ? ", German" : ", English"));
            Interaction* shown = page.show(*this);
            // The layout must be final before the rectangles are taken. Otherwise a page still
            // settling would look as if the check had moved it.
            settle();
            const std::string panel_before = sceneRect(onPage(shown, "panel"));
            const std::string control_before = sceneRect(onPage(shown, page.control));
            status->set_status_text("Authenticating", "test");
            presession.show(status);
            settle();
            // Without this the test could pass for the wrong reason: if the status never appeared,
            // nothing would move either.
            ASSERT_TRUE(seen(onPage(shown, page.sign)));
            EXPECT_EQ(sceneRect(onPage(shown, "panel")), panel_before);
            EXPECT_EQ(sceneRect(onPage(shown, page.control)), control_before);
            presession.dismiss(status);
            settle();
            EXPECT_FALSE(seen(onPage(shown, page.sign)));
            EXPECT_EQ(sceneRect(onPage(shown, "panel")), panel_before);
        }
    }
    warnings.clear();
}

// ------------------------------------------------------------------ the view's rules

TEST_F(QmlViewPagesTest, ShowingTheCurrentPageAgainKeepsItAndTheStatusNeverBecomesCurrent)
{
    Interaction* page = showSignIn();
    // The item is the page's loaded document. Finding the same pointer after a second show proves
    // that the page was kept and not loaded anew, which would have lost what the user had typed.
    QQuickItem* item = dynamic_cast<QmlPage*>(page)->pageItem();
    presession.show(page);
    EXPECT_EQ(dynamic_cast<QmlPage*>(page)->pageItem(), item);
    StatusInteraction* status = presession.get_status_interaction();
    presession.show(status);
    // The status is shown on top of the page and leaves current() alone, so code that asks for the
    // current page gets the page that is waiting for the user.
    EXPECT_EQ(presession.current(), page);
    EXPECT_TRUE(seen(item));
}

TEST_F(QmlViewPagesTest, EveryDesktopListRequestMakesANewObject)
{
    VmListInteraction* first = presession.get_vm_list_interaction();
    presession.show(first);
    // The first list is the current page at this point, and the second request must take it out of
    // that role. After this call the pointer to it is compared but never followed.
    VmListInteraction* second = presession.get_vm_list_interaction();
    EXPECT_NE(first, second);
    EXPECT_EQ(presession.current(), nullptr);
}

// An error shows on the page the user is on when it comes, or on the next
// page when it answers the page that is going; it never shows again on a
// page after that one. A new saved-connections page marks no connection,
// and still shows the error of the one just tried.
TEST_F(QmlViewPagesTest, AnErrorShowsOnThePageTheUserIsOnAndNeverOnALaterOne)
{
    struct Row
    {
        const char* name;
        std::function<Interaction*(QmlViewPagesTest&)> next_page;
    };
    const Row rows[] = {
        {"sign-in", [](QmlViewPagesTest& t) { return t.showSignIn(); }},
        {"saved connections", [](QmlViewPagesTest& t) { return t.showSaved(3); }},
        {"desktops", [](QmlViewPagesTest& t) { return t.showDesktops(2); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        showAddress(0);
        ErrorInteraction* error = presession.get_error_interaction("Could not reach the broker",
                                                                   ErrorInteraction::ERROR_TYPE_ERROR);
        presession.show(error);
        // An error of this type is finished as soon as it is shown and waits for no answer. The
        // caller can go straight on to the next page, which is why the bubble has to outlive the
        // page it was raised on.
        EXPECT_TRUE(error->isFinished());
        Interaction* shown_on = row.next_page(*this);
        settle();
        QQuickItem* bubble = onPage(shown_on, "errorBubble");
        EXPECT_TRUE(seen(bubble));
        EXPECT_EQ(textOf(find(bubble, "bubbleText")), "Could not reach the broker");
        // A second page change after the error. The bubble followed the user once, from the
        // address page to the row's page, and must not follow again.
        Interaction* later = showAddress(1);
        settle();
        EXPECT_FALSE(seen(onPage(later, "errorBubble")));
    }

    // Closed by the user, it stays closed.
    showAddress(0);
    presession.show(presession.get_error_interaction("Bad password", ErrorInteraction::ERROR_TYPE_ERROR));
    Interaction* login = showSignIn();
    settle();
    click(find(onPage(login, "errorBubble"), "bubbleClose"));
    EXPECT_FALSE(seen(onPage(login, "errorBubble")));
}

TEST_F(QmlViewPagesTest, TheSevereErrorSurvivesAPageChange)
{
    showAddress(0);
    ErrorInteraction* severe = presession.get_error_interaction("Session ended", ErrorInteraction::ERROR_TYPE_CATASTROPHIC);
    presession.show(severe);
    // A severe error is shown by the shell and not by a page, so replacing the page must leave it
    // open with its text. It is finished only once the user has closed it, here with Escape.
    showSignIn();
    settle();
    EXPECT_TRUE(seen(onShell("modalError")));
    EXPECT_EQ(textOf(find(onShell("modalError"), "popupBody")), "Session ended");
    key(Qt::Key_Escape);
    EXPECT_TRUE(severe->isFinished());
    EXPECT_FALSE(seen(onShell("modalError")));
}

TEST_F(QmlViewPagesTest, ClosingTheWindowAnswersThePageAndAnOpenSecurIdDialogWithQuit)
{
    Interaction* page = showSignIn();
    RsaPasscodeInteraction* passcode = presession.get_rsa_passcode_interaction();
    presession.show(passcode);
    // Takes back any finished mark, so that the check after the window is closed can be met only
    // by the closing itself.
    passcode->setFinished(false);
    warnings.clear();  // the offscreen platform cannot raise windows
    // The dialog is a widget of its own as well as an interaction, and not an item in the page's
    // scene. It is therefore checked through QWidget.
    auto* dialog = dynamic_cast<QWidget*>(passcode);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // A widget has a window handle only once its native window exists, so this must hold before
    // the parent is read from it. The transient parent ties the dialog to the main window, which
    // lets the window system keep it in front.
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), view->getMainWindow()->windowHandle());
    view->getMainWindow()->close();
    // A braced list needs elements of one type, hence the cast of the second pointer. Both the
    // page and the dialog must be answered, or a caller waiting on either would never return.
    for (Interaction* answered : {page, static_cast<Interaction*>(passcode)})
    {
        EXPECT_TRUE(answered->isFinished());
        EXPECT_EQ(answered->result_interaction(), Interaction::RESULT_QUIT);
    }
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(presession.isViewClosingApplication());
}

// ------------------------------------------------------------------ mends

TEST_F(QmlViewPagesTest, LongInputsComeBackWhole)
{
    const QString address = QString("https://") + QString(64, 'b') + ".example.com";  // 84 characters
    Interaction* page = showAddress(0);
    typeInto(onPage(page, "addressInput"), address);
    EXPECT_EQ(dynamic_cast<BrokerUrlInteraction*>(page)->getBrokerUrl(), address.toStdString());

    // 60 characters in two different halves, so a cut at any length shows up, and so does a loss
    // of upper case on the way.
    const QString password = QString(30, 'p') + QString(30, 'Q');
    auto* login = dynamic_cast<DomainLoginInteraction*>(showSignIn());
    typeInto(onPage(login, "passwordInput"), password);
    EXPECT_EQ(login->password(), password.toStdString());

    auto* change = dynamic_cast<PasswordChangeInteraction*>(showPasswordChange());
    typeInto(onPage(change, "newPasswordInput"), password);
    EXPECT_EQ(change->new_pwd1(), password.toStdString());
}

// Types text beyond ASCII as a keyboard layout would: each key carries its
// character.
void typeCharacters(QmlViewPagesTest& t, QQuickItem* field, const QString& text)
{
    // The assertion leaves this helper only, and the calling test goes on. Its later comparison
    // then fails as well, because nothing was typed.
    ASSERT_NE(field, nullptr);
    t.focusWindow();
    t.click(field);
    field->forceActiveFocus();
    // Steps through UTF-16 units. Characters that need two units would be sent as two separate
    // keys, so texts passed here should keep to those that fit in one, as the ones in this file
    // do.
    for (const QChar c : text)
    {
        // For Latin-1 characters Qt's key codes equal the code of the capital letter: "ü" is 0xFC,
        // its capital is 0xDC, and that is Qt::Key_Udiaeresis. "–" and "€" lie above 0xFF and have
        // no such code. They go out as Key_unknown, and the field takes the character from the
        // event's text.
        const Qt::Key code = c.unicode() < 0x100 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, t.host(), code, QString(c), Qt::NoModifier);
    }
    t.settle();
}

TEST_F(QmlViewPagesTest, TextsCrossAsUtf8BothWays)
{
    const std::string name = "Büro Köln – 3. Stock";
    Interaction* page = showAddress(0);
    typeInto(onPage(page, "addressInput"), "b.example.com");
    typeCharacters(*this, onPage(page, "nameInput"), QString::fromUtf8(name.c_str()));
    EXPECT_EQ(dynamic_cast<BrokerUrlInteraction*>(page)->getConnectionName(), name);

    DomainLoginInteraction* login = presession.get_domain_login_interaction({});
    // The domain is not typed but chosen by index 0, so reading "ÄMTER" back covers a text that
    // goes from the program into the view and out again.
    login->set_domains({"ÄMTER", "CORP"}, 0);
    presession.show(login);
    typeCharacters(*this, onPage(login, "userNameInput"), QString::fromUtf8("jürgen"));
    typeCharacters(*this, onPage(login, "passwordInput"), QString::fromUtf8("pässwörd€"));
    EXPECT_EQ(login->username(), "jürgen");
    EXPECT_EQ(login->password(), "pässwörd€");
    EXPECT_EQ(login->domain(), "ÄMTER");

    ErrorInteraction* error =
        presession.get_error_interaction("Zugriff verweigert – Kennwort ungültig", ErrorInteraction::ERROR_TYPE_ERROR);
    presession.show(error);
    settle();
    EXPECT_EQ(textOf(find(onPage(login, "errorBubble"), "bubbleText")).toStdString(),
              "Zugriff verweigert – Kennwort ungültig");
}

TEST_F(QmlViewPagesTest, ABrokenDocumentIsLoggedAndEndsItsWait)
{
    // Must exist before the page is shown, since log lines are kept only while the sink is set.
    LogLines log;
    QTemporaryFile broken(home.path() + "/brokenXXXXXX.qml");
    ASSERT_TRUE(broken.open());
    broken.write("import QtQuick\nItem {\n  width: 10\n  nonsense: \n}\n");
    // The engine opens the file by its name, so the text must have left this object's buffer
    // before the page loads it.
    broken.flush();
    DomainLoginInteraction_Qml page(QUrl::fromLocalFile(broken.fileName()));
    presession.show(&page);
    EXPECT_TRUE(page.isFinished());
    EXPECT_EQ(page.result_interaction(), Interaction::RESULT_QUIT);
    std::string all;
    bool reported = false;
    for (const std::string& line : LogLines::take())
    {
        all += line + "\n";
        // LogLines writes category, level and code in front of the text, so the prefix stands for
        // 136, 0 and -500. A search with rfind at position 0 matches only at the start of the
        // line.
        reported = reported || (line.rfind("136 0 -500 QML error in", 0) == 0 &&
                                line.find(broken.fileName().toStdString() + " line 5") != std::string::npos);
    }
    EXPECT_TRUE(reported) << all;
    // The page lives on this function's stack, so the view must let go of it before the function
    // returns.
    presession.dismiss(&page);
    warnings.clear();
}

TEST_F(QmlViewPagesTest, ASignInDocumentWithoutTheDomainBoxIsLoggedAndEndsItsWait)
{
    LogLines log;
    QTemporaryFile plain(home.path() + "/plainXXXXXX.qml");
    ASSERT_TRUE(plain.open());
    // This document is valid and has both signals, so it loads without an error. What fails is the
    // later search for the domain box, a different path from the broken document above. Warnings
    // are not cleared at the end, so the case must also raise none.
    plain.write("import QtQuick\nItem { signal next; signal previous }\n");
    plain.flush();
    DomainLoginInteraction_Qml page(QUrl::fromLocalFile(plain.fileName()));
    page.set_domains({"CORP"}, 0);
    presession.show(&page);
    EXPECT_TRUE(page.isFinished());
    EXPECT_EQ(page.result_interaction(), Interaction::RESULT_QUIT);
    bool reported = false;
    for (const std::string& line : LogLines::take())
        reported = reported || line.find("domain_combo_box") != std::string::npos;
    EXPECT_TRUE(reported);
    presession.dismiss(&page);
}

TEST_F(QmlViewPagesTest, ADisclaimerPictureOnAnotherHostIsNeverFetched)
{
    QTcpServer listener;
    // No port is given, so the system picks a free one, and the picture's address is built from
    // it. Any fetch of the picture would have to connect to this listener.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString picture = QString("http://127.0.0.1:%1/pixel.png").arg(listener.serverPort());
    showSignIn();
    DisclaimerInteraction* disclaimer =
        presession.get_disclaimer_interaction(("<p>Read this.</p><img src=\"" + picture + "\">").toStdString());
    presession.show(disclaimer);
    settle();
    EXPECT_TRUE(seen(onShell("disclaimerPopup")));
    // The engine's own network access answers the same address: once its
    // reply has finished, a fetch of the picture would have connected.
    QNetworkAccessManager* access = host()->engine()->networkAccessManager();
    // Checks the kind of access object first, so that the error expected below comes from the
    // engine's refusal and not from an ordinary failed request.
    ASSERT_NE(dynamic_cast<RefusingNetworkAccess*>(access), nullptr);
    // Replies from QNetworkAccessManager belong to the caller, so the pointer deletes this one.
    // The spy is declared after it and goes first.
    std::unique_ptr<QNetworkReply> reply(access->get(QNetworkRequest(QUrl(picture))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The reply may have finished before the spy was attached, and the spy would then wait in vain
    // for a signal already sent. Hence isFinished is asked first.
    ASSERT_TRUE(reply->isFinished() || finished.wait(10000));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    settle();
    EXPECT_FALSE(listener.hasPendingConnections());
    // With a timeout of 0 this looks once for a connection that the event loop has not yet picked
    // up, and does not wait.
    EXPECT_FALSE(listener.waitForNewConnection(0));
    warnings.clear();
}
TEST_F(QmlViewPagesTest, TheDisclaimerShowsBrokerMarkupWithoutReadingWhatItNames)
{
    view_test::PeerResources resources(home.path());
    showSignIn();
    for (const auto& row : resources.hostileTexts()) {
        SCOPED_TRACE(row.name);
        DisclaimerInteraction* disclaimer = presession.get_disclaimer_interaction(row.text.toStdString());
        presession.show(disclaimer);
        settle();
        QQuickItem* body = find(onShell("disclaimerPopup"), "popupBody");
        ASSERT_NE(body, nullptr);
        // Markup can ask for huge sizes. The height the text wants must stay below the limit,
        // whatever the row contains.
        EXPECT_LT(body->implicitHeight(), view_test::PeerResources::kMaxTextHeight);
        EXPECT_FALSE(view_test::PeerResources::showsThePicture(host()->grabFramebuffer()));
        EXPECT_TRUE(view_test::PeerResources::asRead(textOf(body)).contains(row.keptMarkup)) << textOf(body).toStdString();
        // Opening the named pipe would show that the text made the view read a local file, even if
        // nothing of it was displayed.
        EXPECT_FALSE(resources.fifoWasOpened());
        // Accepting answers this disclaimer, so the next row does not find it still open.
        click(find(onShell("disclaimerPopup"), "popupNext"));
    }
}
}  // namespace
