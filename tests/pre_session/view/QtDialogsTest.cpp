// The widget sign-in dialogs as the user meets them: typing, focus, buttons,
// results, and what they store.
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>

#include <functional>

#include <openssl/x509.h>

#include "QtViewTestSupport.h"
#include "SignInShots.h"
#include "tests/session_base/view/PeerResources.h"
#include "pre_session/view/qt/DisclaimerInteraction_Qt.h"
#include "broker_client_utils/X509CertInfo.h"
#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/EnterPinInteraction.h"
#include "pre_session/view/EnterTokenInteraction.h"
#include "pre_session/view/PasswordChangeInteraction.h"
#include "pre_session/view/RsaPasscodeInteraction.h"
#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/WaitForNextTokenInteraction.h"
#include "pre_session/view/qt/CertFailInteraction_Qt.h"
#include "pre_session/view/qt/CertViewInteraction_Qt.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/StatusInteraction.h"
#include "tests/fixtures/tls/test_certs.h"
#include "vorix_client_test_control.h"

namespace
{
using namespace qt_sign_in_test;

// ------------------------------------------------------------------ matching entries

// How the two entries reach the dialog: typed by the user or set by code.
struct MatchRow
{
    // Ends up as the last part of the test name, so each name has to be unique and made of
    // letters, digits and underscores. The PIN test also compares it with "no_old_password", so
    // renaming that row breaks its skip.
    const char* name;
    const char* old_password;  // password change only
    const char* first;
    const char* second;
    // True sends key clicks, which make QLineEdit emit textEdited; false uses setText, which emits
    // only textChanged. The two ways can therefore leave OK in different states for the same
    // texts.
    bool typed;
    bool ok_enabled;
    // Not simply the opposite of ok_enabled: with both entries empty, or the second still empty,
    // OK is disabled and yet no mismatch is shown.
    bool mismatch_shown;
};

// Test names and failure messages name the row, not its bytes.
void PrintTo(const MatchRow& row, std::ostream* out)
{
    *out << row.name;
}

// Both dialogs run through the same rows. "no_old_password" has the same pair of new entries as
// "equal_typed", so its disabled OK comes from the missing old password alone. "set_by_code" also
// has that equal pair, but expects OK disabled because no key was pressed.
const MatchRow kMatchRows[] = {
    {"equal_typed", "Old-1", "Same-2", "Same-2", true, true, false},
    {"one_char_differs", "Old-1", "Same-2", "Same-3", true, false, true},
    {"case_differs", "Old-1", "same", "Same", true, false, true},
    {"trailing_blank_counts", "Old-1", "Same", "Same ", true, false, true},
    {"both_empty", "Old-1", "", "", true, false, false},
    // While only the first entry is typed there is nothing to compare yet.
    {"second_not_typed_yet", "Old-1", "Same-2", "", true, false, false},
    {"no_old_password", "", "Same-2", "Same-2", true, false, false},
    // Texts set by code leave OK as it was until the user edits a field.
    {"set_by_code", "Old-1", "Same-2", "Same-2", false, false, false},
};

// Each TEST_P below runs once per row of kMatchRows. The static helpers work on a bare QLineEdit,
// so the PIN and password tests can share them although their dialogs name the fields differently.
class MatchTest : public QtSignInTest, public ::testing::WithParamInterface<MatchRow>
{
protected:
    // An empty text with typed set sends no key at all, so the field stays untouched; touch() then
    // acts as the user's edit for such rows.
    static void enter(QLineEdit* field, const char* text, bool typed)
    {
        if (typed)
            QTest::keyClicks(field, text);
        else
            field->setText(text);
    }
    // The user's last edit: select all and type it again so textEdited fires
    // even for an empty text.
    static void touch(QLineEdit* field)
    {
        // The text is copied first because the Backspace on the selection deletes it from the
        // field; the copy is what gets typed back, so the field ends with the text it had.
        const QString text = field->text();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
};

TEST_P(MatchTest, NewPinOkFollowsTheTypedEntries)
{
    // The row expects a disabled OK because the old password is missing. The PIN dialog would see
    // only two equal entries, as in "equal_typed", where OK is expected to be enabled.
    const MatchRow& row = GetParam();
    if (std::string(row.name) == "no_old_password")
        GTEST_SKIP() << "the PIN dialog has no old entry";
    Phase phase(*view);
    QWidget* dialog = widget_of(presession.get_enter_pin_interaction(phase.controller->settingsManager()));
    // The dialog has to be on screen before the checks: isVisible() on a child widget is false
    // while its window is hidden, so a shown mismatch label would otherwise read as not shown.
    dialog->show();
    auto* first = child<QLineEdit>(dialog, "pin_lineEdit");
    auto* second = child<QLineEdit>(dialog, "pin_lineEdit_2");
    enter(first, row.first, row.typed);
    enter(second, row.second, row.typed);
    // Only typed rows get a final edit. Touching the field in "set_by_code" would count as a user
    // edit and undo the condition that row is about.
    if (row.typed)
        touch(second);
    EXPECT_EQ(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled(), row.ok_enabled);
    EXPECT_EQ(child<QLabel>(dialog, "mismatch_message_label")->isVisible(), row.mismatch_shown);
}

TEST_P(MatchTest, PasswordChangeOkFollowsTheTypedEntries)
{
    const MatchRow& row = GetParam();
    QWidget* dialog = widget_of(presession.get_password_change_interaction());
    dialog->show();
    // The old password goes in first and the confirmation last, so the last edit falls on the
    // field whose change completes the comparison. The expected state is read after all three
    // entries are in place.
    enter(child<QLineEdit>(dialog, "old_pwd_lineEdit"), row.old_password, row.typed);
    enter(child<QLineEdit>(dialog, "new_pwd_lineEdit_1"), row.first, row.typed);
    auto* confirm = child<QLineEdit>(dialog, "new_pwd_lineEdit_2");
    enter(confirm, row.second, row.typed);
    if (row.typed)
        touch(confirm);
    EXPECT_EQ(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled(), row.ok_enabled);
    EXPECT_EQ(child<QLabel>(dialog, "mismatch_message_label")->isVisible(), row.mismatch_shown);
}

// The lambda turns the row name into the test's suffix, giving for example
// Entries/MatchTest.NewPinOkFollowsTheTypedEntries/equal_typed. Without it the cases would be
// numbered, and adding a row in the middle would shift the numbers.
INSTANTIATE_TEST_SUITE_P(Entries, MatchTest, ::testing::ValuesIn(kMatchRows),
                         [](const ::testing::TestParamInfo<MatchRow>& info) { return std::string(info.param.name); });

using ReshowTest = QtSignInTest;

// Takes the password dialog and then the PIN dialog through show, typing, dismiss, emptying by
// code and a second show. The button found before the dismissal is checked again afterwards, so
// the test relies on the dialog and its widgets outliving the dismissal.
TEST_F(ReshowTest, OkFollowsFieldsEmptiedBetweenShowings)
{
    Phase phase(*view);
    PasswordChangeInteraction* change = presession.get_password_change_interaction();
    QWidget* dialog = widget_of(change);
    presession.show(change);
    QTest::keyClicks(child<QLineEdit>(dialog, "old_pwd_lineEdit"), "Old-1");
    QTest::keyClicks(child<QLineEdit>(dialog, "new_pwd_lineEdit_1"), "New-2");
    QTest::keyClicks(child<QLineEdit>(dialog, "new_pwd_lineEdit_2"), "New-2");
    QPushButton* ok = child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
    // A precondition rather than the point of the test: if OK had never been enabled, finding it
    // disabled after the second showing would prove nothing.
    ASSERT_TRUE(ok->isEnabled());
    presession.dismiss(change);
    // The controller empties the new entries before it asks again.
    change->set_new_pwd1("");
    // Texts set by code leave OK as it was, so the button is only checked after the next show,
    // which has to bring it in line with the emptied fields.
    change->set_new_pwd2("");
    presession.show(change);
    EXPECT_FALSE(ok->isEnabled());

    EnterPinInteraction* pin = presession.get_enter_pin_interaction(phase.controller->settingsManager());
    QWidget* pin_dialog = widget_of(pin);
    presession.show(pin);
    QTest::keyClicks(child<QLineEdit>(pin_dialog, "pin_lineEdit"), "4321");
    QTest::keyClicks(child<QLineEdit>(pin_dialog, "pin_lineEdit_2"), "4321");
    QPushButton* pin_ok = child<QDialogButtonBox>(pin_dialog, "buttonBox")->button(QDialogButtonBox::Ok);
    ASSERT_TRUE(pin_ok->isEnabled());
    presession.dismiss(pin);
    // Only the second entry is emptied; the first keeps "4321". That gives the half-filled state
    // in which OK must be off although there is nothing to complain about yet.
    pin->set_pin2("");
    presession.show(pin);
    EXPECT_FALSE(pin_ok->isEnabled());
    // The emptied second field is not typed yet: no mismatch to tell.
    EXPECT_FALSE(child<QLabel>(pin_dialog, "mismatch_message_label")->isVisible());
    // One typed character is enough to compare: "4" against the "4321" still in the first field
    // differs, so the mismatch message has to appear. This also shows that the label still follows
    // typing after the second showing.
    QTest::keyClicks(child<QLineEdit>(pin_dialog, "pin_lineEdit_2"), "4");
    EXPECT_TRUE(child<QLabel>(pin_dialog, "mismatch_message_label")->isVisible());
}

// ------------------------------------------------------------------ recent servers

struct RecentRow
{
    const char* name;
    // Server list put into the settings before the dialog is fetched, most recent first. The index
    // in pick counts from 0 in this order.
    std::vector<std::string> stored;
    int pick;            // item to select, -1 none
    const char* typed;   // text typed into the box afterwards ("" none)
    // Has an effect only when typed is not empty, since the Return is sent inside the typing
    // branch.
    bool press_return;   // confirm the typed text with Return
    const char* url;
    // The complete list expected in the settings afterwards, compared with its order and its
    // duplicates.
    std::vector<std::string> saved;
};

// Test names and failure messages name the row, not its bytes.
void PrintTo(const RecentRow& row, std::ostream* out)
{
    *out << row.name;
}

const RecentRow kRecentRows[] = {
    {"empty_list_typed_without_return", {}, -1, "https://a.example", false, "https://a.example", {}},
    {"empty_list_typed_with_return", {}, -1, "https://a.example", true, "https://a.example", {"https://a.example"}},
    {"selected_entry_goes_first", {"https://a", "https://b", "https://c"}, 2, "", false, "https://c",
     {"https://c", "https://a", "https://b"}},
    {"typed_duplicate_is_added_again", {"https://a", "https://b"}, 0, "https://b", false, "https://b",
     {"https://b", "https://a", "https://b"}},
    {"more_than_five_are_cut", {"https://1", "https://2", "https://3", "https://4", "https://5"}, 0, "https://6",
     false, "https://6", {"https://6", "https://1", "https://2", "https://3", "https://4"}},
};

class RecentServersTest : public QtSignInTest, public ::testing::WithParamInterface<RecentRow>
{
};

TEST_P(RecentServersTest, AcceptedAddressIsStoredFirst)
{
    const RecentRow& row = GetParam();
    Phase phase(*view);
    // The list is stored before the page is fetched and shown, so the combo box has its entries by
    // the time the row's pick selects one by index.
    phase.settings()->set_mru_server_list(row.stored);
    BrokerUrlInteraction* page = presession.get_broker_url_interaction(phase.controller.get());
    QWidget* dialog = widget_of(page);
    presession.show(page);
    auto* box = child<QComboBox>(dialog, "broker_comboBox");
    // The row's -1 must not reach the box: QComboBox takes setCurrentIndex(-1) as a request for no
    // current item and would clear the choice the dialog made itself.
    if (row.pick >= 0)
        box->setCurrentIndex(row.pick);
    // Looks at the first character, so "" skips the typing; the pointer itself must not be null.
    if (*row.typed)
    {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), row.typed);
        if (row.press_return)
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }
    // Return may already have accepted and closed the dialog. OK is clicked only while the dialog
    // is still open, so each row accepts it once and the list is not stored a second time.
    if (dialog->isVisible())
        QTest::mouseClick(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(page->isFinished());
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_NEXT);
    EXPECT_EQ(page->getBrokerUrl(), row.url);
    EXPECT_EQ(phase.settings()->mru_server_list(), row.saved);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecentServersTest, ::testing::ValuesIn(kRecentRows),
                         [](const ::testing::TestParamInfo<RecentRow>& info) { return std::string(info.param.name); });

