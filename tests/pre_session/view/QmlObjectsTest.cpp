// The QML sign-in objects as the controller drives them, and their pages as
// the user works them: answers, enabling rules, lists, caps lock.
#include <functional>

#include <QFile>
#include <QLockFile>

#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

#include "QmlViewTestSupport.h"
#include "broker_client_tools/ConnectionBrokerClient.h"
#include "pre_session/view/qml/BrokerUrlInteraction_Qml.h"
#include "pre_session/view/qml/CapsLock.h"
#include "pre_session/view/qml/ConnectionManagerInteraction_Qml.h"
#include "pre_session/view/qml/DomainLoginInteraction_Qml.h"
#include "pre_session/view/qml/ErrorInteraction_Qml.h"
#include "pre_session/view/qml/LaunchInteraction_Qml.h"
#include "pre_session/view/qml/PasswordChangeInteraction_Qml.h"
#include "pre_session/view/qml/SavedConnectionInfoQmlProxy.h"
#include "pre_session/view/qml/VmListInteraction_Qml.h"
#include "session_base/settings/SavedConnectionInfo.h"
#include "session_base/settings/SettingsFile.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/ErrorInteraction.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "pre_session/view/SmartcardPinInteraction.h"
#include "tests/fixtures/qt_patience.h"
#include "tests/session_base/settings/StoredConnections.h"

namespace
{
using namespace qml_sign_in_test;

// The tests store, read back and locate the saved list under this one name, and the lock file's
// path is derived from it too. The page objects are never given the name: a delete must reach the
// same list by itself, or the read-back would still show the deleted entry.
const char* const kConnectionInfo = "Vorix Client Connection Info";

// Builds a desktop list from pairs of a name and whether a reset is allowed. The identifier comes
// from the position, not the name, so equal names stay distinguishable: Pool, Lab, Pool become
// desk0, desk1 and desk2. Tests compare these identifiers to tell which desktop was really handed
// over.
std::vector<ConnectionBrokerClient::DesktopInfo> desktops(const std::vector<std::pair<std::string, bool>>& rows)
{
    std::vector<ConnectionBrokerClient::DesktopInfo> list;
    int n = 0;
    for (const auto& row : rows)
    {
        ConnectionBrokerClient::DesktopInfo desktop;
        desktop.name = row.first;
        // The counter advances after use, so the number equals the row's index, starting at 0. The
        // long-list test counts on this when it expects desk1000 for the last of 1001 rows.
        desktop.id = "cn=desk" + std::to_string(n++) + ",ou=pools";
        desktop.reset_allowed = row.second;
        list.push_back(desktop);
    }
    return list;
}

class QmlObjectsTest : public QmlSignInTest
{
};

// ------------------------------------------------------------------ answers

struct SlotRow
{
    // Goes into SCOPED_TRACE, so a failed expectation names the row it belongs to.
    const char* name;
    std::function<Interaction*()> answer;  // makes the object and calls the slot
    Interaction::EResultType result;
};

// Calls the slots directly on objects with no page shown, so only the object's own reaction
// counts. Each row makes a fresh object, which keeps a finished state or a result of one slot from
// passing for the answer of the next.
TEST_F(QmlObjectsTest, EverySlotStoresItsAnswerAndFinishes)
{
    // Owns every object the rows make until the test ends, because the checks after the loop still
    // look into some of them. They are held as QObject, whose virtual destructor destroys the
    // complete object.
    std::vector<std::unique_ptr<QObject>> keep;
    // Takes ownership at once and hands back the same pointer with its concrete type, so a row can
    // call a slot that the Interaction base may not have.
    auto hold = [&](auto* object) {
        keep.emplace_back(object);
        return object;
    };
    // The order of the rows matters: each one appends exactly one object to keep, so a row's
    // position is also its object's index there. "saved new" is 5, "saved edit" is 6 and "desktop
    // reset" is 15. A row put in before these shifts the indexes used after the loop.
    const SlotRow rows[] = {
        {"address next", [&] { auto* o = hold(new BrokerUrlInteraction_Qml(nullptr)); o->onNext(); return o; },
         Interaction::RESULT_NEXT},
        {"address save", [&] { auto* o = hold(new BrokerUrlInteraction_Qml(nullptr)); o->onSave(); return o; },
         Interaction::RESULT_SAVE},
        {"address back", [&] { auto* o = hold(new BrokerUrlInteraction_Qml(nullptr)); o->onPrevious(); return o; },
         Interaction::RESULT_BACK},
        {"address quit", [&] { auto* o = hold(new BrokerUrlInteraction_Qml(nullptr)); o->setQuit(); return o; },
         Interaction::RESULT_QUIT},
        {"saved connect", [&] { auto* o = hold(new ConnectionManagerInteraction_Qml({})); o->onConnect("Work"); return o; },
         Interaction::RESULT_NEXT},
        {"saved new", [&] { auto* o = hold(new ConnectionManagerInteraction_Qml({})); o->onNewConnection(); return o; },
         Interaction::RESULT_NEW_CONNECTION},
        {"saved edit", [&] { auto* o = hold(new ConnectionManagerInteraction_Qml({})); o->onEditConnection("Work"); return o; },
         Interaction::RESULT_NEW_CONNECTION},
        {"saved quit", [&] { auto* o = hold(new ConnectionManagerInteraction_Qml({})); o->onQuit(); return o; },
         Interaction::RESULT_QUIT},
        {"sign-in next", [&] { auto* o = hold(new DomainLoginInteraction_Qml()); o->onNext(); return o; },
         Interaction::RESULT_NEXT},
        {"sign-in back", [&] { auto* o = hold(new DomainLoginInteraction_Qml()); o->onPrevious(); return o; },
         Interaction::RESULT_BACK},
        {"sign-in quit", [&] { auto* o = hold(new DomainLoginInteraction_Qml()); o->setQuit(); return o; },
         Interaction::RESULT_QUIT},
        {"password next", [&] { auto* o = hold(new PasswordChangeInteraction_Qml()); o->onNext(); return o; },
         Interaction::RESULT_NEXT},
        {"password back", [&] { auto* o = hold(new PasswordChangeInteraction_Qml()); o->onPrevious(); return o; },
         Interaction::RESULT_BACK},
        {"desktop connect", [&] { auto* o = hold(new VmListInteraction_Qml()); o->onConnectToDesktop("d1"); return o; },
         Interaction::RESULT_NEXT},
        {"desktop save", [&] { auto* o = hold(new VmListInteraction_Qml()); o->onSave(); return o; },
         Interaction::RESULT_SAVE},
        {"desktop reset", [&] { auto* o = hold(new VmListInteraction_Qml()); o->onResetDesktop("d1"); return o; },
         Interaction::RESULT_NEW_CONNECTION},
        {"desktop back", [&] { auto* o = hold(new VmListInteraction_Qml()); o->onPrevious(); return o; },
         Interaction::RESULT_BACK},
        {"desktop quit", [&] { auto* o = hold(new VmListInteraction_Qml()); o->onQuit(); return o; },
         Interaction::RESULT_QUIT},
        {"launch quit", [&] { auto* o = hold(new LaunchInteraction_Qml()); o->setQuit(); return o; },
         Interaction::RESULT_QUIT},
    };
    for (const SlotRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Called once per row and the pointer kept; a second call would make another object and
        // move all later indexes in keep.
        Interaction* answered = row.answer();
        EXPECT_TRUE(answered->isFinished());
        EXPECT_EQ(answered->result_interaction(), row.result);
    }
    // New and edit finish with the same RESULT_NEW_CONNECTION, so the editing flag and the name
    // are what tells them apart. The static_cast checks nothing: it is valid only while index 6
    // holds the object of the edit row.
    auto* edit = static_cast<ConnectionManagerInteraction_Qml*>(keep[6].get());
    EXPECT_TRUE(edit->getEditing());
    EXPECT_EQ(edit->getEditConnection(), "Work");
    EXPECT_FALSE(static_cast<ConnectionManagerInteraction_Qml*>(keep[5].get())->getEditing());
    // A reset also answers RESULT_NEW_CONNECTION, and the identifier given to the slot has to come
    // along with it, or nobody could know which desktop is meant.
    EXPECT_EQ(static_cast<VmListInteraction_Qml*>(keep[15].get())->desktop_id(), "d1");
}

// ------------------------------------------------------------------ texts and names

// The pages show a broker's error and password-change texts as plain text;
// megabytes of it are shortened, with a note, before a page lays them out.
TEST_F(QmlObjectsTest, LongBrokerTextsReachThePagesShortenedWithANote)
{
    // One sentence with its space has 18 characters, so 60000 of them make 1,080,000, well past
    // the bound of 256 * 1024 = 262,144.
    std::string words;
    for (int i = 0; i < 60000; ++i)
        words += "Denied by policy. ";
    // The note must count exactly what was cut: 1,080,000 - 262,144 gives "(817856 more characters
    // not shown)".
    const QString note = QString("(%1 more characters not shown)").arg(words.size() - 256 * 1024);
    auto error = std::make_unique<ErrorInteraction_Qml>(words);
    auto change = std::make_unique<PasswordChangeInteraction_Qml>();
    change->set_info(words);
    for (const QString& shown : {error->message(), change->info()}) {
        // The limit of 307,200 leaves room for the kept 262,144 characters and the note, yet is
        // far below the full text, so an unshortened message fails here.
        EXPECT_LT(shown.size(), 300 * 1024);
        EXPECT_TRUE(shown.startsWith("Denied by policy. Denied by policy."));
        EXPECT_TRUE(shown.endsWith(note)) << shown.right(80).toStdString();
    }
    // The same two objects get short texts next. These must come back unchanged, which shows that
    // neither the old text nor its note lingers and that a text within the bound gets no note.
    error->setErrorMsg("Access denied.");
    change->set_info("Your password has expired.");
    EXPECT_EQ(error->message(), "Access denied.");
    EXPECT_EQ(change->info(), "Your password has expired.");
}

// Sets and reads both fields of one object that serves all rows. Blanks, tabs and line breaks at
// the ends go, and a run of them inside becomes one space: "My \t  Work\n PC " comes back as "My
// Work PC". A text of blanks alone comes back empty, so it counts as nothing typed.
TEST_F(QmlObjectsTest, AddressAndNameComeBackSimplified)
{
    const struct
    {
        const char* typed;
        const char* returned;
    } rows[] = {
        {"  broker.example.com  ", "broker.example.com"},
        {"My \t  Work\n PC ", "My Work PC"},
        {"plain", "plain"},
        {"   ", ""},
    };
    BrokerUrlInteraction_Qml address(nullptr);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.typed);
        address.setBrokerUrl(row.typed);
        address.setConnectionName(row.typed);
        EXPECT_EQ(address.getBrokerUrl(), row.returned);
        EXPECT_EQ(address.getConnectionName(), row.returned);
    }
}

