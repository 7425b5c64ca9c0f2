// Which dialogs the widget sign-in view keeps, within a sign-in phase and
// across phases with a new controller and settings store.
#include <QTreeWidget>
#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "pre_session/view/SmartcardPinInteraction.h"
#include <QComboBox>
#include <QLineEdit>
#include <QVariant>

#include <functional>

#include "QtViewTestSupport.h"
#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/CertFailInteraction.h"
#include "pre_session/view/ConnectionManagerInteraction.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/EnterPinInteraction.h"
#include "pre_session/view/EnterTokenInteraction.h"
#include "pre_session/view/PasswordChangeInteraction.h"
#include "pre_session/view/RsaPasscodeInteraction.h"
#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/WaitForNextTokenInteraction.h"
#include "pre_session/view/qt/CertFailInteraction_Qt.h"
#include "pre_session/view/qt/DisclaimerInteraction_Qt.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"

namespace
{
using namespace qt_sign_in_test;

// Fills in the common name alone and leaves the other fields as the type sets them. That is enough
// here, since the tests tell certificates apart by this one field.
Security::X509CertInfo certificate_for(const std::string& name)
{
    Security::X509CertInfo cert;
    cert.issued_to_common_name = name;
    return cert;
}

using Getter = std::function<Interaction*(PreSessionView_Qt&, Phase&)>;

// One getter of the view with the lifetime its dialog must have. The two flags are independent
// questions: whether a second request in the same phase returns the first dialog, and whether a
// request in the next phase still does.
struct LifeRow
{
    const char* name;
    // Takes the phase as a parameter instead of capturing one, so the same row can be run against
    // the first phase and again against the second.
    Getter get;
    bool kept_within_phase;
    bool kept_across_phases;
};

// Test names and failure messages name the row, not its bytes.
void PrintTo(const LifeRow& row, std::ostream* out)
{
    *out << row.name;
}

// The rows fall into three groups. Dialogs fetched with the phase's controller or settings manager
// are kept within the phase but not beyond it, as they would otherwise refer to objects that are
// gone. The certificate failure and the disclaimer are made anew on each request. The remaining
// ones take nothing from the phase and are kept throughout. A new getter needs a row here to be
// covered.
const LifeRow kLifeRows[] = {
    {"error", [](PreSessionView_Qt& v, Phase&) { return v.get_error_interaction("e", ErrorInteraction::ERROR_TYPE_ERROR); },
     true, true},
    {"connection manager",
     [](PreSessionView_Qt& v, Phase& p) { return v.get_connection_manager_interaction(p.controller->settingsManager()); },
     true, false},
    {"broker address", [](PreSessionView_Qt& v, Phase& p) { return v.get_broker_url_interaction(p.controller.get()); },
     true, false},
    {"passcode", [](PreSessionView_Qt& v, Phase&) { return v.get_rsa_passcode_interaction(); }, true, true},
    {"wait for next token",
     [](PreSessionView_Qt& v, Phase& p) { return v.get_wait_for_next_token_interaction(p.controller->settingsManager()); },
     true, false},
    {"sign-in",
     [](PreSessionView_Qt& v, Phase& p) { return v.get_domain_login_interaction(p.controller->settingsManager()); }, true,
     false},
    {"certificate failure",
     [](PreSessionView_Qt& v, Phase&) { return v.get_cert_fail_interaction(true, "r", certificate_for("a"), "h"); }, false,
     false},
    {"desktop list", [](PreSessionView_Qt& v, Phase&) { return v.get_vm_list_interaction(); }, true, true},
    {"disclaimer", [](PreSessionView_Qt& v, Phase&) { return v.get_disclaimer_interaction("d"); }, false, false},
    {"new PIN",
     [](PreSessionView_Qt& v, Phase& p) { return v.get_enter_pin_interaction(p.controller->settingsManager()); }, true,
     false},
    {"next token", [](PreSessionView_Qt& v, Phase&) { return v.get_enter_token_interaction(); }, true, true},
    {"password change", [](PreSessionView_Qt& v, Phase&) { return v.get_password_change_interaction(); }, true, true},
};

// A new dialog may take a freed one's address, so dialogs are told apart by a
// mark set on the first one, never by address.
void mark(Interaction* interaction)
{
    // Interaction offers no property of its own, so the mark goes through a cross-cast to the
    // QObject side of the same dialog. A dynamic property needs no declaration in the dialog's
    // class and disappears with the object.
    dynamic_cast<QObject*>(interaction)->setProperty("first_one", true);
}

// A dialog that was never marked has no such property; Qt then returns an invalid QVariant, which
// toBool turns into false. A fresh dialog therefore reads as not the first one.
bool is_marked(Interaction* interaction)
{
    return dynamic_cast<QObject*>(interaction)->property("first_one").toBool();
}

class LifetimeTest : public QtSignInTest, public ::testing::WithParamInterface<LifeRow>
{
};

// Runs once for each row: fetch a dialog and mark it, fetch again in the same phase, replace the
// phase, then fetch a last time. Whether the mark is still there tells a kept dialog from a new
// one.
TEST_P(LifetimeTest, KeptOrMadeAnewWithinAndAcrossPhases)
{
    const LifeRow& row = GetParam();
    // Held by pointer so that the phase can be destroyed in the middle of the test, while the view
    // lives on.
    auto first_phase = std::make_unique<Phase>(*view);
    Interaction* first = row.get(presession, *first_phase);
    ASSERT_NE(first, nullptr);
    mark(first);
    // From this request on, the first pointer must not be used: for a row such as the disclaimer
    // the request makes a new dialog, and the marked one may be freed.
    EXPECT_EQ(is_marked(row.get(presession, *first_phase)), row.kept_within_phase);

    // The first phase's controller and store are gone before the second
    // starts; a dialog that still used them would be caught by ASan.
    first_phase.reset();
    Phase second_phase(*view);
    Interaction* later = row.get(presession, second_phase);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(is_marked(later), row.kept_across_phases);
    // Showing and dismissing the dialog makes it run its code after the first phase's objects are
    // gone, which a mere pointer check would not do.
    presession.show(later);
    later->setFinished(false);
    presession.dismiss(later);
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name and requires the
// names to be unique. Other characters become underscores, so "wait for next token" turns into
// "wait_for_next_token" and "sign-in" into "sign_in". Two rows must not differ in punctuation
// alone.
INSTANTIATE_TEST_SUITE_P(EveryGetter, LifetimeTest, ::testing::ValuesIn(kLifeRows),
                         [](const ::testing::TestParamInfo<LifeRow>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

using ContentTest = QtSignInTest;

TEST_F(ContentTest, EachRequestShowsItsOwnContent)
{
    Phase phase(*view);
    // The error dialog is kept between requests, so this first message is what a second request
    // could wrongly leave standing.
    presession.get_error_interaction("First failure", ErrorInteraction::ERROR_TYPE_ERROR);
    auto* error = dynamic_cast<ErrorInteraction_Qt*>(
        presession.get_error_interaction("Second failure", ErrorInteraction::ERROR_TYPE_CATASTROPHIC));
    EXPECT_EQ(error->messageText(), "Second failure");

    presession.get_disclaimer_interaction("Old terms.");
    auto* disclaimer = dynamic_cast<DisclaimerInteraction_Qt*>(presession.get_disclaimer_interaction("New terms."));
    EXPECT_EQ(disclaimer->disclaimerText(), "New terms.");

    presession.get_cert_fail_interaction(true, "r", certificate_for("first.example"), "first.example");
    // Both the flag and the certificate differ from the request before, so content left over from
    // the first failure would show up in the checks below.
    QWidget* failure = widget_of(presession.get_cert_fail_interaction(false, "r", certificate_for("second.example"),
                                                                      "second.example"));
    EXPECT_TRUE(child<QPushButton>(failure, "btnShowCertificate") != nullptr);
    EXPECT_EQ(dynamic_cast<CertFailInteraction_Qt*>(failure)->certificate().issued_to_common_name, "second.example");
}

// These dialogs outlive the phase, so typed secrets would survive with them unless they are
// cleared. The user name is meant to stay; passcode, passwords and token are not.
TEST_F(ContentTest, PasscodeDialogKeepsItsUserNameButNotItsPasscodeInTheNextPhase)
{
    {
        // The inner block ends this phase before the second one is constructed, the same order as
        // in the lifetime test.
        Phase first(*view);
        RsaPasscodeInteraction* passcode = presession.get_rsa_passcode_interaction();
        passcode->set_username("erin");
        passcode->set_passcode("135790");
        PasswordChangeInteraction* change = presession.get_password_change_interaction();
        change->set_old_pwd("Old-Pa55");
        change->set_new_pwd1("New-Pa55");
        change->set_new_pwd2("New-Pa55");
        presession.get_enter_token_interaction()->set_token("246801");
        // Within the phase the typed texts stay.
        EXPECT_EQ(presession.get_rsa_passcode_interaction()->passcode(), "135790");
    }
    Phase second(*view);
    // Asked for again through the view instead of reusing the earlier pointer, as a real second
    // sign-in would.
    RsaPasscodeInteraction* passcode = presession.get_rsa_passcode_interaction();
    EXPECT_EQ(passcode->username(), "erin");
    EXPECT_EQ(passcode->passcode(), "");
    PasswordChangeInteraction* change = presession.get_password_change_interaction();
    EXPECT_EQ(change->old_pwd(), "");
    EXPECT_EQ(change->new_pwd1(), "");
    EXPECT_EQ(change->new_pwd2(), "");
    EXPECT_EQ(presession.get_enter_token_interaction()->token(), "");
}

TEST_F(ContentTest, RecentServersAndRememberedLoginComeFromTheCurrentPhasesStore)
{
    {
        Phase first(*view);
        // An address that the second store never holds: if it turned up later, the dialog would
        // still be reading the first store.
        first.settings()->set_mru_server_list({"https://old.example"});
        presession.get_broker_url_interaction(first.controller.get());
        presession.get_domain_login_interaction(first.controller->settingsManager());
    }
    Phase second(*view);
    second.settings()->set_mru_server_list({"https://current.example", "https://other.example"});
    second.settings()->set_mru_domain_login_details(domain_login_details{"carol", "lab"});

    QWidget* address = widget_of(presession.get_broker_url_interaction(second.controller.get()));
    auto* servers = child<QComboBox>(address, "broker_comboBox");
    // Exactly two entries: a list carried over or merged from the first phase would also hold the
    // old address and count three.
    ASSERT_EQ(servers->count(), 2);
    EXPECT_EQ(servers->itemText(0), "https://current.example");

    DomainLoginInteraction* login = presession.get_domain_login_interaction(second.controller->settingsManager());
    // The domains are set before the remembered login is loaded, so that the stored "lab" has
    // entries to be matched with. The match ignores case and yields the offered spelling, "LAB";
    // as it is the second entry, the result can't come from simply taking the first.
    login->set_domains({"CORP", "LAB"}, 0);
    login->load_recent_login_details();
    EXPECT_EQ(login->username(), "carol");
    EXPECT_EQ(login->domain(), "LAB");

    // Accepting stores into the current store.
    servers->setCurrentIndex(1);
    dynamic_cast<QDialog*>(address)->accept();
    // The accepted address moves to the front and is not added twice: choosing index 1 of current,
    // other gives other, current.
    EXPECT_EQ(second.settings()->mru_server_list(),
              (std::vector<std::string>{"https://other.example", "https://current.example"}));
}

TEST_F(ContentTest, TheLaunchPageIsNotOffered)
{
    Phase phase(*view);
    EXPECT_EQ(presession.get_launchInteraction(), nullptr);
    // Since the getter returns null for this page, the view has to take null in show and dismiss,
    // and neither call may count as closing the application.
    presession.show(nullptr);
    presession.dismiss(nullptr);
    EXPECT_FALSE(presession.isViewClosingApplication());
}

// The card's PIN dialog: masked, the card named, the card's notice shown as
// plain text, and no field on a reader with its own keypad. A PIN typed in
// one sign-in is gone in the next.
TEST_F(ContentTest, TheSmartCardPinDialogMasksThePinAndShowsWhatTheCardSays)
{
    Phase phase(*view);
    SmartcardPinInteraction* page = presession.get_smartcard_pin_interaction(phase.controller->settingsManager());
    ASSERT_NE(page, nullptr);
    QWidget* dialog = widget_of(page);
    auto* field = child<QLineEdit>(dialog, "pin_lineEdit");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    page->set_card_label("Alice <b>card</b>");
    page->set_notice("The card reports that few PIN attempts are left.");
    // Typed before the keypad is switched on and off again below, so the later take_pin also
    // proves that hiding the field keeps its text.
    field->setText("1234");
    bool named = false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        named = named || (label->text() == "Smart card: Alice <b>card</b>" && label->textFormat() == Qt::PlainText);
    EXPECT_TRUE(named) << "the card's label is shown as it is, never as markup";
    EXPECT_EQ(child<QLabel>(dialog, "notice")->text(), "The card reports that few PIN attempts are left.");
    // The dialog is never shown in this test, so isVisible would be false in any case; isVisibleTo
    // asks whether the label would appear once the dialog does.
    EXPECT_TRUE(child<QLabel>(dialog, "notice")->isVisibleTo(dialog));
    page->set_pin_pad(true);
    EXPECT_FALSE(field->isVisibleTo(dialog)) << "the reader's keypad takes the PIN";
    page->set_pin_pad(false);
    EXPECT_EQ(page->take_pin().view(), "1234");
    EXPECT_EQ(field->text(), "") << "the PIN leaves the field when it is handed over";
    EXPECT_TRUE(page->take_pin().empty());

    field->setText("5678");
    Phase next(*view);
    // The result isn't needed, because field still points into the dialog from the first phase.
    // The check below relies on the view keeping that dialog for the next phase.
    presession.get_smartcard_pin_interaction(next.controller->settingsManager());
    EXPECT_EQ(field->text(), "") << "a PIN typed in one sign-in is gone in the next";
}

TEST_F(ContentTest, TheCertificateChoiceListsSubjectIssuerAndValidity)
{
    Phase phase(*view);
    SmartcardCertSelectInteraction* page = presession.get_smartcard_cert_select_interaction(nullptr);
    ASSERT_NE(page, nullptr);
    // Each entry gives subject, issuer and end of validity. The tree has four columns for these
    // three values, since the holder's name comes first and is taken from the subject.
    page->set_certificates({{"CN=Alice", "CN=Card CA", "2031-01-01 00:00 UTC"},
                            {"CN=Alice (2)", "CN=Card CA", "2032-02-02 00:00 UTC"}});
    auto* list = child<QTreeWidget>(widget_of(page), "certificates");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Without a common name the whole subject names the holder.
    EXPECT_EQ(list->topLevelItem(1)->text(0), "CN=Alice (2)");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "CN=Alice (2)");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "CN=Card CA");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "2032-02-02 00:00 UTC");
    EXPECT_EQ(page->selected_index(), 0) << "the first is chosen until the user picks another";
    // Stands in for the user's click; the index reported afterwards is zero-based and follows the
    // order in which the certificates were set.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(page->selected_index(), 1);
}
}  // namespace