// The address is selected whenever the dialog comes back (after an error, a
// stopped check) or the user selects it: one Return must still connect, even
// where the box's inline completion has a match for the selected text.
struct SelectedAddressRow
{
    const char* name;
    std::vector<std::string> stored;
    // Brings the dialog into the state to test. It must leave the page unfinished and the address
    // box with selected text, because the test asserts both before it sends Return.
    std::function<void(PreSessionView_Qt&, BrokerUrlInteraction&, QComboBox&)> before_return;
    // Expected both as the page's answer and as the first entry of the stored list.
    const char* url;
};

// GoogleTest finds this overload through the row's namespace, so it has to stay next to the type.
// It keeps a failure message to the row's name in place of a dump of the object's bytes.
void PrintTo(const SelectedAddressRow& row, std::ostream* out)
{
    *out << row.name;
}

// The first request of the dialog, answered with a typed address and Return,
// then the dialog asked for again as the controller does.
void answer_then_show_again(PreSessionView_Qt& view, BrokerUrlInteraction& page, QComboBox& box)
{
    // The helper returns void because ASSERT_TRUE needs that. A failure there leaves only this
    // helper, and the calling test then goes on to its own checks.
    QTest::keyClicks(box.lineEdit(), "https://b.example");
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(page.isFinished()) << "the first answer";
    view.dismiss(&page);
    // The first Return left the page finished. Clearing the flag lets the test tell the second
    // Return's effect from the first one's, and its check for an unfinished page depends on it.
    page.setFinished(false);
    view.show(&page);
    // The cast to a reference throws if the page is not a widget, so a wrong page type stops the
    // test here instead of passing on a null pointer.
    QApplication::setActiveWindow(&dynamic_cast<QWidget&>(page));
}