// The name is what follows the "cn=" marker up to the next comma or the end. The marker may stand
// anywhere and in any letter case: "ou=Desktops,Cn=Back,dc=example" gives "Back". An identifier
// without the marker, or an empty one, gives an empty name rather than the whole identifier.
TEST_F(QmlObjectsTest, DesktopNameIsTheCommonNameOfTheIdentifier)
{
    const struct
    {
        const char* id;
        const char* name;
    } rows[] = {
        {"CN=Pool1,OU=Desktops", "Pool1"},
        {"cn=Lab", "Lab"},
        {"ou=Desktops,Cn=Back,dc=example", "Back"},
        {"no marker here", ""},
        {"", ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.id);
        SavedConnectionInfoQmlProxy proxy(SavedConnectionInfo("Work", "b.example.com", "", "", row.id, 2));
        EXPECT_EQ(proxy.desktopName(), row.name);
    }
}

// Two entries are called Work and differ only in their address, so the addresses show which one
// went. From first, home, second the delete must leave home, second: the first match removed and
// the order of the rest kept.
TEST_F(QmlObjectsTest, DeletingANameRemovesOnlyTheFirstOfTwoEqualNames)
{
    std::vector<SavedConnectionInfo> saved = {{"Work", "first.example.com", "", "", "", 2},
                                              {"Home", "home.example.com", "", "", "", 2},
                                              {"Work", "second.example.com", "", "", "", 2}};
    store_connections_as_given(kConnectionInfo, saved);
    // The fixture keeps owning the settings manager. The empty deleter lets the page object have
    // the shared_ptr it asks for without the manager being destroyed a second time when that
    // pointer goes.
    std::shared_ptr<SettingsManager> store(settings.get(), [](SettingsManager*) {});
    ConnectionManagerInteraction_Qml manager(store);
    // The list is passed by address, so it is declared before the manager and outlives it.
    manager.setSavedConnections(&saved);
    manager.onDeleteConnection("Work");
    // Read back from the store and not from the local vector, since what counts is that the delete
    // was saved.
    std::vector<SavedConnectionInfo> left = settings->get_saved_connection_info(kConnectionInfo);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].server_url, "home.example.com");
    EXPECT_EQ(left[1].server_url, "second.example.com");
    // A delete is no answer to the controller: the user stays on the page and may go on choosing.
    EXPECT_FALSE(manager.isFinished());
}

// The page's delete changes the stored list as the file holds it once the
// lock file every save of ours honours is its own: an entry another client
// saved while the delete waited for that lock stays. The test holds the
// lock, waits until the delete reads the lock file (it is then waiting for
// it), saves as another client would and lets go.
TEST_F(QmlObjectsTest, DeletingUnderAHeldLockKeepsWhatAnotherSaveWroteMeanwhile)
{
    // The delete and this test meet at two paths: this settings file and the same path with
    // ".save-lock" added.
    const QString file = SettingsFile::path_of(SettingsFile::Scope::User, kConnectionInfo);
    // All three entries are stored first only to get the exact bytes that a save with Lab would
    // write. They are put back later as the other client's save.
    std::vector<SavedConnectionInfo> saved = {{"Work", "work.example.com", "", "", "", 2},
                                              {"Home", "home.example.com", "", "", "", 2},
                                              {"Lab", "lab.example.com", "", "", "", 2}};
    store_connections_as_given(kConnectionInfo, saved);
    QByteArray another_save;
    {
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        another_save = written.readAll();
    }
    // From here on the file and the page's list both hold Work and Home only, so Lab can reach the
    // final result through the later write alone.
    saved.pop_back();
    store_connections_as_given(kConnectionInfo, saved);

    // The lock is taken before the watch is set up, for two reasons: locking creates the file, and
    // a watch can't be put on a path that does not exist; and the test's own opening of the file
    // must not be counted as the delete's.
    QLockFile held(file + ".save-lock");
    // A wait of 0 ms makes this fail at once if something else holds the lock, instead of blocking
    // the test.
    ASSERT_TRUE(held.tryLock(0));
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch has to stand before the thread starts. An open that happened earlier would go
    // unreported, and the poll below would run to its timeout.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(file + ".save-lock").constData(), IN_OPEN), 0);

    std::shared_ptr<SettingsManager> store(settings.get(), [](SettingsManager*) {});
    ConnectionManagerInteraction_Qml manager(store);
    manager.setSavedConnections(&saved);
    // The delete blocks until the lock is free, so it needs a thread of its own while this one
    // writes the file and lets go. Until the join this thread leaves the manager and the saved
    // list alone.
    std::thread deleting([&] { manager.onDeleteConnection("Work"); });
    pollfd waiting{watch, POLLIN, 0};
    // poll returns 1 as soon as the open is reported, 0 after 120 seconds without one and -1 on an
    // error, so only a real open counts as waiting.
    const bool delete_waits = poll(&waiting, 1, 120000) == 1;
    close(watch);
    // An EXPECT, like the checks up to the join: an ASSERT would return from the test with the
    // thread still joinable, and destroying such a std::thread ends the whole process.
    EXPECT_TRUE(delete_waits) << "waited 120 s for the delete to open the held lock file";
    {
        // The block closes the file, and so flushes it, before the lock is released. Without that
        // the delete could read an empty or partly written list.
        QFile written(file);
        EXPECT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(written.write(another_save), another_save.size());
    }
    // Must come before the join. The other way round this thread would wait for the delete while
    // the delete waits for the lock.
    held.unlock();
    deleting.join();

    const std::vector<SavedConnectionInfo> left = settings->get_saved_connection_info(kConnectionInfo);
    // The file held Work, Home and Lab when the delete got the lock, so Home and Lab remain. A
    // delete that wrote back the page's own list without Work would leave Home alone.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].server_url, "home.example.com");
    EXPECT_EQ(left[1].server_url, "lab.example.com");
}

// Both setters for the user name have to respect the read-only flag, so each is tried with another
// name while it is set. The name itself goes in before the flag, and clearing the flag makes the
// setter work again, which shows that the block is not permanent.
TEST_F(QmlObjectsTest, AReadOnlyUserNameKeepsItsText)
{
    DomainLoginInteraction_Qml login;
    login.set_username("alice");
    login.set_readonly_username(true);
    login.set_username("mallory");
    login.setUserName("mallory");
    EXPECT_EQ(login.username(), "alice");
    login.set_readonly_username(false);
    login.set_username("bob");
    EXPECT_EQ(login.username(), "bob");
}

// selectDomain answers the index of the match, or -1 and then leaves the choice as it was. Two
// entries differ only in case, so "Corp" must give 2 and not 0. One object serves all rows, which
// makes their order count: "lab" is refused and LAB, chosen by the row before, still stands.
TEST_F(QmlObjectsTest, ADomainIsChosenOnlyByItsExactText)
{
    DomainLoginInteraction_Qml login;
    login.set_domains({"corp", "LAB", "Corp"}, 0);
    const struct
    {
        const char* asked;
        int answer;
        const char* chosen;
    } rows[] = {
        {"LAB", 1, "LAB"}, {"lab", -1, "LAB"}, {"Corp", 2, "Corp"}, {"CORP", -1, "Corp"}, {"", -1, "Corp"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.asked);
        EXPECT_EQ(login.selectDomain(row.asked), row.answer);
        EXPECT_EQ(login.domain(), row.chosen);
    }
}

// ------------------------------------------------------------------ caps lock

TEST_F(QmlObjectsTest, CapsLockWarnsOnThePasswordUntilClosedOnce)
{
    // The probe replaces the keyboard's real state and reads this variable by reference, so
    // assigning it is enough to switch caps lock. A character is typed after each switch, before
    // the bubble is looked at.
    bool caps = true;
    set_caps_lock_probe([&] { return caps; });
    DomainLoginInteraction* login = presession.get_domain_login_interaction({});
    login->set_username("alice");
    login->set_domains({"CORP"}, 0);
    presession.show(login);
    QQuickItem* bubble = onPage(login, "capsLockBubble");
    typeInto(onPage(login, "passwordInput"), "x");
    EXPECT_TRUE(seen(bubble));
    EXPECT_EQ(textOf(find(bubble, "bubbleText")), "CAPS lock is on");
    // Turning caps lock off hides the bubble without counting as closed by the user, which the
    // next step proves: with caps lock on again the bubble is back.
    caps = false;
    typeInto(onPage(login, "passwordInput"), "y");
    EXPECT_FALSE(seen(bubble));
    caps = true;
    typeInto(onPage(login, "passwordInput"), "z");
    EXPECT_TRUE(seen(bubble));
    // Caps lock is still on when the bubble is closed by hand, and it stays on for the next
    // character. The bubble staying away is therefore due to the closing alone.
    click(find(bubble, "bubbleClose"));
    EXPECT_FALSE(seen(bubble));
    typeInto(onPage(login, "passwordInput"), "w");
    EXPECT_FALSE(seen(bubble));
    // The characters of all four calls are there in order, so typeInto appends to a field and
    // neither the bubble nor its closing cost any input.
    EXPECT_EQ(login->password(), "xyzw");
    // The probe refers to a local variable, so it has to be taken out before the test returns; a
    // later test would otherwise read a variable that is gone. The test has no ASSERT on its way
    // here that could leave before this line.
    set_caps_lock_probe(nullptr);
}

// ------------------------------------------------------------------ pages at work

struct AddressRow
{
    const char* name;
    // When true, the page edits entry 0 of the stored list, Work.
    bool editing;
    // Decides the label of the connect button besides the enabling: CONNECT when true, NEXT when
    // false.
    bool direct;
    const char* address;
    const char* connection_name;
    bool connect_enabled;
    bool save_enabled;
};