// The first row starts with an empty list and gets its address from the helper's typing; the other
// two need a stored address, one to select and one to complete from.
const SelectedAddressRow kSelectedAddressRows[] = {
    {"shown_again_after_an_answer", {}, answer_then_show_again, "https://b.example"},
    {"select_all_typed",
     {"https://a.example"},
     [](PreSessionView_Qt&, BrokerUrlInteraction&, QComboBox& box) {
         // Any selection the dialog made on showing is dropped first, so the selected text the
         // test asserts can only come from Ctrl+A.
         box.lineEdit()->deselect();
         QTest::keyClick(box.lineEdit(), Qt::Key_A, Qt::ControlModifier);
     },
     "https://a.example"},
    // The completed rest of a recent address is selected after the typed
    // start: Return takes the whole address shown.
    {"inline_completion_of_a_typed_start",
     {"https://a.example"},
     [](PreSessionView_Qt&, BrokerUrlInteraction&, QComboBox& box) {
         box.clearEditText();
         QTest::keyClicks(box.lineEdit(), "https://a.ex");
     },
     "https://a.example"},
};

class SelectedAddressTest : public QtSignInTest, public ::testing::WithParamInterface<SelectedAddressRow>
{
};

TEST_P(SelectedAddressTest, OneReturnConnects)
{
    const SelectedAddressRow& row = GetParam();
    Phase phase(*view);
    phase.settings()->set_mru_server_list(row.stored);
    BrokerUrlInteraction* page = presession.get_broker_url_interaction(phase.controller.get());
    QWidget* dialog = widget_of(page);
    presession.show(page);
    // Makes the dialog the active window so that focus and the line edit's key handling behave as
    // they do for a user working in it.
    QApplication::setActiveWindow(dialog);
    auto* box = child<QComboBox>(dialog, "broker_comboBox");
    row.before_return(presession, *page, *box);
    ASSERT_FALSE(page->isFinished());
    // Guards the purpose of the case: without a selection, Return would go the ordinary way and
    // the test would pass without covering what it is for.
    ASSERT_TRUE(box->lineEdit()->hasSelectedText()) << "the case needs a selection";
    // The key goes to whichever widget holds the dialog's focus, not straight to the address box,
    // so a dialog that comes back with the focus elsewhere is tested as it is. It is sent exactly
    // once.
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(page->isFinished()) << "one Return";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_NEXT);
    EXPECT_EQ(page->getBrokerUrl(), row.url);
    // Stops the test before front(), which is undefined on an empty list.
    ASSERT_FALSE(phase.settings()->mru_server_list().empty());
    EXPECT_EQ(phase.settings()->mru_server_list().front(), row.url);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectedAddressTest, ::testing::ValuesIn(kSelectedAddressRows),
                         [](const ::testing::TestParamInfo<SelectedAddressRow>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------------------ domains and remembered login

struct DomainRow
{
    const char* name;
    std::vector<std::string> domains;
    const char* typed_user;          // already in the user-name field
    // User name and domain as an earlier login would have left them in the settings; two empty
    // strings stand for nothing remembered.
    domain_login_details remembered;
    // select_domain is called for each row, also with "", which must leave the selection alone.
    const char* selected;            // passed to select_domain afterwards ("" none)
    const char* user;
    const char* domain;
};

// Test names and failure messages name the row, not its bytes.
void PrintTo(const DomainRow& row, std::ostream* out)
{
    *out << row.name;
}

// A remembered "LAB" picks the listed "lab", and the listed spelling is what comes back. A typed
// "dave" keeps out both the remembered name and its domain, so the first domain "corp" stays. With
// "HOME" not in the list, the name "carol" is still taken while the domain stays "corp". "LABX"
// must not match "LAB" by its beginning.
const DomainRow kDomainRows[] = {
    {"remembered_user_and_domain_in_capitals", {"corp", "lab"}, "", {"carol", "LAB"}, "", "carol", "lab"},
    {"typed_user_keeps_the_remembered_away", {"corp", "lab"}, "dave", {"carol", "LAB"}, "", "dave", "corp"},
    {"nothing_remembered", {"corp", "lab"}, "", {"", ""}, "", "", "corp"},
    {"remembered_domain_not_listed", {"corp", "lab"}, "", {"carol", "HOME"}, "", "carol", "corp"},
    {"select_ignores_case", {"CORP", "LAB"}, "", {"", ""}, "lab", "", "LAB"},
    {"select_unknown_keeps_selection", {"CORP", "LAB"}, "", {"", ""}, "LABX", "", "CORP"},
    {"select_empty_keeps_selection", {"CORP", "LAB"}, "", {"", ""}, "", "", "CORP"},
};

class DomainTest : public QtSignInTest, public ::testing::WithParamInterface<DomainRow>
{
};

TEST_P(DomainTest, RememberedLoginAndDomainChoice)
{
    const DomainRow& row = GetParam();
    Phase phase(*view);
    phase.settings()->set_mru_domain_login_details(row.remembered);
    DomainLoginInteraction* login = presession.get_domain_login_interaction(phase.controller->settingsManager());
    // The order matters: the typed name decides whether the remembered login may be loaded, and
    // the remembered domain can only be matched against a list that is already there. The explicit
    // choice comes last, so it acts on the result of the other steps.
    login->set_username(row.typed_user);
    login->set_domains(row.domains, 0);
    login->load_recent_login_details();
    login->select_domain(row.selected);
    EXPECT_EQ(login->username(), row.user);
    EXPECT_EQ(login->domain(), row.domain);
}

INSTANTIATE_TEST_SUITE_P(Cases, DomainTest, ::testing::ValuesIn(kDomainRows),
                         [](const ::testing::TestParamInfo<DomainRow>& info) { return std::string(info.param.name); });

TEST_F(ReshowTest, SameDomainListTwiceListsEachDomainOnceAndAcceptingRemembersTheLogin)
{
    Phase phase(*view);
    DomainLoginInteraction* login = presession.get_domain_login_interaction(phase.controller->settingsManager());
    login->set_domains({"CORP", "LAB"}, 0);
    // The second call brings the same two domains with index 1. The list must be replaced, not
    // extended, so the count stays 2 rather than 4, and the selection moves to "LAB", the domain
    // expected in the settings below.
    login->set_domains({"CORP", "LAB"}, 1);
    QWidget* dialog = widget_of(login);
    EXPECT_EQ(child<QComboBox>(dialog, "domain_comboBox")->count(), 2);
    login->set_username("alice");
    // Accepts the dialog directly, without a button or a key, so storing the login has to hang on
    // the acceptance itself. The settings are read only afterwards.
    dynamic_cast<QDialog*>(dialog)->accept();
    const domain_login_details remembered = phase.settings()->mru_domain_login_details();
    EXPECT_EQ(remembered.username, "alice");
    EXPECT_EQ(remembered.domain, "LAB");
}

// ------------------------------------------------------------------ focus

struct FocusRow
{
    const char* name;
    // Takes the phase as well because some pages are made with its controller's settings manager.
    // The test does not delete the page it gets back.
    std::function<Interaction*(PreSessionView_Qt&, Phase&)> prepare;  // fills the fields, returns the page
    // For the buttons this is the name of the button box, although the focus itself sits on a
    // button inside it.
    const char* focused;  // object name of the widget that must hold the focus
};

// Test names and failure messages name the row, not its bytes.
void PrintTo(const FocusRow& row, std::ostream* out)
{
    *out << row.name;
}

// Fills the login page for the focus rows. An empty domain list is allowed and leaves the combo
// box without a choice, which is the state "login_no_domains" needs.
DomainLoginInteraction* login_with(PreSessionView_Qt& v, Phase& p, const char* user, const char* password,
                                   std::vector<std::string> domains)
{
    DomainLoginInteraction* login = v.get_domain_login_interaction(p.controller->settingsManager());
    login->set_username(user);
    login->set_password(password);
    login->set_domains(domains, 0);
    return login;
}

// Within each dialog the rows fill one field more at a time, so the expected focus moves on: user
// name, password, domain, then the buttons for the login page.
const FocusRow kFocusRows[] = {
    {"login_user_empty", [](PreSessionView_Qt& v, Phase& p) { return login_with(v, p, "", "", {"D"}); },
     "username_lineEdit"},
    {"login_password_empty", [](PreSessionView_Qt& v, Phase& p) { return login_with(v, p, "u", "", {"D"}); },
     "password_lineEdit"},
    {"login_no_domains", [](PreSessionView_Qt& v, Phase& p) { return login_with(v, p, "u", "p", {}); },
     "domain_comboBox"},
    {"login_complete", [](PreSessionView_Qt& v, Phase& p) { return login_with(v, p, "u", "p", {"D"}); },
     "buttonBox"},
    {"passcode_user_empty",
     [](PreSessionView_Qt& v, Phase&) {
         // Only the passcode is filled here, so the focus has to go back to the user name, the
         // earlier field, rather than to a field after the filled one.
         RsaPasscodeInteraction* page = v.get_rsa_passcode_interaction();
         page->set_passcode("1");
         return page;
     },
     "username_lineEdit"},
    {"passcode_code_empty",
     [](PreSessionView_Qt& v, Phase&) {
         RsaPasscodeInteraction* page = v.get_rsa_passcode_interaction();
         page->set_username("u");
         return page;
     },
     "passcode_lineEdit"},
    {"passcode_complete",
     [](PreSessionView_Qt& v, Phase&) {
         RsaPasscodeInteraction* page = v.get_rsa_passcode_interaction();
         page->set_username("u");
         page->set_passcode("1");
         return page;
     },
     "buttonBox"},
    {"pin_empty", [](PreSessionView_Qt& v, Phase& p) { return v.get_enter_pin_interaction(p.controller->settingsManager()); },
     "pin_lineEdit"},
    {"pin_first_filled",
     [](PreSessionView_Qt& v, Phase& p) {
         EnterPinInteraction* page = v.get_enter_pin_interaction(p.controller->settingsManager());
         page->set_pin1("1");
         return page;
     },
     "pin_lineEdit_2"},
    {"pin_both_filled",
     [](PreSessionView_Qt& v, Phase& p) {
         EnterPinInteraction* page = v.get_enter_pin_interaction(p.controller->settingsManager());
         page->set_pin1("1");
         page->set_pin2("1");
         return page;
     },
     "buttonBox"},
    {"token_empty", [](PreSessionView_Qt& v, Phase&) { return v.get_enter_token_interaction(); }, "token_lineEdit"},
    {"wait", [](PreSessionView_Qt& v, Phase& p) { return v.get_wait_for_next_token_interaction(p.controller->settingsManager()); },
     "buttonBox"},
    {"password_old_empty", [](PreSessionView_Qt& v, Phase&) { return v.get_password_change_interaction(); },
     "old_pwd_lineEdit"},
    {"password_old_filled",
     [](PreSessionView_Qt& v, Phase&) {
         // Only the old password is filled. The new entries are still empty, and the focus is
         // nevertheless expected on the buttons, unlike in the PIN dialog, where an empty second
         // entry takes it.
         PasswordChangeInteraction* page = v.get_password_change_interaction();
         page->set_old_pwd("o");
         return page;
     },
     "buttonBox"},
};

class FocusTest : public QtSignInTest, public ::testing::WithParamInterface<FocusRow>
{
};

TEST_P(FocusTest, FirstEmptyFieldElseTheButtons)
{
    const FocusRow& row = GetParam();
    Phase phase(*view);
    Interaction* page = row.prepare(presession, phase);
    QWidget* dialog = widget_of(page);
    dialog->show();
    QApplication::setActiveWindow(dialog);
    // set_widget_focus is called through the concrete interaction type, so the page is matched
    // against each of them. A page of a type without a branch here would be checked with whatever
    // focus showing it gave.
    if (auto* pin = dynamic_cast<EnterPinInteraction*>(page))
        pin->set_widget_focus();
    else if (auto* login = dynamic_cast<DomainLoginInteraction*>(page))
        login->set_widget_focus();
    else if (auto* passcode = dynamic_cast<RsaPasscodeInteraction*>(page))
        passcode->set_widget_focus();
    else if (auto* token = dynamic_cast<EnterTokenInteraction*>(page))
        token->set_widget_focus();
    else if (auto* wait = dynamic_cast<WaitForNextTokenInteraction*>(page))
        wait->set_widget_focus();
    else if (auto* change = dynamic_cast<PasswordChangeInteraction*>(page))
        change->set_widget_focus();
    // Asks the dialog for its own focus widget, not the application for the current one, so the
    // answer does not depend on the window system having really activated the window.
    QWidget* focused = dialog->focusWidget();
    ASSERT_NE(focused, nullptr);
    // A button box hands the focus to one of its buttons.
    const QWidget* owner = focused->objectName() == row.focused ? focused : focused->parentWidget();
    // With the focus on a button, its own name is not "buttonBox", so the parent's name is
    // compared. With the focus on the expected field, the field's own name is.
    EXPECT_EQ(owner->objectName().toStdString(), row.focused);
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, FocusTest, ::testing::ValuesIn(kFocusRows),
                         [](const ::testing::TestParamInfo<FocusRow>& info) { return std::string(info.param.name); });

TEST_F(ReshowTest, ReadOnlyUserNameCannotBeEditedButIsStillRead)
{
    // The name is set before the field is locked. The page must then still return "erin", since a
    // locked field is only closed to the user and not left out of the answer.
    RsaPasscodeInteraction* page = presession.get_rsa_passcode_interaction();
    page->set_username("erin");
    page->set_readonly_username(true);
    auto* field = child<QLineEdit>(widget_of(page), "username_lineEdit");
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(page->username(), "erin");
}

// ------------------------------------------------------------------ fingerprints

struct SpacingRow
{
    const char* text;
    // Characters per group; 0 means no grouping, and the text comes back without any added blank.
    int n;
    const char* spaced;
};

// Each group is followed by a blank, the last and possibly shorter one too: "ABCDEF" in fours
// gives "ABCD EF " with a blank at the end. The pairs of the first row lose their blanks and come
// back joined two by two, and an empty text stays empty.
const SpacingRow kSpacingRows[] = {
    {"0A 1B 2C 3D 4E 5F 60 71 82 93 A4 B5 C6 D7 E8 F9 ", 4,
     "0A1B 2C3D 4E5F 6071 8293 A4B5 C6D7 E8F9 "},
    {"", 4, ""},
    {"ABCDEF", 4, "ABCD EF "},
    {" A B ", 1, "A B "},
    {"ABC", 0, "ABC"},
};

TEST(FingerprintSpacingTest, RegroupedAfterEveryBlankIsRemoved)
{
    for (const SpacingRow& row : kSpacingRows)
    {
        QString text = row.text;
        // Grouping counts characters, so the old blanks have to go first; left in, they would be
        // counted as digits and shift every following group.
        QString bare = CertViewInteraction_Qt::remove_all_spaces(text);
        EXPECT_FALSE(bare.contains(' ')) << row.text;
        EXPECT_EQ(CertViewInteraction_Qt::add_spaces(bare, row.n).toStdString(), row.spaced) << row.text;
    }
}

// ------------------------------------------------------------------ certificate details

using CertificateTest = QtSignInTest;

TEST_F(CertificateTest, DetailsOfARealCertificateFillEveryLabel)
{
    halv_test::CertOptions options;
    options.common_name = "broker.test";
    options.organization = "Halvane Test";
    options.organizational_unit = "Sign-in";
    const halv_test::TestPki& pki = halv_test::test_pki();
    // The leaf key is reused, and the intermediate is passed along as the issuer, so the subject
    // and issuer labels have different names to show.
    const halv_test::KeyAndCert cert = halv_test::make_certificate(options, pki.leaf.key, &pki.intermediate);
    Security::X509CertInfo info;
    info.load_from_cert(cert.cert.get());

    CertViewInteraction_Qt dialog(info, "Halvane Vorix Client");
    EXPECT_EQ(dialog.windowTitle(), "Halvane Vorix Client");
    // The first three texts are the values put into the options, so they check the whole way from
    // certificate to label. The other six come from the parsed info and check that each value
    // reaches its own label.
    const struct
    {
        const char* label;
        std::string text;
    } expected[] = {
        {"lblIssuedToCommonName", "broker.test"},
        {"lblIssuedToOrganization", "Halvane Test"},
        {"lblIssuedToOrganisationalUnit", "Sign-in"},
        {"lblIssuedToSerialNumber", info.serial_number},
        {"lblIssuedByCommonName", info.issued_by_common_name},
        {"lblIssuedByOrganization", info.issued_by_organization},
        {"lblIssuedByOrganisationalUnit", info.issued_by_organizational_unit},
        {"lblValidityIssuedOnDate", info.valid_not_before},
        {"lblValidityExpiresOnDate", info.valid_not_after},
    };
    for (const auto& field : expected)
    {
        // Without this, a value that was never read and a label that was never filled would both
        // be empty and count as equal.
        EXPECT_FALSE(field.text.empty()) << field.label;
        EXPECT_EQ(child<QLabel>(&dialog, field.label)->text().toStdString(), field.text) << field.label;
    }
    // Ten groups of four digits for SHA-1, eight for MD5, each followed by a blank.
    const QString sha1 = child<QLabel>(&dialog, "lblFingerprintSHA1")->text();
    // SHA-1 has 40 hex digits: ten groups of four plus ten blanks make 50 characters. MD5 has 32
    // digits, hence the eight groups checked below.
    EXPECT_EQ(sha1.size(), 50);
    EXPECT_EQ(sha1.split(' ', Qt::SkipEmptyParts).size(), 10);
    // Blanks are removed on both sides, so only the digits and their order are compared, whatever
    // grouping the parsed fingerprint came with.
    EXPECT_EQ(QString(sha1).remove(' ').toStdString(), QString::fromStdString(info.sha1_fingerprint).remove(' ').toStdString());
    EXPECT_EQ(child<QLabel>(&dialog, "lblFingerprintMD5")->text().split(' ', Qt::SkipEmptyParts).size(), 8);
}

// ------------------------------------------------------------------ certificate failure

struct CertFailRow
{
    const char* name;
    // Decides between the two forms of the dialog: with true the user may go on or cancel, with
    // false there is only OK to acknowledge the failure.
    bool can_continue;
    const char* reason;
    QStringList buttons;   // in the box's order of roles
    const char* default_button;
    const char* icon;
    // Only the beginning is compared, so the wording after it can change without touching these
    // rows.
    const char* message_start;
    // The reason as the label shows it, with its first letter in upper case: "certificate has
    // expired" becomes "Certificate has expired". An empty reason has no letter to change and
    // stays empty.
    const char* shown_reason;
};

// Test names and failure messages name the row, not its bytes.
void PrintTo(const CertFailRow& row, std::ostream* out)
{
    *out << row.name;
}

// The ampersands and the blanks around the connect text belong to the button texts and must match
// exactly. Where going on is allowed, Cancel is the default, so a plain Return does not choose the
// insecure connection.
const CertFailRow kCertFailRows[] = {
    {"insecure_allowed", true, "the host name on the certificate is invalid or does not match.",
     {"&Cancel", " Co&nnect Insecurely "}, "&Cancel", ":/bitmaps/bitmaps/warning48x48.png",
     "Cannot verify your connection to broker.test:8443.",
     "The host name on the certificate is invalid or does not match."},
    {"refused", false, "certificate has expired", {"OK"}, "OK", ":/bitmaps/bitmaps/error.png",
     "Failed to connect to the Connection Server.", "Certificate has expired"},
    {"empty_reason", false, "", {"OK"}, "OK", ":/bitmaps/bitmaps/error.png",
     "Failed to connect to the Connection Server.", ""},
};

class CertFailTest : public QtSignInTest, public ::testing::WithParamInterface<CertFailRow>
{
};

TEST_P(CertFailTest, ButtonsIconMessageAndReason)
{
    const CertFailRow& row = GetParam();
    CertFailInteraction* page =
        presession.get_cert_fail_interaction(row.can_continue, row.reason, Security::X509CertInfo(), "broker.test:8443");
    QWidget* dialog = widget_of(page);
    presession.show(page);
    QStringList texts;
    QString default_text;
    for (QAbstractButton* b : child<QDialogButtonBox>(dialog, "buttonBox")->buttons())
    {
        texts << b->text();
        // The static_cast holds only while the box contains nothing but QPushButtons. If no button
        // were the default, default_text would stay empty and the comparison below would fail.
        if (static_cast<QPushButton*>(b)->isDefault())
            default_text = b->text();
    }
    // Both lists are sorted before they are compared, because the button box arranges its buttons
    // by the platform's layout and the order is not what is tested.
    texts.sort();
    QStringList wanted = row.buttons;
    wanted.sort();
    EXPECT_EQ(texts, wanted);
    EXPECT_EQ(default_text.toStdString(), row.default_button);
    EXPECT_EQ(view_test::iconResourceOf(child<QLabel>(dialog, "lblErrorImage")).toStdString(), row.icon);
    EXPECT_TRUE(child<QLabel>(dialog, "lblErrorMessage")->text().startsWith(row.message_start))
        << child<QLabel>(dialog, "lblErrorMessage")->text().toStdString();
    EXPECT_EQ(child<QLabel>(dialog, "lblDetailedInfo")->text().toStdString(), row.shown_reason);
    // The security state is an error for each row, also where the user may connect anyway.
    EXPECT_EQ(page->security_level(), SecurityIndicatorInteraction::SECURITY_ERROR);
    EXPECT_EQ(page->security_text(), "");
}

TEST_P(CertFailTest, AcceptRoleAnswersNextEscapeCancels)
{
    const CertFailRow& row = GetParam();
    CertFailInteraction* page = presession.get_cert_fail_interaction(row.can_continue, row.reason,
                                                                     Security::X509CertInfo(), "broker.test");
    QWidget* dialog = widget_of(page);
    presession.show(page);
    // Cleared after each show, so that the finished flag checked next can only come from the key
    // or click that follows.
    page->setFinished(false);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(page->isFinished());
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_CANCEL);

    // The same page is used again after Escape, so this half also checks that the earlier cancel
    // does not stick to the new answer.
    presession.show(page);
    page->setFinished(false);
    // The accepting button is clicked by its text because it is not the default in both forms;
    // Return would reach Cancel in the dialog that allows going on.
    const char* accept = row.can_continue ? " Co&nnect Insecurely " : "OK";
    QTest::mouseClick(button(dialog, accept), Qt::LeftButton);
    EXPECT_TRUE(page->isFinished());
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_NEXT);
}

INSTANTIATE_TEST_SUITE_P(PerFlag, CertFailTest, ::testing::ValuesIn(kCertFailRows),
                         [](const ::testing::TestParamInfo<CertFailRow>& info) { return std::string(info.param.name); });

// In German the verifier's reasons read as German writes them: "selbstsigniert"
// is one word.
TEST_F(QtSignInTest, CertificateReasonsReadInGerman)
{
    QTranslator german;
    // An assertion, because without the catalogue the reasons would stay in English and both
    // comparisons would fail without naming the cause. The message gives the directory searched.
    ASSERT_TRUE(german.load("vorix_de", halv_catalogue_dir())) << halv_catalogue_dir();
    // Installed before the pages are asked for, so the translation is in place when their labels
    // are filled.
    QCoreApplication::installTranslator(&german);
    // The second reason begins with the whole of the first, so it also checks that a reason is
    // looked up as a whole and not translated by its beginning.
    const std::pair<const char*, const char*> rows[] = {
        {"self-signed certificate", "Selbstsigniertes Zertifikat"},
        {"self-signed certificate in certificate chain", "Selbstsigniertes Zertifikat in der Zertifikatskette"},
    };
    for (const auto& [reason, shown] : rows)
    {
        CertFailInteraction* page =
            presession.get_cert_fail_interaction(false, reason, Security::X509CertInfo(), "broker.test:8443");
        presession.show(page);
        EXPECT_EQ(child<QLabel>(widget_of(page), "lblDetailedInfo")->text().toStdString(), shown);
        presession.dismiss(page);
    }
    // The translator applies to the whole application. Tests that run later in the same process
    // compare English texts, so it must not stay installed.
    QCoreApplication::removeTranslator(&german);
}