// The rows fix two rules. CONNECT needs an address, and while editing also a name that no other
// entry has; only a direct connection may go on without one. SAVE needs an unused or its own name,
// and an address that is unchanged or belongs to a direct connection, because a new or changed
// brokered address is not saved from here.
TEST_F(QmlObjectsTest, AddressPageEnablesConnectAndSaveByWhatIsTyped)
{
    // Entry 0 is the edited connection; "Home" exists.
    std::vector<SavedConnectionInfo> saved = {{"Work", "work.example.com", "", "", "", 2},
                                              {"Home", "home.example.com", "", "", "", 1}};
    // Two rows show the difference: a new connection named Home keeps CONNECT enabled and loses
    // only SAVE, while an edited one renamed to Home loses both.
    const AddressRow rows[] = {
        {"new, empty", false, false, "", "", false, false},
        {"new, address only", false, false, "b.example.com", "", true, false},
        {"new brokered with a name", false, false, "b.example.com", "Lab", true, false},
        {"new direct with a name", false, true, "h.example.com", "Lab", true, true},
        {"new, name exists", false, true, "h.example.com", "Home", true, false},
        {"editing, own name kept", true, false, "work.example.com", "Work", true, true},
        {"editing, address changed", true, false, "other.example.com", "Work", true, false},
        {"editing direct, address changed", true, true, "other.example.com", "Work", true, true},
        {"editing, name of another", true, false, "work.example.com", "Home", false, false},
        {"editing brokered, no name", true, false, "work.example.com", "", false, false},
        {"editing direct, no name", true, true, "work.example.com", "", true, false},
    };
    for (const AddressRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        BrokerUrlInteraction* address = presession.get_broker_url_interaction(nullptr);
        address->setSavedConnections(&saved);
        address->setEditing(row.editing);
        // Index 0 makes Work the entry being edited. That is why the name Work is accepted in the
        // editing rows although the list holds it, and Home is not.
        address->setOrigIndex(0);
        address->setDirectConnection(row.direct);
        presession.show(address);
        // Address and name go in as key presses, so the buttons have to follow the user's typing
        // and not just a value set from outside.
        typeInto(onPage(address, "addressInput"), row.address);
        typeInto(onPage(address, "nameInput"), row.connection_name);
        EXPECT_EQ(onPage(address, "connectButton")->isEnabled(), row.connect_enabled);
        EXPECT_EQ(onPage(address, "saveButton")->isEnabled(), row.save_enabled);
        EXPECT_EQ(textOf(onPage(address, "connectButton")), row.direct ? "CONNECT" : "NEXT");
    }
}

// An enabled CONNECT is not enough to go on: the name is checked once more when Return is pressed,
// and a name already in the list brings up the bubble instead of an answer.
TEST_F(QmlObjectsTest, AnExistingNameHoldsConnectBackWithABubble)
{
    std::vector<SavedConnectionInfo> saved = {{"Home", "home.example.com", "", "", "", 2}};
    BrokerUrlInteraction* address = presession.get_broker_url_interaction(nullptr);
    address->setSavedConnections(&saved);
    presession.show(address);
    typeInto(onPage(address, "addressInput"), "b.example.com");
    typeInto(onPage(address, "nameInput"), "Home");
    key(Qt::Key_Return);
    EXPECT_FALSE(address->isFinished());
    EXPECT_TRUE(seen(onPage(address, "nameBubble")));
    EXPECT_EQ(textOf(find(onPage(address, "nameBubble"), "bubbleText")), "Name already exists");
    // The character is appended to Home, so the name becomes Home2, which is free. The bubble must
    // go with the typing itself, before Return is tried again.
    typeInto(onPage(address, "nameInput"), "2");
    EXPECT_FALSE(seen(onPage(address, "nameBubble")));
    key(Qt::Key_Return);
    EXPECT_TRUE(address->isFinished());
    EXPECT_EQ(address->result_interaction(), Interaction::RESULT_NEXT);
    EXPECT_EQ(address->getConnectionName(), "Home2");
}