// ------------------------------------------------------------------ desktop list

std::vector<ConnectionBrokerClient::DesktopInfo> desktops(std::initializer_list<std::pair<const char*, bool>> rows)
{
    std::vector<ConnectionBrokerClient::DesktopInfo> list;
    int i = 0;
    for (const auto& row : rows)
    {
        ConnectionBrokerClient::DesktopInfo desktop;
        desktop.name = row.first;
        // Numbers start at 1 in each call, so the third row of a list gets "id-3" and the first
        // row of any new list gets "id-1" again. Tests that refill the table have to keep that in
        // mind.
        desktop.id = "id-" + std::to_string(++i);
        desktop.reset_allowed = row.second;
        list.push_back(desktop);
    }
    return list;
}

// Adds to the dialog fixture a record of the internal errors raised while a test runs. GoogleTest
// builds a new fixture for each test, so the record starts empty each time.
class DesktopListTest : public QtSignInTest
{
protected:
    void SetUp() override { Vorix_Test_SetInternalErrorHandler(&DesktopListTest::count_internal_error, this); }
    // The handler was given a pointer to this fixture, so it has to be taken out before the
    // fixture is destroyed; a later error would otherwise be written into a dead object.
    void TearDown() override { Vorix_Test_SetInternalErrorHandler(nullptr, nullptr); }
    // Static because the hook takes a plain function pointer; the fixture travels as the last
    // argument and is cast back here. Only the function name is kept, which is enough to see that
    // an error came and from where.
    static void count_internal_error(const char*, const char* function, int, void* self)
    {
        static_cast<DesktopListTest*>(self)->internal_errors.push_back(function);
    }
    QTableWidget* table(Interaction* page) { return child<QTableWidget>(widget_of(page), "desktopList"); }
    QPushButton* reset_button(Interaction* page) { return button(widget_of(page), "&Reset"); }

    std::vector<std::string> internal_errors;
};

TEST_F(DesktopListTest, DoubleClickOnTheLastRowConnectsToIt)
{
    VmListInteraction* page = presession.get_vm_list_interaction();
    page->set_desktop_list(desktops({{"Alpha", false}, {"Beta", false}, {"Gamma", false}}));
    presession.show(page);
    page->setFinished(false);
    QTableWidget* list = table(page);
    // visualItemRect gives viewport coordinates, so the clicks below go to the viewport and not to
    // the table, whose own origin may be shifted by headers and frame.
    const QRect cell = list->visualItemRect(list->item(2, 0));
    // A single click first, as a user's double click begins, so the row is already selected when
    // the double click arrives.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(page->isFinished());
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_NEXT);
    // Row index 2 is the third desktop, and desktops() counts from 1, hence "id-3".
    EXPECT_EQ(page->desktop_id(), "id-3");
    EXPECT_EQ(page->getSelectedCell(), "Gamma");
}

TEST_F(DesktopListTest, ResetFollowsTheRowAndAnswersNewConnectionUntilShownAgain)
{
    VmListInteraction* page = presession.get_vm_list_interaction();
    page->set_desktop_list(desktops({{"Alpha", false}, {"Beta", true}}));
    presession.show(page);
    page->setFinished(false);
    EXPECT_FALSE(reset_button(page)->isEnabled());
    table(page)->selectRow(1);
    EXPECT_TRUE(reset_button(page)->isEnabled());
    // Back to a row without permission, to show that the button is switched off again and not
    // merely switched on once.
    table(page)->selectRow(0);
    EXPECT_FALSE(reset_button(page)->isEnabled());

    table(page)->selectRow(1);
    QTest::mouseClick(reset_button(page), Qt::LeftButton);
    EXPECT_TRUE(page->isFinished());
    // Reset finishes the page but leaves the dialog open, unlike connecting or cancelling, so the
    // finished flag and the visibility have to be checked separately.
    EXPECT_TRUE(widget_of(page)->isVisible());
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_NEW_CONNECTION);
    EXPECT_EQ(page->desktop_id(), "id-2");
    // Read a second time on purpose: asking for the result must not use it up.
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_NEW_CONNECTION);

    // Showing the page again has to drop the old reset answer. Until the user acts, the result is
    // then cancel, and Return on the table makes it next.
    presession.show(page);
    page->setFinished(false);
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_CANCEL);
    QTest::keyClick(table(page), Qt::Key_Return);
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_NEXT);
}