// The two ways to go on follow different rules. Return in the password field needs only a user
// name, even with no password. The LOGIN button also needs something typed on the page, so a user
// name known beforehand does not enable it. Without a user name neither way works, whatever the
// password.
TEST_F(QmlObjectsTest, SignInGoesOnWithAUserNameEvenWithoutPassword)
{
    const struct
    {
        const char* name;
        const char* user;
        // Receives the test and the shown page as arguments, so the lambdas in the table need no
        // captures.
        std::function<void(QmlObjectsTest&, Interaction*)> act;
        bool finished;
    } rows[] = {
        {"Return in the password, no password", "alice",
         [](QmlObjectsTest& t, Interaction* p) {
             // The focus is put on the password field explicitly, so the result does not depend on
             // which field the page focuses when it opens.
             t.onPage(p, "passwordInput")->forceActiveFocus();
             t.key(Qt::Key_Return);
         },
         true},
        {"Return without user name", "",
         [](QmlObjectsTest& t, Interaction* p) {
             t.onPage(p, "passwordInput")->forceActiveFocus();
             t.key(Qt::Key_Return);
         },
         false},
        {"LOGIN after typing a user name", "",
         [](QmlObjectsTest& t, Interaction* p) {
             t.typeInto(t.onPage(p, "userNameInput"), "bob");
             t.click(t.onPage(p, "nextButton"));
         },
         true},
        {"LOGIN untouched, with a known user name", "alice",
         [](QmlObjectsTest& t, Interaction* p) { t.click(t.onPage(p, "nextButton")); }, false},
        {"LOGIN after typing the password", "alice",
         [](QmlObjectsTest& t, Interaction* p) {
             t.typeInto(t.onPage(p, "passwordInput"), "secret");
             t.click(t.onPage(p, "nextButton"));
         },
         true},
        {"LOGIN without user name", "",
         [](QmlObjectsTest& t, Interaction* p) {
             t.typeInto(t.onPage(p, "passwordInput"), "secret");
             t.click(t.onPage(p, "nextButton"));
         },
         false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        DomainLoginInteraction* login = presession.get_domain_login_interaction({});
        login->set_username(row.user);
        // Index 1 preselects LAB, not the first entry. The check of the domain further down can
        // then tell a handed-over choice from a default of 0.
        login->set_domains({"CORP", "LAB"}, 1);
        presession.show(login);
        row.act(*this, login);
        EXPECT_EQ(login->isFinished(), row.finished);
        // Result and domain are looked at only for rows that finish, since a page that was held
        // back has given no answer yet.
        if (row.finished)
        {
            EXPECT_EQ(login->result_interaction(), Interaction::RESULT_NEXT);
            EXPECT_EQ(login->domain(), "LAB");
        }
    }
}

// Each row fills the three fields and checks the button, the bubble and where Return leads. The
// mismatch bubble waits for a confirmation: with "n1" and an empty one it stays hidden, with "n1"
// and "n2" it shows. Passwords are compared with case, so "Pass" and "pass" differ.
TEST_F(QmlObjectsTest, PasswordChangeHoldsBackMissingOrMismatchingEntries)
{
    const struct
    {
        const char* name;
        const char* old_pwd;
        const char* new1;
        const char* new2;
        bool done_enabled;
        bool mismatch_shown;
        const char* focus_after_return;  // null: the page goes on
    } rows[] = {
        {"all empty", "", "", "", false, false, "oldPasswordInput"},
        {"old missing", "", "n1", "n1", false, false, "oldPasswordInput"},
        {"confirmation missing", "o", "n1", "", false, false, "confirmPasswordInput"},
        {"mismatch", "o", "n1", "n2", false, true, "confirmPasswordInput"},
        {"case counts", "o", "Pass", "pass", false, true, "confirmPasswordInput"},
        {"complete", "o", "n1", "n1", true, false, nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        PasswordChangeInteraction* change = presession.get_password_change_interaction();
        presession.show(change);
        typeInto(onPage(change, "oldPasswordInput"), row.old_pwd);
        typeInto(onPage(change, "newPasswordInput"), row.new1);
        typeInto(onPage(change, "confirmPasswordInput"), row.new2);
        EXPECT_EQ(onPage(change, "doneButton")->isEnabled(), row.done_enabled);
        EXPECT_EQ(seen(onPage(change, "mismatchBubble")), row.mismatch_shown);
        // Return is pressed in the new password field in each row, and no row names that field as
        // its target. A focus found on the expected field has therefore really been moved there,
        // to the first entry that needs attention.
        onPage(change, "newPasswordInput")->forceActiveFocus();
        key(Qt::Key_Return);
        // A row without a target field is one where Return must finish the page; with a target it
        // must not.
        EXPECT_EQ(change->isFinished(), row.focus_after_return == nullptr);
        if (row.focus_after_return)
        {
            EXPECT_TRUE(onPage(change, row.focus_after_return)->hasActiveFocus());
        }
        else
        {
            EXPECT_EQ(change->new_pwd2(), row.new2);
        }
    }
}

// Runs the same steps with and without editing. Before a desktop is chosen both buttons are
// disabled; after the click CONNECT is enabled in both runs, SAVE only while editing.
TEST_F(QmlObjectsTest, DesktopPageSavesOnlyWhenEditingAndSavesTheClickedDesktop)
{
    for (bool editing : {false, true})
    {
        SCOPED_TRACE(editing ? "editing" : "not editing");
        VmListInteraction* list = presession.get_vm_list_interaction();
        // Two desktops share a name: the click decides which one is meant.
        list->set_desktop_list(desktops({{"Pool", true}, {"Lab", false}, {"Pool", false}}));
        list->setEditing(editing);
        presession.show(list);
        settle();
        EXPECT_FALSE(onPage(list, "saveButton")->isEnabled());
        EXPECT_FALSE(onPage(list, "connectButton")->isEnabled());
        click(onPage(list, "cell_Lab"));
        EXPECT_EQ(onPage(list, "saveButton")->isEnabled(), editing);
        EXPECT_TRUE(onPage(list, "connectButton")->isEnabled());
        // The click on Lab must yield the identifier of the second row, since the list numbers
        // desktops from 0. The selected cell gives the name, which alone could not tell the two
        // Pool entries apart.
        EXPECT_EQ(list->desktop_id(), "cn=desk1,ou=pools");
        EXPECT_EQ(list->getSelectedCell(), "Lab");
        if (editing)
        {
            click(onPage(list, "saveButton"));
            EXPECT_EQ(list->result_interaction(), Interaction::RESULT_SAVE);
            // Checked again after the click on SAVE, because this is when the controller would
            // read it: pressing the button must not change the choice.
            EXPECT_EQ(list->desktop_id(), "cn=desk1,ou=pools");
        }
    }
}

// A cell's settings menu opens where it covers no other cell (below the
// last row, above the first), and Escape closes it with the keys left on
// the grid, on both pages with a grid and for every cell of a full page.
TEST_F(QmlObjectsTest, TheSettingsMenuCoversNoOtherCellAndEscapeClosesIt)
{
    // Four entries fill one grid page of two rows and two columns, so each corner position of the
    // menu is tried.
    const std::vector<std::string> names = {"One", "Two", "Three", "Four"};
    std::vector<SavedConnectionInfo> saved;
    for (const std::string& name : names)
        saved.emplace_back(name, name + ".example.com", "", "", "", 2);
    // Each entry makes and fills one kind of page when it is called in the loop, so the second
    // page does not appear until the first has been checked.
    const std::pair<const char*, std::function<Interaction*()>> pages[] = {
        {"desktops",
         [&] {
             VmListInteraction* list = presession.get_vm_list_interaction();
             list->set_desktop_list(desktops({{"One", true}, {"Two", true}, {"Three", true}, {"Four", true}}));
             presession.show(list);
             return list;
         }},
        {"saved connections",
         [&] {
             // Not passed to presession.show, unlike the desktop list: in these tests the saved
             // connections page is worked right after it is asked for and given its list.
             auto* manager = presession.get_connection_manager_interaction({});
             manager->setSavedConnections(&saved);
             return manager;
         }},
    };
    // Menu and cells have different parents, so their own coordinates can't be compared. Mapped to
    // the scene, all rectangles share one origin.
    const auto sceneRect = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    for (const auto& [page_name, show] : pages)
    {
        Interaction* page = show();
        settle();
        for (const std::string& name : names)
        {
            SCOPED_TRACE(std::string(page_name) + ", " + name);
            click(onPage(page, QString::fromStdString("settings_" + name)));
            QQuickItem* menu = onPage(page, "settingsMenu");
            ASSERT_TRUE(seen(menu));
            QQuickItem* entries = find(menu, "dropdownMenu");
            ASSERT_NE(entries, nullptr);
            // The entries may reach beyond the rectangle of the menu item itself, so the area
            // tested is the smallest rectangle around both.
            const QRectF shown = sceneRect(menu).united(sceneRect(entries));
            for (const std::string& other : names)
            {
                // The menu may cover the cell it belongs to; only the other three must stay free.
                if (other == name)
                    continue;
                const QRectF cell = sceneRect(onPage(page, QString::fromStdString("cell_" + other)));
                EXPECT_FALSE(shown.intersects(cell)) << "the menu covers " << other;
            }
            // Escape has to be used up by the menu. The menu closes, the grid has the keyboard
            // again and the page is unfinished, so the key was not also taken as an answer of the
            // page.
            key(Qt::Key_Escape);
            EXPECT_FALSE(seen(menu));
            EXPECT_TRUE(onPage(page, "grid")->hasActiveFocus());
            EXPECT_FALSE(page->isFinished());
        }
    }
    // The keys stay with the grid: the arrows go on choosing desktops.
    VmListInteraction* list = presession.get_vm_list_interaction();
    list->set_desktop_list(desktops({{"One", true}, {"Two", true}}));
    presession.show(list);
    settle();
    click(onPage(list, "settings_One"));
    key(Qt::Key_Escape);
    key(Qt::Key_Right);
    // The first arrow selects One and not Two, so opening the menu by the gear had chosen nothing.
    // The second arrow then moves on as usual.
    EXPECT_EQ(list->getSelectedCell(), "One");
    key(Qt::Key_Right);
    EXPECT_EQ(list->getSelectedCell(), "Two");
}

// Pool allows a reset and Lab does not. The entry is in the menu of both, so a forbidden reset
// shows by the click having no effect, not by the entry missing.
TEST_F(QmlObjectsTest, ResetIsOfferedByEachDesktopsPermission)
{
    VmListInteraction* list = presession.get_vm_list_interaction();
    list->set_desktop_list(desktops({{"Pool", true}, {"Lab", false}}));
    presession.show(list);
    for (const char* name : {"Pool", "Lab"})
    {
        SCOPED_TRACE(name);
        click(onPage(list, QString("settings_") + name));
        QQuickItem* reset = find(onPage(list, "settingsMenu"), "menuEntry_Reset");
        ASSERT_NE(reset, nullptr);
        click(reset);
        const bool allowed = std::string(name) == "Pool";
        EXPECT_EQ(list->isFinished(), allowed);
        if (allowed)
        {
            EXPECT_EQ(list->result_interaction(), Interaction::RESULT_NEW_CONNECTION);
            EXPECT_EQ(list->desktop_id(), "cn=desk0,ou=pools");
            // Clears the answer Pool has just given; otherwise Lab's turn would find the page
            // finished although its own click did nothing.
            list->setFinished(false);
        }
    }
}

// A grid page holds two by two cells: A and B above C and D, with E on the next page. Left and
// Right move by one in list order, Up and Down by two, across page borders as well. From A at 0
// the steps give 1, 3, 4, 2, 1, which is B, D, E, C, B.
TEST_F(QmlObjectsTest, ArrowKeysMoveTheSelectionAcrossGridPages)
{
    VmListInteraction* list = presession.get_vm_list_interaction();
    list->set_desktop_list(desktops({{"A", false}, {"B", false}, {"C", false}, {"D", false}, {"E", false}}));
    presession.show(list);
    click(onPage(list, "cell_A"));
    const struct
    {
        Qt::Key key;
        const char* selected;
    } steps[] = {{Qt::Key_Right, "B"}, {Qt::Key_Down, "D"}, {Qt::Key_Right, "E"}, {Qt::Key_Up, "C"}, {Qt::Key_Left, "B"}};
    for (const auto& step : steps)
    {
        key(step.key);
        EXPECT_EQ(list->getSelectedCell(), step.selected);
    }
    EXPECT_TRUE(onPage(list, "connectButton")->isEnabled());
}

// ------------------------------------------------------------------ Tab orders

// The named control that holds the keyboard: the focused item itself or the
// nearest named item around it (a text field's inner input has no name).
QString focusedControl(QQuickWidget* host)
{
    // A grid holds the focus on its selected cell: the cell counts as its grid.
    for (QQuickItem* item = host->quickWindow()->activeFocusItem(); item; item = item->parentItem())
        if (!item->objectName().isEmpty() && !item->objectName().startsWith(QLatin1String("cell")))
            return item->objectName();
    // Reached when nothing has the focus or no item around the focused one has a usable name. The
    // empty string matches no expected control, so the caller's comparison fails and shows the
    // gap.
    return QString();
}

// One state of a page with its two walks through the controls. Both begin at start and list the
// control reached after each press, so the length of a list is also the number of presses.
struct TabRow
{
    const char* name;
    std::function<Interaction*(QmlObjectsTest&)> show;  // shows the page in the state of the row
    const char* start;                                   // the control that has the focus first
    std::vector<const char*> tab;                        // where each Tab press moves it
    std::vector<const char*> backtab;                    // where each Shift+Tab press from start moves it
};

// The helpers below each return a function that shows a page in a given state, and the table
// combines them with the expected orders. The states are chosen by which buttons they enable,
// because a disabled control is skipped by Tab and so missing from the row's lists.
TEST_F(QmlObjectsTest, TabMovesThroughEachPagesControlsInOrder)
{
    // Being static, the list can be used in the lambdas without a capture, and it stays alive for
    // pages that were given its address.
    static std::vector<SavedConnectionInfo> saved = {{"Home", "home.example.com", "", "", "", 2}};
    // The inner function runs much later, in the loop, when the arguments of this call are gone.
    // It therefore copies them with [=] instead of referring to them.
    auto address = [](bool back_shown, const char* typed_name, bool direct) {
        return [=](QmlObjectsTest& t) -> Interaction* {
            BrokerUrlInteraction* page = t.presession.get_broker_url_interaction(nullptr);
            page->setSavedConnections(&saved);
            page->setEditing(false);
            page->enableBackButton(back_shown);
            page->setDirectConnection(direct);
            t.presession.show(page);
            // The address enables CONNECT. The name, if any, enables SAVE for a direct connection,
            // so an empty name makes the row without SAVE.
            t.typeInto(t.onPage(page, "addressInput"), "b.example.com");
            t.typeInto(t.onPage(page, "nameInput"), typed_name);
            return page;
        };
    };
    auto sign_in = [](bool read_only_user) {
        return [=](QmlObjectsTest& t) -> Interaction* {
            DomainLoginInteraction* page = t.presession.get_domain_login_interaction({});
            page->set_username("alice");
            page->set_readonly_username(read_only_user);
            page->set_domains({"CORP", "LAB"}, 0);
            t.presession.show(page);
            // A typed password enables LOGIN, which would otherwise be left out of the Tab order.
            t.typeInto(t.onPage(page, "passwordInput"), "secret");
            return page;
        };
    };
    // The new password is "new", so only the confirmation "new" enables the done button; any other
    // text gives the row that skips it.
    auto password_change = [](const char* confirmation) {
        return [=](QmlObjectsTest& t) -> Interaction* {
            PasswordChangeInteraction* page = t.presession.get_password_change_interaction();
            t.presession.show(page);
            t.typeInto(t.onPage(page, "oldPasswordInput"), "old");
            t.typeInto(t.onPage(page, "newPasswordInput"), "new");
            t.typeInto(t.onPage(page, "confirmPasswordInput"), confirmation);
            return page;
        };
    };
    auto desktop_list = [](bool editing) {
        return [=](QmlObjectsTest& t) -> Interaction* {
            VmListInteraction* page = t.presession.get_vm_list_interaction();
            page->set_desktop_list(desktops({{"Pool", true}, {"Lab", false}}));
            page->setEditing(editing);
            t.presession.show(page);
            // Choosing a desktop enables CONNECT, and SAVE as well while editing. The click also
            // selects a cell, on which the grid then holds the focus.
            t.click(t.onPage(page, "cell_Lab"));
            return page;
        };
    };
    auto saved_connections = [](QmlObjectsTest& t) -> Interaction* {
        ConnectionManagerInteraction* page = t.presession.get_connection_manager_interaction({});
        page->setSavedConnections(&saved);
        t.settle();
        return page;
    };
    auto card_pin = [](const char* typed, bool pin_pad) {
        return [=](QmlObjectsTest& t) -> Interaction* {
            SmartcardPinInteraction* page = t.presession.get_smartcard_pin_interaction({});
            page->set_card_label("Card");
            page->set_pin_pad(pin_pad);
            t.presession.show(page);
            // Nothing is typed for an empty text. That serves both the row with an empty PIN,
            // where the next button is skipped, and the PIN pad, where that button can be reached
            // without any typed PIN.
            if (*typed)
                t.typeInto(t.onPage(page, "pinInput"), typed);
            return page;
        };
    };
    auto certificates = [](QmlObjectsTest& t) -> Interaction* {
        SmartcardCertSelectInteraction* page = t.presession.get_smartcard_cert_select_interaction(nullptr);
        page->set_certificates({{"CN=One", "CN=CA", "2030-01-01 00:00 UTC"}, {"CN=Two", "CN=CA", "2030-01-01 00:00 UTC"}});
        t.presession.show(page);
        return page;
    };
    // Most walks end where they began, which proves the circle closed. Sign-in from the drop-down
    // is different: the domain box is not part of the circle, so Tab comes round to userNameInput
    // and Shift+Tab to backButton, without returning to the start.
    const TabRow rows[] = {
        {"smart-card PIN, typed", card_pin("1234", false), "pinInput", {"nextButton", "backButton", "pinInput"},
         {"backButton", "nextButton", "pinInput"}},
        {"smart-card PIN, empty", card_pin("", false), "pinInput", {"backButton", "pinInput"},
         {"backButton", "pinInput"}},
        {"smart-card PIN pad", card_pin("", true), "nextButton", {"backButton", "nextButton"},
         {"backButton", "nextButton"}},
        // The list gives the keyboard to its chosen row.
        {"certificate choice", certificates, "certificate_0", {"nextButton", "backButton", "certificate_0"},
         {"backButton", "nextButton", "certificate_0"}},
        // The check boxes are on the way from the name to the buttons.
        {"address, all buttons", address(true, "Lab", true), "addressInput",
         {"nameInput", "directCheckBox", "smartcardCheckBox", "connectButton", "saveButton", "backButton",
          "addressInput"},
         {"backButton", "saveButton", "connectButton", "smartcardCheckBox", "directCheckBox", "nameInput",
          "addressInput"}},
        {"address, no BACK", address(false, "Lab", true), "addressInput",
         {"nameInput", "directCheckBox", "smartcardCheckBox", "connectButton", "saveButton", "addressInput"},
         {"saveButton", "connectButton", "smartcardCheckBox", "directCheckBox", "nameInput", "addressInput"}},
        {"address, SAVE disabled", address(true, "", false), "addressInput",
         {"nameInput", "directCheckBox", "smartcardCheckBox", "connectButton", "backButton", "addressInput"},
         {"backButton", "connectButton", "smartcardCheckBox", "directCheckBox", "nameInput", "addressInput"}},
        {"sign-in from the drop-down", sign_in(false), "domain_combo_box",
         {"userNameInput", "passwordInput", "nextButton", "backButton", "userNameInput"},
         {"backButton", "nextButton", "passwordInput", "userNameInput", "backButton"}},
        {"sign-in, read-only user name", sign_in(true), "passwordInput",
         {"nextButton", "backButton", "passwordInput"},
         {"backButton", "nextButton", "passwordInput"}},
        {"password change, confirmation differs", password_change("other"), "oldPasswordInput",
         {"newPasswordInput", "confirmPasswordInput", "backButton", "oldPasswordInput"},
         {"backButton", "confirmPasswordInput", "newPasswordInput", "oldPasswordInput"}},
        {"password change, complete", password_change("new"), "oldPasswordInput",
         {"newPasswordInput", "confirmPasswordInput", "doneButton", "backButton", "oldPasswordInput"},
         {"backButton", "doneButton", "confirmPasswordInput", "newPasswordInput", "oldPasswordInput"}},
        {"desktops, SAVE disabled", desktop_list(false), "grid",
         {"connectButton", "backButton", "windowedButton", "fullScreenButton", "grid"},
         {"fullScreenButton", "windowedButton", "backButton", "connectButton", "grid"}},
        {"desktops, editing", desktop_list(true), "grid",
         {"connectButton", "backButton", "windowedButton", "fullScreenButton", "saveButton", "grid"},
         {"saveButton", "fullScreenButton", "windowedButton", "backButton", "connectButton", "grid"}},
        {"saved connections", saved_connections, "grid", {"newConnectionButton", "grid"},
         {"newConnectionButton", "grid"}},
    };
    for (const TabRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        Interaction* page = row.show(*this);
        // Shift+Tab arrives as Backtab, as the window system sends it.
        for (const auto& [pressed, expected] : {std::make_pair(Qt::Key_Tab, &row.tab),
                                                std::make_pair(Qt::Key_Backtab, &row.backtab)})
        {
            // Both directions begin afresh from the start control, since the first walk may have
            // ended elsewhere, as it does for the drop-down.
            focusWindow();
            onPage(page, row.start)->forceActiveFocus(Qt::TabFocusReason);
            // Stops the test here if the focus did not go to the start control, because every
            // later step would then be off and say nothing about the order.
            ASSERT_EQ(focusedControl(host()), row.start);
            QStringList moved;
            for (size_t i = 0; i < expected->size(); ++i)
            {
                key(pressed, pressed == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                moved << focusedControl(host());
            }
            QStringList wanted;
            for (const char* name : *expected)
                wanted << name;
            // The whole path is compared as one text, so a failure shows every stop of the walk
            // and not just the first that differs.
            EXPECT_EQ(moved.join(", ").toStdString(), wanted.join(", ").toStdString())
                << (pressed == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        }
    }
}

// The list is replaced twice while the page is shown: from two desktops to one, then from one to
// one. The second case matters because the number of cells stays the same, so the page can't rely
// on a changed count to notice the new names.
TEST_F(QmlObjectsTest, ANewListReplacesTheCellsOfAShownPage)
{
    VmListInteraction* list = presession.get_vm_list_interaction();
    list->set_desktop_list(desktops({{"Old one", false}, {"Old two", false}}));
    presession.show(list);
    settle();
    EXPECT_TRUE(seen(onPage(list, "cell_Old one")));
    list->set_desktop_list(desktops({{"New", true}}));
    settle();
    // The test holds the page by its interaction interface. The cast reaches the QML side of the
    // same object, whose root item can be searched for a cell that is expected to be missing.
    auto* page = dynamic_cast<QmlPage*>(list);
    EXPECT_EQ(find(page->pageItem(), "cell_Old one"), nullptr);
    EXPECT_TRUE(seen(onPage(list, "cell_New")));
    // A list of as many desktops as before shows its own names too.
    list->set_desktop_list(desktops({{"Newer", true}}));
    settle();
    EXPECT_EQ(find(page->pageItem(), "cell_New"), nullptr);
    EXPECT_TRUE(seen(onPage(list, "cell_Newer")));
}

// Goes through the page as a user would: delete Home by the menu and its question, edit Work by
// the menu, then connect by a click on the cell. The first leaves the page open; the other two
// finish it with different results.
TEST_F(QmlObjectsTest, SavedConnectionsReconnectEditAndDeleteFromTheirCells)
{
    std::vector<SavedConnectionInfo> saved = {{"Work", "work.example.com", "", "", "CN=Pool1,OU=Desktops", 2},
                                              {"Home", "home.example.com", "", "", "", 2}};
    store_connections_as_given(kConnectionInfo, saved);
    std::shared_ptr<SettingsManager> store(settings.get(), [](SettingsManager*) {});
    auto* manager = presession.get_connection_manager_interaction(store);
    manager->setSavedConnections(&saved);
    settle();
    click(onPage(manager, "settings_Home"));
    click(find(onPage(manager, "settingsMenu"), "menuEntry_Delete"));
    // The menu entry only asks. Nothing may be gone from the store until the popup's next button
    // is clicked.
    EXPECT_EQ(textOf(find(onPage(manager, "confirmDelete"), "popupBody")),
              "Do you really want to delete this saved connection?");
    click(find(onPage(manager, "confirmDelete"), "popupNext"));
    // Store and page have to agree: one entry is left in the file and Home's cell is gone, while
    // the page itself goes on.
    EXPECT_EQ(settings->get_saved_connection_info(kConnectionInfo).size(), 1u);
    EXPECT_EQ(find(dynamic_cast<QmlPage*>(manager)->pageItem(), "cell_Home"), nullptr);
    EXPECT_FALSE(manager->isFinished());
    click(onPage(manager, "settings_Work"));
    click(find(onPage(manager, "settingsMenu"), "menuEntry_Edit"));
    EXPECT_TRUE(manager->isFinished());
    EXPECT_EQ(manager->result_interaction(), Interaction::RESULT_NEW_CONNECTION);
    EXPECT_TRUE(manager->getEditing());
    EXPECT_EQ(manager->getEditConnection(), "Work");

    // Edit has finished the page, so connecting is tried on one asked for anew and filled with
    // what the store now holds, which is Work alone.
    manager = presession.get_connection_manager_interaction(store);
    std::vector<SavedConnectionInfo> left = settings->get_saved_connection_info(kConnectionInfo);
    manager->setSavedConnections(&left);
    click(onPage(manager, "cell_Work"));
    // One click on a cell connects at once here, whereas the desktop grid takes a click as a mere
    // choice.
    EXPECT_EQ(manager->result_interaction(), Interaction::RESULT_NEXT);
    EXPECT_EQ(manager->selectedSavedConnectionName(), "Work");
}
// A pointer that comes to rest on a cell at once (one move, as a jump of the
// mouse or a window manager's warp makes it) gets that cell's tip beside it,
// below and right of the pointer, never over another cell.
TEST_F(QmlObjectsTest, ACellsTipShowsBesideThePointerOnItsOwnCell)
{
    std::vector<SavedConnectionInfo> saved = {{"Left", "left.example.com", "", "", "", 2},
                                              {"Right", "right.example.com", "", "", "", 2}};
    auto* manager = presession.get_connection_manager_interaction({});
    manager->setSavedConnections(&saved);
    settle();
    // Cells and tip are compared with each other and with the pointer, so all of them are mapped
    // to scene coordinates, which are also the positions the mouse is moved to.
    const auto sceneRect = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const std::pair<const char*, const char*> cells[] = {{"Right", "Left"}, {"Left", "Right"}};
    for (const auto& [hovered, other] : cells)
    {
        SCOPED_TRACE(hovered);
        const QRectF cell = sceneRect(onPage(manager, QString("cell_") + hovered));
        // A third across and half way down is clearly inside the cell but not at its centre, so a
        // tip placed by the cell instead of the pointer would miss the limits checked below.
        const QPoint pointer = (cell.topLeft() + QPointF(cell.width() / 3, cell.height() / 2)).toPoint();
        QTest::mouseMove(host(), pointer);
        settle();
        QQuickItem* tip = onPage(manager, "cellTip");
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->state(), "visible");
        const QRectF shown = sceneRect(tip);
        EXPECT_GT(shown.left(), pointer.x()) << "the tip starts right of the pointer";
        EXPECT_GT(shown.top(), pointer.y()) << "the tip starts below the pointer";
        // Together with the two checks above this keeps the tip's corner between 0 and 40 units
        // from the pointer in both directions: beside it, yet not under it.
        EXPECT_LT(shown.left(), pointer.x() + 40);
        EXPECT_LT(shown.top(), pointer.y() + 40);
        // The overlap is tested for the right cell, where a tip pushed back to fit into the window
        // could reach over the left cell.
        if (std::string(hovered) == "Right")
        {
            EXPECT_FALSE(shown.intersects(sceneRect(onPage(manager, QString("cell_") + other))))
                << "the right cell's tip covers the left cell";
        }
        // Away from the cells, so the next cell is entered afresh.
        QTest::mouseMove(host(), QPoint(1, 1));
        settle();
    }
}

// A disclaimer long enough to scroll keeps every character left of its
// scroll bar.
TEST_F(QmlObjectsTest, ADisclaimerThatScrollsKeepsItsTextLeftOfTheScrollBar)
{
    std::string text;
    for (int i = 0; i < 80; ++i)
        text += "Line " + std::to_string(i) + ": these desktops serve the company's work and nothing else.\n";
    DisclaimerInteraction* disclaimer = presession.get_disclaimer_interaction(text);
    presession.show(disclaimer);
    settle();
    // The popup belongs to the shell around the pages, so it is looked up there and not on a page.
    QQuickItem* popup = onShell("disclaimerPopup");
    QQuickItem* body = find(popup, "popupBody");
    QQuickItem* bar = find(popup, "popupScrollBar");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(bar, nullptr);
    // If no scroll bar were needed, the comparison of the edges would prove nothing, so the test
    // stops here in that case.
    ASSERT_TRUE(bar->property("needed").toBool()) << "the text is long enough to scroll";
    const QRectF text_area = body->mapRectToScene(QRectF(0, 0, body->width(), body->height()));
    const QRectF bar_area = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    // The edges may touch but not overlap. Comparing the text item's whole area covers each line,
    // however long it is.
    EXPECT_LE(text_area.right(), bar_area.left()) << "text runs under the scroll bar";

    // A short one needs no bar and gets no extra room.
    DisclaimerInteraction* brief = presession.get_disclaimer_interaction("Authorised use only.");
    presession.show(brief);
    settle();
    // The short text appears in the same popup, so the items found before are still the right ones
    // and now have to show the new state.
    EXPECT_FALSE(bar->property("needed").toBool());
    QQuickItem* scroller = body->parentItem() ? body->parentItem()->parentItem() : nullptr;
    ASSERT_NE(scroller, nullptr);
    // The text gets the full width of the area two levels above it, so the room given up for the
    // bar with the long text is not kept back for the short one.
    EXPECT_EQ(scroller->width(), body->width());
}

// ------------------------------------------------------------------ keys and waits

// The item with the keyboard is the named item or inside it.
bool holdsTheKeys(QQuickItem* item, QQuickItem* focused)
{
    // Climbs from the focused item to the root, so a part deep inside the item counts as well as
    // the item itself. With nothing focused the loop does not run and the answer is false.
    for (QQuickItem* at = focused; at; at = at->parentItem())
        if (at == item)
            return true;
    return false;
}

// The row does not say whether CONNECT is enabled. The test reads that from the page, so keys and
// button are held to the same rule even if the rule changes.
struct ReturnRow
{
    const char* name;
    bool editing;
    const char* address;
    const char* connection_name;
    bool name_bubble;  // "Name already exists" is shown instead of going on
};

// Return in either field and Enter on the keypad go on exactly when CONNECT
// could be clicked; editing, an emptied name must not replace the entry. A
// name of another entry is told with the bubble, editing or not.
TEST_F(QmlObjectsTest, ReturnAndEnterGoOnExactlyWhenConnectIsEnabled)
{
    std::vector<SavedConnectionInfo> saved = {{"Work", "work.example.com", "", "", "", 2},
                                              {"Home", "home.example.com", "", "", "", 2}};
    // The bubble is not simply the opposite of an enabled button. A new connection named Home has
    // CONNECT enabled and is stopped by the bubble; an edited one renamed to Home shows the bubble
    // too; but with the address missing the page stays without one, as the name is not what holds
    // it back.
    const ReturnRow rows[] = {
        {"new, no address", false, "", "", false},
        {"new, an address", false, "b.example.com", "", false},
        {"new, name of an entry", false, "b.example.com", "Home", true},
        {"editing, name emptied", true, "work.example.com", "", false},
        {"editing, name kept", true, "work.example.com", "Work", false},
        {"editing, name of another", true, "work.example.com", "Home", true},
        {"editing, name of another, no address", true, "", "Home", false},
    };
    struct Press
    {
        const char* name;
        const char* field;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Qt reports the keypad's Enter as a key of its own with its own modifier, so a page that
    // handles Return does not handle it by that alone. Every row is run with all three presses.
    const Press presses[] = {{"Return in the address", "addressInput", Qt::Key_Return, Qt::NoModifier},
                             {"Return in the name", "nameInput", Qt::Key_Return, Qt::NoModifier},
                             {"Enter on the keypad", "nameInput", Qt::Key_Enter, Qt::KeypadModifier}};
    for (const ReturnRow& row : rows)
    {
        for (const Press& press : presses)
        {
            SCOPED_TRACE(std::string(row.name) + ", " + press.name);
            BrokerUrlInteraction* address = presession.get_broker_url_interaction(nullptr);
            address->setSavedConnections(&saved);
            address->setEditing(row.editing);
            address->setOrigIndex(0);
            if (row.editing)
            {
                // While editing, the page opens with the stored name and address already in it, as
                // set here before it is shown. The row's texts then replace them.
                address->setConnectionName("Work");
                address->setBrokerUrl("work.example.com");
            }
            presession.show(address);
            // The text is set as a property because that replaces what is there and can also empty
            // the field; typing would only append to it.
            onPage(address, "addressInput")->setProperty("text", row.address);
            onPage(address, "nameInput")->setProperty("text", row.connection_name);
            settle();
            // Read before the key is pressed, so that it is the state the user would have seen and
            // not one changed by the answer.
            const bool connect_enabled = onPage(address, "connectButton")->isEnabled();
            focusWindow();
            onPage(address, press.field)->forceActiveFocus();
            key(press.key, press.modifiers);
            // The page goes on only if the button was enabled and no bubble is due: new with Home
            // gives true and not true, so it stays.
            EXPECT_EQ(address->isFinished(), connect_enabled && !row.name_bubble);
            if (address->isFinished())
            {
                EXPECT_EQ(address->result_interaction(), Interaction::RESULT_NEXT);
            }
            EXPECT_EQ(seen(onPage(address, "nameBubble")), row.name_bubble);
            if (row.name_bubble)
            {
                EXPECT_EQ(textOf(find(onPage(address, "nameBubble"), "bubbleText")), "Name already exists");
            }
        }
    }
}

// An edited connection that vanished from the store has no entry of its
// own: every stored name counts, so SAVE cannot store a second "Work".
TEST_F(QmlObjectsTest, EditingAConnectionThatVanishedCountsEveryStoredName)
{
    // No original index is set in this test, so no entry counts as the edited one's own. Work is
    // then refused like any other stored name, while Gone, which is not stored, may be saved.
    std::vector<SavedConnectionInfo> saved = {{"Work", "work.example.com", "", "", "", 1},
                                              {"Home", "home.example.com", "", "", "", 1}};
    BrokerUrlInteraction* address = presession.get_broker_url_interaction(nullptr);
    address->setSavedConnections(&saved);
    address->setEditing(true);
    // A direct connection may be saved with a changed address, so the name is the only thing left
    // that can disable SAVE here.
    address->setDirectConnection(true);
    address->setConnectionName("Gone");
    address->setBrokerUrl("gone.example.com");
    presession.show(address);
    onPage(address, "nameInput")->setProperty("text", "Work");
    settle();
    EXPECT_FALSE(onPage(address, "saveButton")->isEnabled());
    EXPECT_FALSE(onPage(address, "connectButton")->isEnabled());
    onPage(address, "nameInput")->setProperty("text", "Gone");
    settle();
    EXPECT_TRUE(onPage(address, "saveButton")->isEnabled());
}

// While a request runs nothing on a page starts or changes one: inputs are
// read-only, buttons disabled, cells and their menus ignore clicks, keys do
// nothing, and the page shows what is waited for.
TEST_F(QmlObjectsTest, EveryPageHoldsStillWhileARequestRuns)
{
    // One status object serves all blocks. Showing it stands for a running request, and dismissing
    // it for the end of that request.
    StatusInteraction* status = view->get_status_interaction();
    status->set_status_text("Authenticating", "test");
    // Called after a page has been filled in, since from then on its inputs refuse typing.
    const auto busy = [&] {
        presession.show(status);
        settle();
    };
    // Ends each block, so that the next page can be filled in again.
    const auto idle = [&] { presession.dismiss(status); };
    // A missing input gives false, so the expectation fails with a message instead of reading
    // through a null pointer.
    const auto readOnly = [](QQuickItem* input) { return input && input->property("readOnly").toBool(); };

    {
        SCOPED_TRACE("address");
        std::vector<SavedConnectionInfo> saved = {{"Work", "work.example.com", "", "", "", 1}};
        BrokerUrlInteraction* address = presession.get_broker_url_interaction(nullptr);
        address->setSavedConnections(&saved);
        address->setEditing(false);
        address->enableBackButton(true);
        // With a direct connection, an address and an unused name every button would be enabled,
        // and BACK is switched on as well. The disabled buttons below are therefore due to the
        // running request.
        address->setDirectConnection(true);
        address->setBrokerUrl("b.example.com");
        address->setConnectionName("Lab");
        presession.show(address);
        busy();
        EXPECT_TRUE(readOnly(onPage(address, "addressInput")));
        EXPECT_TRUE(readOnly(onPage(address, "nameInput")));
        for (const char* control : {"connectButton", "saveButton", "backButton", "directCheckBox"})
            EXPECT_FALSE(onPage(address, control)->isEnabled()) << control;
        EXPECT_TRUE(seen(onPage(address, "activityIndicator")));
        EXPECT_TRUE(seen(onPage(address, "stopButton")));
        EXPECT_EQ(textOf(onPage(address, "statusText")), "Authenticating");
        focusWindow();
        // A read-only field can still have the focus, so the keys are sent to it to show that they
        // don't go on from there either.
        onPage(address, "addressInput")->forceActiveFocus();
        key(Qt::Key_Return);
        key(Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_FALSE(address->isFinished());
        idle();
    }
    {
        SCOPED_TRACE("saved connections");
        std::vector<SavedConnectionInfo> saved = {{"Work", "work.example.com", "", "", "", 2},
                                                  {"Home", "home.example.com", "", "", "", 2}};
        auto* manager = presession.get_connection_manager_interaction({});
        manager->setSavedConnections(&saved);
        settle();
        // A menu open when the request starts closes.
        click(onPage(manager, "settings_Home"));
        EXPECT_TRUE(seen(onPage(manager, "settingsMenu")));
        busy();
        EXPECT_FALSE(seen(onPage(manager, "settingsMenu")));
        click(onPage(manager, "settings_Work"));
        EXPECT_FALSE(seen(onPage(manager, "settingsMenu")));
        // Without a request this click alone would finish the page, which makes the unfinished
        // page a real test.
        click(onPage(manager, "cell_Home"));
        EXPECT_FALSE(manager->isFinished());
        EXPECT_FALSE(onPage(manager, "newConnectionButton")->isEnabled());
        EXPECT_TRUE(seen(onPage(manager, "stopButton")));
        EXPECT_EQ(textOf(onPage(manager, "statusText")), "Authenticating");
        idle();
    }
    {
        SCOPED_TRACE("sign-in");
        DomainLoginInteraction* login = presession.get_domain_login_interaction({});
        login->setSecurityIndicator(SecurityIndicatorInteraction::SECURITY_GOOD, "broker.example.com");
        login->set_domains({"CORP"}, 0);
        presession.show(login);
        // User name and password are typed before the request starts. The page could go on without
        // it, so the keys below are held back by the request and not by a missing entry.
        typeInto(onPage(login, "userNameInput"), "alice");
        typeInto(onPage(login, "passwordInput"), "secret");
        busy();
        EXPECT_TRUE(readOnly(onPage(login, "userNameInput")));
        EXPECT_TRUE(readOnly(onPage(login, "passwordInput")));
        for (const char* control : {"nextButton", "backButton"})
            EXPECT_FALSE(onPage(login, control)->isEnabled()) << control;
        EXPECT_TRUE(seen(onPage(login, "activityIndicator")));
        focusWindow();
        onPage(login, "passwordInput")->forceActiveFocus();
        key(Qt::Key_Return);
        key(Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_FALSE(login->isFinished());
        idle();
    }
    {
        SCOPED_TRACE("password change");
        PasswordChangeInteraction* change = presession.get_password_change_interaction();
        presession.show(change);
        // The three entries are complete and match, so the done button would be enabled and Return
        // would finish the page if no request ran.
        typeInto(onPage(change, "oldPasswordInput"), "Old-1");
        typeInto(onPage(change, "newPasswordInput"), "New-2");
        typeInto(onPage(change, "confirmPasswordInput"), "New-2");
        busy();
        for (const char* input : {"oldPasswordInput", "newPasswordInput", "confirmPasswordInput"})
            EXPECT_TRUE(readOnly(onPage(change, input))) << input;
        EXPECT_FALSE(onPage(change, "doneButton")->isEnabled());
        EXPECT_TRUE(seen(onPage(change, "activityIndicator")));
        focusWindow();
        onPage(change, "confirmPasswordInput")->forceActiveFocus();
        key(Qt::Key_Return);
        EXPECT_FALSE(change->isFinished());
        idle();
    }
    {
        SCOPED_TRACE("desktops");
        VmListInteraction* list = presession.get_vm_list_interaction();
        list->set_desktop_list(desktops({{"One", true}, {"Two", true}}));
        list->setEditing(true);
        presession.show(list);
        settle();
        // One is chosen before the request starts. That would enable the buttons, and it gives the
        // later click on Two a choice it must not change.
        click(onPage(list, "cell_One"));
        busy();
        for (const char* control : {"connectButton", "saveButton", "backButton"})
            EXPECT_FALSE(onPage(list, control)->isEnabled()) << control;
        click(onPage(list, "cell_Two"));
        EXPECT_EQ(list->getSelectedCell(), "One");
        click(onPage(list, "settings_Two"));
        EXPECT_FALSE(seen(onPage(list, "settingsMenu")));
        focusWindow();
        onPage(list, "grid")->forceActiveFocus();
        key(Qt::Key_Return);
        EXPECT_FALSE(list->isFinished());
        idle();
    }
}

// The wait for a check of an address ends when the user stops it: the STOP
// button or Escape on the page that started it, or on the launch page.
TEST_F(QmlObjectsTest, StopAndEscapeEndTheWaitOfACheck)
{
    // The page comes from a function that is called in the loop, so each row gets its page shown
    // just before the wait begins on it.
    struct Row
    {
        const char* name;
        std::function<Interaction*(QmlObjectsTest&)> page;
        bool escape;
    };
    static std::vector<SavedConnectionInfo> saved = {{"Work", "work.example.com", "", "", "", 2}};
    const auto address = [](QmlObjectsTest& t) -> Interaction* {
        BrokerUrlInteraction* page = t.presession.get_broker_url_interaction(nullptr);
        page->setBrokerUrl("silent.example.com");
        t.presession.show(page);
        return page;
    };
    const auto manager = [](QmlObjectsTest& t) -> Interaction* {
        auto* page = t.presession.get_connection_manager_interaction({});
        page->setSavedConnections(&saved);
        return page;
    };
    const auto launch = [](QmlObjectsTest& t) -> Interaction* { return t.presession.get_launchInteraction(); };
    const Row rows[] = {{"address, STOP", address, false},   {"address, Escape", address, true},
                        {"saved, STOP", manager, false},     {"saved, Escape", manager, true},
                        {"launch, STOP", launch, false},     {"launch, Escape", launch, true}};
    StatusInteraction* status = view->get_status_interaction();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Interaction* page = row.page(*this);
        status->set_status_text("Determining endpoint type", "test");
        presession.show(status);
        // The status object is shared by the rows, and the row before left it finished. Cleared
        // here, a finished state further down can only come from this row's click or key.
        status->setFinished(false);
        settle();
        EXPECT_EQ(textOf(onPage(page, "statusText")), "Determining endpoint type");
        if (row.escape)
            key(Qt::Key_Escape);
        else
            click(onPage(page, "stopButton"));
        // The stop is the answer of the status, not of the page: the status finishes with
        // RESULT_CANCEL while the page stays unfinished and can be used again.
        EXPECT_TRUE(status->isFinished());
        EXPECT_EQ(status->result_interaction(), Interaction::RESULT_CANCEL);
        EXPECT_FALSE(page->isFinished());
        presession.dismiss(status);
    }
}

// A popup over a page keeps the keyboard: Tab goes round its own buttons,
// Return answers with its default button, Escape with its cancel.
TEST_F(QmlObjectsTest, PopupsKeepTheKeyboardWhileShown)
{
    // The page beneath has a drop-down with two domains, so a key that slipped past the popup
    // could change something that can be checked.
    DomainLoginInteraction* login = presession.get_domain_login_interaction({});
    login->set_domains({"CORP", "LAB"}, 0);
    presession.show(login);
    settle();
    QQuickItem* popup = onShell("disclaimerPopup");

    DisclaimerInteraction* disclaimer = presession.get_disclaimer_interaction("Use it well.");
    presession.show(disclaimer);
    disclaimer->setFinished(false);
    settle();
    // Looks at the focus after every press and not just at the end, because Tab could leave the
    // popup and come back within the five.
    for (int i = 0; i < 5; ++i)
    {
        key(Qt::Key_Tab);
        QQuickItem* focused = host()->quickWindow()->activeFocusItem();
        EXPECT_TRUE(holdsTheKeys(popup, focused))
            << "Tab " << i + 1 << " went to " << (focused ? focused->objectName().toStdString() : "nothing");
    }
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(holdsTheKeys(popup, host()->quickWindow()->activeFocusItem()));
    // Space presses the popup's focused button, which answers the disclaimer. The domain index
    // still being 0 shows that the key did not reach the drop-down under it.
    key(Qt::Key_Space);
    EXPECT_EQ(onPage(login, "domain_combo_box")->property("currentIndex").toInt(), 0);
    EXPECT_TRUE(disclaimer->isFinished());
    // Takes the answer back before the popup is dismissed, so the runs below start without it.
    disclaimer->setFinished(false);
    presession.dismiss(disclaimer);

    struct KeyRow
    {
        const char* name;
        Qt::Key pressed;
        bool accepted;
    };
    // Both keys finish the disclaimer, so finishing alone does not tell them apart. Only the
    // accepted flag does: true for Return, false for Escape.
    for (const KeyRow& row : {KeyRow{"Return", Qt::Key_Return, true}, KeyRow{"Escape", Qt::Key_Escape, false}})
    {
        SCOPED_TRACE(row.name);
        disclaimer = presession.get_disclaimer_interaction("Use it well.");
        presession.show(disclaimer);
        disclaimer->setFinished(false);
        settle();
        key(row.pressed);
        EXPECT_TRUE(disclaimer->isFinished());
        EXPECT_EQ(disclaimer->get_accepted(), row.accepted);
        presession.dismiss(disclaimer);
    }

    // This severe type comes up as a popup of the shell that holds the keyboard, whereas an
    // ordinary error is shown in a bubble on the page.
    ErrorInteraction* severe =
        presession.get_error_interaction("The broker ended the session.", ErrorInteraction::ERROR_TYPE_CATASTROPHIC);
    presession.show(severe);
    severe->setFinished(false);
    settle();
    key(Qt::Key_Tab);
    EXPECT_TRUE(holdsTheKeys(onShell("modalError"), host()->quickWindow()->activeFocusItem()));
    key(Qt::Key_Return);
    EXPECT_TRUE(severe->isFinished());
    EXPECT_EQ(severe->result_interaction(), Interaction::RESULT_NEXT);
}

// A long list: the page shows the desktops of the grid page in view, by
// their names, and whatever the user reaches by keys, pager or mouse is the
// desktop handed over, with the reset its own permission allows.
TEST_F(QmlObjectsTest, ALongDesktopListShowsThePageInViewAndHandsOverTheDesktopReached)
{
    // With four cells to a grid page, 1001 desktops make 250 full pages and one more with Desktop
    // 1000 alone on it, which is the awkward case for moving by rows.
    const int count = 1001;
    std::vector<std::pair<std::string, bool>> rows;
    // Every third desktop may be reset. Of the two tried later, 12 is divisible by three and
    // allowed, 13 is not.
    for (int i = 0; i < count; ++i)
        rows.emplace_back("Desktop " + std::to_string(i), i % 3 == 0);
    const std::vector<ConnectionBrokerClient::DesktopInfo> list_of = desktops(rows);
    VmListInteraction* list = presession.get_vm_list_interaction();
    list->set_desktop_list(list_of);
    presession.show(list);
    settle();
    QQuickItem* pages = onPage(list, "cellPages");
    ASSERT_NE(pages, nullptr);
    // Gives null while the page has made no cell for that desktop, so the callers below test the
    // cell first or leave it to seen.
    const auto cell = [&](int i) { return find(pages, QString("cell_Desktop %1").arg(i)); };
    // In view: inside the grid's clip, not merely made.
    const auto inView = [&](QQuickItem* item) {
        // The cell must lie wholly inside the grid's rectangle. One that is half way through a
        // page turn, or made for a neighbouring page, is not in view.
        const QRectF grid = pages->mapRectToScene(QRectF(0, 0, pages->width(), pages->height()));
        return seen(item) && grid.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    };
    // Page turns slide: the wait is for the cell to stand in the grid.
    const auto waitInView = [&](int i) {
        // The position is checked again after the wait and the settling, so a cell that was merely
        // passing through, or one that never came, gives false and the caller can say what it
        // waited for.
        halv_test::qt_wait_patiently([&] { return cell(i) && inView(cell(i)); },
                                     "Desktop " + std::to_string(i) + " to stand in the grid");
        settle();
        return cell(i) && inView(cell(i));
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(cell(i) && inView(cell(i))) << "Desktop " << i << " on the first page";
    EXPECT_FALSE(cell(4) && inView(cell(4)));
    EXPECT_EQ(textOf(find(cell(3), "cellText")), "Desktop 3");

    // Keys: Down twice from the first desktop reaches the second page's first
    // row, and Right goes on from there.
    click(cell(0));
    // Down moves by two in list order: 0, 2, 4. The second press crosses to the next page, which
    // then shows 4 to 7.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(list->getSelectedCell(), "Desktop 4");
    ASSERT_TRUE(waitInView(5)) << "waited for Desktop 5 to be shown";
    EXPECT_TRUE(inView(cell(4)));
    EXPECT_FALSE(inView(cell(0)));
    key(Qt::Key_Right);
    EXPECT_EQ(list->getSelectedCell(), "Desktop 5");

    // The pager shows a bounded row of dots and turns the pages.
    QQuickItem* dots = onPage(list, "pagerDots");
    ASSERT_NE(dots, nullptr);
    EXPECT_TRUE(seen(dots));
    // One dot for each of the 251 pages would need far more room than the grid has, so the row's
    // width is checked against it.
    EXPECT_LE(dots->width(), onPage(list, "grid")->width());
    // Two turns lead from the page with 4 to 7 to the one with 12 to 15. Seeing 15 and 12, its
    // last and first cell, proves that the whole page stands in the grid.
    for (int turn = 0; turn < 2; ++turn)
        click(onPage(list, "pagerRight"));
    ASSERT_TRUE(waitInView(15)) << "waited for the pager to show Desktop 15";
    EXPECT_TRUE(inView(cell(12)));

    // The gear menu of a cell on that page resets that desktop, as its own
    // permission allows.
    click(onPage(list, "settings_Desktop 13"));
    // 13 comes first because its click must do nothing. Had it reset something, the page would be
    // finished before 12 is tried.
    click(find(onPage(list, "settingsMenu"), "menuEntry_Reset"));
    EXPECT_FALSE(list->isFinished()) << "Desktop 13 may not be reset";
    click(onPage(list, "settings_Desktop 12"));
    click(find(onPage(list, "settingsMenu"), "menuEntry_Reset"));
    ASSERT_TRUE(list->isFinished());
    EXPECT_EQ(list->result_interaction(), Interaction::RESULT_NEW_CONNECTION);
    EXPECT_EQ(list->desktop_id(), "cn=desk12,ou=pools");
    // Clears the answer of the reset, so that the connect below has to finish the page by itself.
    list->setFinished(false);

    // A click picks the cell, CONNECT hands it over.
    click(cell(14));
    EXPECT_EQ(list->getSelectedCell(), "Desktop 14");
    click(onPage(list, "connectButton"));
    ASSERT_TRUE(list->isFinished());
    EXPECT_EQ(list->result_interaction(), Interaction::RESULT_NEXT);
    // Four cells into the fourth page, the click still hands over desktop 14 by its place in the
    // whole list, not by its place on the page.
    EXPECT_EQ(list->desktop_id(), "cn=desk14,ou=pools");

    // The last desktop, alone on the last page, is reached by keys too.
    list = presession.get_vm_list_interaction();
    list->set_desktop_list(list_of);
    presession.show(list);
    settle();
    // The helpers refer to this variable, so assigning it makes cell, inView and waitInView search
    // the newly shown page instead of the earlier one.
    pages = onPage(list, "cellPages");
    click(cell(1));
    // 501 presses of Down, starting at 1. After 499 the selection is at 1 + 2 * 499 = 999, and
    // there is no desktop 1001 below it. The last two presses must bring it to 1000 and keep it
    // there.
    for (int step = 0; step < count / 2 + 1; ++step)
        QTest::keyClick(host(), Qt::Key_Down);
    settle();
    EXPECT_EQ(list->getSelectedCell(), "Desktop 1000");
    ASSERT_TRUE(waitInView(1000)) << "waited for the last desktop to be shown";
    key(Qt::Key_Return);
    ASSERT_TRUE(list->isFinished());
    EXPECT_EQ(list->desktop_id(), "cn=desk1000,ou=pools");
}

// An error about a desktop on a later grid page points at that desktop's
// cell once the user turns to its page.
TEST_F(QmlObjectsTest, AnErrorPointsAtItsDesktopOnALaterGridPage)
{
    std::vector<std::pair<std::string, bool>> rows;
    for (int i = 0; i < 40; ++i)
        rows.emplace_back("Desktop " + std::to_string(i), false);
    // The error is shown before the desktop page exists, so the page has to pick it up when it
    // opens.
    presession.show(presession.get_error_interaction("Could not connect", ErrorInteraction::ERROR_TYPE_ERROR));
    VmListInteraction* list = presession.get_vm_list_interaction();
    list->set_desktop_list(desktops(rows));
    // Tells the page which desktop the error is about. It has index 13 and so stands on the fourth
    // grid page, which is not the one shown first.
    list->set_desktop_id("cn=desk13,ou=pools");
    presession.show(list);
    settle();
    // Three turns lead from the page with 0 to 3 to the one with 12 to 15.
    for (int turn = 0; turn < 3; ++turn)
        click(onPage(list, "pagerRight"));
    QQuickItem* pages = onPage(list, "cellPages");
    ASSERT_NE(pages, nullptr);
    QQuickItem* bubble = onPage(list, "errorBubble");
    // Waits for cell and bubble together, since the bubble can only point at a cell that has been
    // made. The checks after it report which of the two was missing if the wait ran out.
    halv_test::qt_wait_patiently([&] { return find(pages, "cell_Desktop 13") && seen(bubble); },
                                 "the page of Desktop 13 with its error");
    settle();
    ASSERT_NE(find(pages, "cell_Desktop 13"), nullptr) << "waited for the page of Desktop 13";
    EXPECT_TRUE(seen(bubble)) << "waited for the error to show at Desktop 13";
    EXPECT_EQ(textOf(find(bubble, "bubbleText")), "Could not connect");
}

// As the widget list does, the desktop grid connects on Return and on a
// double click.
TEST_F(QmlObjectsTest, TheDesktopGridConnectsOnReturnAndDoubleClick)
{
    VmListInteraction* list = presession.get_vm_list_interaction();
    list->set_desktop_list(desktops({{"One", false}, {"Two", false}, {"Three", false}}));
    presession.show(list);
    settle();
    // The click only chooses Two. Return then connects to it, with desk1 as the identifier of the
    // second row.
    click(onPage(list, "cell_Two"));
    key(Qt::Key_Return);
    EXPECT_TRUE(list->isFinished());
    EXPECT_EQ(list->result_interaction(), Interaction::RESULT_NEXT);
    EXPECT_EQ(list->desktop_id(), "cn=desk1,ou=pools");

    // Starts again from an unanswered list, so the finished state of the Return part can't be
    // taken for an answer to the double click.
    list = presession.get_vm_list_interaction();
    list->set_desktop_list(desktops({{"One", false}, {"Two", false}, {"Three", false}}));
    presession.show(list);
    settle();
    QQuickItem* third = onPage(list, "cell_Three");
    // The point lies at a quarter of the width and half the height, well inside the cell. No cell
    // is chosen beforehand, so the double click has to choose Three and connect to it in one go.
    const QPoint centre = third->mapToScene(QPointF(third->width() / 4, third->height() / 2)).toPoint();
    QTest::mouseDClick(host(), Qt::LeftButton, Qt::NoModifier, centre);
    settle();
    EXPECT_TRUE(list->isFinished());
    EXPECT_EQ(list->result_interaction(), Interaction::RESULT_NEXT);
    EXPECT_EQ(list->desktop_id(), "cn=desk2,ou=pools");
}
}  // namespace