TEST_F(DesktopListTest, RefillWithASelectedRowRaisesNoInternalError)
{
    VmListInteraction* page = presession.get_vm_list_interaction();
    page->set_desktop_list(desktops({{"Alpha", true}, {"Beta", false}, {"Gamma", true}}));
    presession.show(page);
    // Selects the last of three rows. After the refill there is only one row, so index 2 no longer
    // exists, and anything that still used it would show up as an internal error.
    table(page)->selectRow(2);
    ASSERT_TRUE(reset_button(page)->isEnabled());
    page->set_desktop_list(desktops({{"Solo", false}}));
    EXPECT_TRUE(internal_errors.empty());
    EXPECT_EQ(table(page)->rowCount(), 1);
    EXPECT_EQ(page->desktop_id(), "id-1");
    // Alpha in the first list also had "id-1" but allowed a reset. The disabled button therefore
    // tells that the row now selected is Solo from the new list.
    EXPECT_FALSE(reset_button(page)->isEnabled());
    // The extreme case: no row is left to select, so Reset must be off and no desktop may be
    // looked up.
    page->set_desktop_list({});
    EXPECT_TRUE(internal_errors.empty());
    EXPECT_FALSE(reset_button(page)->isEnabled());
}

// ------------------------------------------------------------------ results

struct KeyRow
{
    const char* name;
    // True tests the dialog that waits for the next token, false the one where the token is typed.
    bool wait_dialog;
    Qt::Key key;
    Interaction::EResultType result;
};

// Test names and failure messages name the row, not its bytes.
void PrintTo(const KeyRow& row, std::ostream* out)
{
    *out << row.name;
}

const KeyRow kKeyRows[] = {
    {"token_enter", false, Qt::Key_Return, Interaction::RESULT_NEXT},
    {"token_escape", false, Qt::Key_Escape, Interaction::RESULT_CANCEL},
    {"wait_enter", true, Qt::Key_Return, Interaction::RESULT_NEXT},
    {"wait_escape", true, Qt::Key_Escape, Interaction::RESULT_CANCEL},
};

class KeyResultTest : public QtSignInTest, public ::testing::WithParamInterface<KeyRow>
{
};

TEST_P(KeyResultTest, EnterAcceptsEscapeCancels)
{
    const KeyRow& row = GetParam();
    Phase phase(*view);
    // The cast on one branch gives both sides of the conditional a common type; two pointers to
    // different interaction classes would not convert to each other.
    Interaction* page = row.wait_dialog
                            ? static_cast<Interaction*>(presession.get_wait_for_next_token_interaction(
                                  phase.controller->settingsManager()))
                            : presession.get_enter_token_interaction();
    QWidget* dialog = widget_of(page);
    presession.show(page);
    page->setFinished(false);
    QApplication::setActiveWindow(dialog);
    if (row.wait_dialog)
        dynamic_cast<WaitForNextTokenInteraction*>(page)->set_widget_focus();
    else
    {
        auto* token = dynamic_cast<EnterTokenInteraction*>(page);
        token->set_widget_focus();
        // The code is typed for the Escape row as well, so that cancelling is tested with a filled
        // field and not only with an empty one.
        QTest::keyClicks(dialog->focusWidget(), "246801");
    }
    QTest::keyClick(dialog->focusWidget(), row.key);
    EXPECT_TRUE(page->isFinished());
    EXPECT_EQ(page->result_interaction(), row.result);
    // Escape cancels the page but must not count as leaving the program; only closing through the
    // window frame does that, as the FrameCloseTest cases check.
    EXPECT_FALSE(presession.isViewClosingApplication());
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyResultTest, ::testing::ValuesIn(kKeyRows),
                         [](const ::testing::TestParamInfo<KeyRow>& info) { return std::string(info.param.name); });

using FrameCloseTest = QtSignInTest;

TEST_F(FrameCloseTest, ClosingASignInDialogThroughItsFrameQuits)
{
    Phase phase(*view);
    DomainLoginInteraction* login = presession.get_domain_login_interaction(phase.controller->settingsManager());
    presession.show(login);
    login->setFinished(false);
    // Stands for the user closing the window itself. CancelAndCodeClosesStayCancel calls close()
    // on the widget instead and expects a cancel, so the two ways must remain distinguishable.
    close_through_frame(widget_of(login));
    EXPECT_TRUE(login->isFinished());
    EXPECT_EQ(login->result_interaction(), Interaction::RESULT_QUIT);
    EXPECT_TRUE(presession.isViewClosingApplication());
    // The controller has to report the closing too, not just the view, since both can be asked
    // whether the application is going down.
    EXPECT_TRUE(phase.controller->isViewClosingApplication());
}

TEST_F(FrameCloseTest, ClosingTheStatusWindowThroughItsFrameQuits)
{
    StatusInteraction* status = presession.get_status_interaction();
    presession.show(status);
    status->setFinished(false);
    close_through_frame(widget_of(status));
    EXPECT_TRUE(status->isFinished());
    EXPECT_EQ(status->result_interaction(), Interaction::RESULT_QUIT);
    EXPECT_TRUE(presession.isViewClosingApplication());
}

TEST_F(FrameCloseTest, CancelAndCodeClosesStayCancel)
{
    RsaPasscodeInteraction* page = presession.get_rsa_passcode_interaction();
    presession.show(page);
    page->setFinished(false);
    QTest::mouseClick(button(widget_of(page), "&Cancel"), Qt::LeftButton);
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_CANCEL);
    presession.show(page);
    page->setFinished(false);
    // A close() from code, as opposed to one through the frame, has to give the same answer as the
    // Cancel button clicked above.
    widget_of(page)->close();
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_CANCEL);
    // Checked once at the end, which covers both ways of closing: neither may have marked the
    // application as closing.
    EXPECT_FALSE(presession.isViewClosingApplication());
}
TEST_F(QtSignInTest, TheDisclaimerShowsBrokerMarkupWithoutReadingWhatItNames)
{
    // Sets up its files below the test's home directory, and stays alive for the whole loop
    // because the texts and the final check on the FIFO come from it.
    view_test::PeerResources resources(home.path());
    for (const auto& row : resources.hostileTexts()) {
        // Adds the row's name to any failure inside the loop, since the checks themselves do not
        // say which text was shown.
        SCOPED_TRACE(row.name);
        DisclaimerInteraction_Qt dialog(row.text.toStdString(), "Halvane Vorix Client");
        QLabel* label = child<QLabel>(&dialog, "lblDisclaimerMessage");
        ASSERT_NE(label, nullptr);
        // Asks for the height the text needs at the label's present width, so markup that asks for
        // a huge area is noticed even though the dialog is never shown.
        EXPECT_LT(label->heightForWidth(label->width()), view_test::PeerResources::kMaxTextHeight);
        // grab() lays out and paints the dialog without putting it on screen. Painting is when a
        // rich-text label would draw a picture, so the image tells whether one was loaded.
        EXPECT_FALSE(view_test::PeerResources::showsThePicture(dialog.grab().toImage()));
        // The text must not pass the other checks by being thrown away: the part of the markup
        // that is meant to survive still has to be in the label.
        EXPECT_TRUE(view_test::PeerResources::asRead(label->text()).contains(row.keptMarkup)) << label->text().toStdString();
        // Comes last, after layout and painting have both happened, so an opening during either of
        // them is noticed.
        EXPECT_FALSE(resources.fifoWasOpened());
    }
}
}  // namespace
