// The widget sign-in view with the real controller, broker clients and HTTPS
// transport against the scripted broker program on 127.0.0.1. A timer plays
// the user: it waits for the dialog of its next step to be shown and waiting,
// then types and clicks as a person would.
#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QProcess>
#include <QTcpServer>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <unistd.h>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "QtViewTestSupport.h"
#include "SignInWorld.h"
#include "pre_session/controller/DefaultDependencies.h"
#include "pre_session/controller/PreSessionOptions.h"
#include "tests/pre_session/view/SilentAddress.h"
#include "tests/fixtures/qt_child_process.h"
#include "tests/fixtures/qt_patience.h"
#include "pre_session/controller/BackgroundCall.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/smartcard/SmartcardToken.h"
#include "tests/fixtures/smartcard/soft_hsm_token.h"
#include "tests/pre_session/view/SmartcardSignInWorld.h"
#include "broker_client_utils/lingering_work.h"
#include "halv_event.h"
#include <QTreeWidget>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace
{
using namespace qt_sign_in_test;

// One thing the user does when a dialog asks.
struct Step
{
    std::string dialog;  // object name of the dialog that must be waiting
    std::function<void(QWidget&)> act;
    std::function<bool()> when = {};  // and what else must hold first, if set
};

// What a dialog says, shortened, for a report of what stands in the way.
std::string texts_of(QWidget& window)
{
    std::string texts;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisibleTo(&window) && !label->text().isEmpty())
            texts += (texts.empty() ? "" : " | ") + label->text().left(160).toStdString();
    return texts.empty() ? std::string() : " [" + texts + "]";
}

// Whether `dialog` ("a|b": one of them) names the window.
bool names_dialog(const std::string& dialog, const std::string& window)
{
    size_t start = 0;
    for (;;)
    {
        const size_t end = dialog.find('|', start);
        if (dialog.compare(start, end == std::string::npos ? std::string::npos : end - start, window) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

class User : public QObject
{
public:
    explicit User(std::deque<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(10);
    }
    size_t steps_left() const { return m_steps.size(); }
    const std::vector<std::string>& done() const { return m_done; }

private:
    void look()
    {
        if (m_steps.empty())
            return;
        // A script that stalls waits for CTest's timeout; until then it says
        // what it waits for and what is shown instead.
        if (m_stalled.due())
        {
            std::string shown;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible())
                    shown += " " + window->objectName().toStdString() + texts_of(*window);
            m_stalled.report(m_steps.front().dialog + " (shown:" + shown + ")");
            // A case stalled this long is ended by the runner before its own
            // tear-down prints the sign-in's log: printed here, once.
            if (!m_log_printed && m_stalled.waited() > std::chrono::seconds(60))
            {
                m_log_printed = true;
                sign_in_world::SignInWorld::print_log();
            }
        }
        for (QWidget* window : QApplication::topLevelWidgets())
        {
            auto* interaction = dynamic_cast<Interaction*>(window);
            if (!names_dialog(m_steps.front().dialog, window->objectName().toStdString()) || !window->isVisible() ||
                !interaction || interaction->isFinished() || (m_steps.front().when && !m_steps.front().when()))
                continue;
            Step step = m_steps.front();
            m_steps.pop_front();
            m_done.push_back(step.dialog);
            m_stalled.restart();
            QApplication::setActiveWindow(window);
            step.act(*window);
            return;
        }
    }
    std::deque<Step> m_steps;
    std::vector<std::string> m_done;
    QTimer m_timer;
    halv_test::WaitReport m_stalled;
    bool m_log_printed = false;
};

// ------------------------------------------------------------------ what the user does

QPushButton* find_button(QWidget& dialog, const QString& text)
{
    for (QPushButton* candidate : dialog.findChildren<QPushButton*>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

void click(QWidget& dialog, const QString& text)
{
    QPushButton* target = find_button(dialog, text);
    ASSERT_NE(target, nullptr) << text.toStdString();
    ASSERT_TRUE(target->isEnabled()) << text.toStdString();
    QTest::mouseClick(target, Qt::LeftButton);
}

void type_into(QWidget& dialog, const char* field, const char* text)
{
    auto* edit = dialog.findChild<QLineEdit*>(field);
    ASSERT_NE(edit, nullptr) << field;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

Step step(const char* dialog, std::function<void(QWidget&)> act)
{
    return Step{dialog, std::move(act)};
}

Step type_address(const std::string& url)
{
    return step("connection_server_interactionClass", [url](QWidget& d) {
        QLineEdit* edit = d.findChild<QComboBox*>("broker_comboBox")->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(url));
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

Step press(const char* dialog, const char* button)
{
    return step(dialog, [button](QWidget& d) { click(d, button); });
}

Step press_key(const char* dialog, Qt::Key key)
{
    return step(dialog, [key](QWidget& d) { QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, key); });
}

Step sign_in(const char* user, const char* password, const char* domain)
{
    return step("domain_login_interactionClass", [=](QWidget& d) {
        type_into(d, "username_lineEdit", user);
        type_into(d, "password_lineEdit", password);
        auto* domains = d.findChild<QComboBox*>("domain_comboBox");
        domains->setCurrentIndex(domains->findText(domain));
        click(d, "OK");
    });
}

Step close_frame(const char* dialog)
{
    return step(dialog, [](QWidget& d) {
        QCloseEvent event;
        QCoreApplication::sendEvent(d.windowHandle(), &event);
    });
}

const char* const kCertFail = "cert_fail_interaction";
const char* const kError = "error_interactionClass";
const char* const kDisclaimer = "disclaimer_interactionClass";
const char* const kDesktops = "vm_list_interactionClass";
const char* const kAddress = "connection_server_interactionClass";

// ------------------------------------------------------------------ fixture

struct Outcome
{
    int result = -1;
    bool handed_out = false;
    ConnectionBrokerClient::Target target;
    bool closing = false;
    bool card_handed_on = false;
    bool ends_on_removal = false;
    std::shared_ptr<SmartcardToken> card;  // what the session is handed
};

class QtEndToEndTest : public QtSignInTest
{
protected:
    void TearDown() override
    {
        if (HasFailure())
            sign_in_world::SignInWorld::print_log();
    }

    void start_broker(const std::string& scenario) { world.start_broker(scenario); }
    std::string record() const { return world.record(); }
    void expect_kept_secret(const std::string& secret) { world.expect_kept_secret(secret); }

    Outcome run(std::deque<Step> steps, bool with_card = false)
    {
        User user(std::move(steps));
        PervasiveSessionData data;
        data.view = view.get();
        data.session_ended_by_card_removal = m_session_ended_by_card_removal;
        auto controller = std::make_shared<PreSessionController>(data, true, default_presession_dependencies());
        Outcome outcome;
        outcome.result = controller->set_up_session(PreSessionOptions()
                                                        .initLanguage("en_US")
                                                        .initBrokerVersion("2.1")
                                                        .initSecurityMode(m_security_mode)
                                                        .initUseSmartCard(with_card));
        outcome.card_handed_on = data.smartcard_token != nullptr;
        outcome.card = data.smartcard_token;
        outcome.ends_on_removal = data.end_session_on_card_removal;
        ConnectionBrokerClient::AltTargets alt;
        ConnectionBrokerClient::GatewayTicket ticket;
        bool usb = false;
        outcome.handed_out = controller->get_session_details(outcome.target, alt, ticket, usb);
        outcome.closing = controller->isViewClosingApplication();
        m_steps_left = user.steps_left();
        m_done = user.done();
        return outcome;
    }

    sign_in_world::SignInWorld world{home.path().toStdString()};
    // The session before this sign-in ended as its card left the reader.
    bool m_session_ended_by_card_removal = false;
    Security::Modes m_security_mode = Security::MODE_WARN;
    size_t m_steps_left = 0;
    std::vector<std::string> m_done;
};

const char* const kConnectionManagerScenario = R"(
[account]
user = alice
password = Old-Pa55
domain = CORP
domain = LAB
password-expired = yes
disclaimer = Use these desktops for work only.

[desktop]
id = win-a
name = Windows A
ip-address = 127.0.0.1
port = 4172
connect-tag = CT-A-0123456789

[desktop]
id = win-b
name = Windows B
ip-address = 127.0.0.2
hostname = desk-b.local
port = 4173
session-id = S-200
connect-tag = CT-B-0123456789

[desktop]
id = win-c
name = Windows C
ip-address = 127.0.0.3
port = 4174
connect-tag = CT-C-0123456789
)";

TEST_F(QtEndToEndTest, ConnectionManagerWarningPasswordsExpiryDisclaimerAndTheSecondDesktop)
{
    start_broker(kConnectionManagerScenario);
    const Outcome outcome = run({
        type_address(world.url()),
        press(kCertFail, " Co&nnect Insecurely "),
        sign_in("alice", "Wrong-Pa55", "LAB"),
        press(kError, "OK"),
        sign_in("alice", "Old-Pa55", "LAB"),
        press(kError, "OK"),
        step("password_change_interactionClass",
             [](QWidget& d) {
                 type_into(d, "old_pwd_lineEdit", "Old-Pa55");
                 type_into(d, "new_pwd_lineEdit_1", "Fresh-Pa55");
                 type_into(d, "new_pwd_lineEdit_2", "Fresh-Pa56");
                 EXPECT_TRUE(d.findChild<QLabel*>("mismatch_message_label")->isVisible());
                 EXPECT_FALSE(find_button(d, "OK")->isEnabled());
                 type_into(d, "new_pwd_lineEdit_2", "Fresh-Pa55");
                 click(d, "OK");
             }),
        press(kDisclaimer, "&OK"),
        step(kDesktops,
             [](QWidget& d) {
                 d.findChild<QTableWidget*>("desktopList")->selectRow(1);
                 click(d, "Co&nnect");
             }),
    });

    EXPECT_EQ(m_steps_left, 0u);
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_BROKER_SESSION);
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.ip_address, "127.0.0.2");
    EXPECT_EQ(outcome.target.hostname, "desk-b.local");
    EXPECT_EQ(outcome.target.port, "4173");
    EXPECT_EQ(outcome.target.session_id, "S-200");
    EXPECT_EQ(outcome.target.connect_tag, "CT-B-0123456789");
    const std::string requests = record();
    EXPECT_NE(requests.find("win-b"), std::string::npos) << requests;
    EXPECT_NE(requests.find("*****"), std::string::npos) << "passwords are recorded masked";
    for (const char* secret : {"Wrong-Pa55", "Old-Pa55", "Fresh-Pa55", "Fresh-Pa56"})
        expect_kept_secret(secret);
}

// A folder where the file of accepted certificates belongs: the certificate
// cannot be remembered, and the user is told so before deciding on it.
TEST_F(QtEndToEndTest, ACertificateThatCannotBeRememberedIsSaidSo)
{
    const QString store = home.path() + "/.cert_store";
    ASSERT_TRUE(QDir().mkpath(store));
    start_broker(kConnectionManagerScenario);
    QString shown;
    const Outcome outcome = run({
        type_address(world.url()),
        step(kError,
             [&shown](QWidget& d) {
                 for (QLabel* label : d.findChildren<QLabel*>())
                     shown += label->text() + "\n";
                 click(d, "OK");
             }),
        press(kCertFail, " Co&nnect Insecurely "),
        close_frame("domain_login_interactionClass"),
    });
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_TRUE(shown.contains("could not be remembered")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(store)) << shown.toStdString();
}

// Two desktops share a name: the third, chosen by the arrow keys or by a
// click and connected by Return, is the one the broker is asked for.
class SameNamedDesktopsTest : public QtEndToEndTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SameNamedDesktopsTest, ReturnConnectsTheChosenRow)
{
    const bool by_keys = GetParam();
    start_broker(sign_in_world::kSameNamedDesktops);
    const Outcome outcome = run({
        type_address(world.url()),
        press(kCertFail, " Co&nnect Insecurely "),
        sign_in("alice", "Pa55-word", "CORP"),
        step(kDesktops,
             [by_keys](QWidget& d) {
                 auto* table = d.findChild<QTableWidget*>("desktopList");
                 if (by_keys)
                 {
                     QTest::keyClick(table, Qt::Key_Down);
                     QTest::keyClick(table, Qt::Key_Down);
                 }
                 else
                 {
                     QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                                       table->visualItemRect(table->item(2, 0)).center());
                 }
                 EXPECT_EQ(table->currentRow(), 2);
                 QTest::keyClick(table, Qt::Key_Return);
             }),
    });
    EXPECT_EQ(m_steps_left, 0u);
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.connect_tag, "TAG-THIRD");
    world.wait_for_requests("bye", 1);
    std::vector<std::string> asked;
    for (const auto& request : world.requests())
        if (!request.field("resource-id").empty())
            asked.push_back(request.field("resource-id"));
    EXPECT_EQ(asked, std::vector<std::string>{"desk-3"});
}

INSTANTIATE_TEST_SUITE_P(ByKeysOrClick, SameNamedDesktopsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Keys" : "Click"; });

// The probe gives the connection manager's path a second for its answer
// before it tries Kelm's; this broker answers that first probe later (a
// loaded machine, a card signing the handshake). The walk goes on, and the
// sign-in is a connection manager's all the same: the broker never hears a
// Kelm request, and the desktop chosen is the one it hands out.
TEST_F(QtEndToEndTest, AConnectionManagerLateForTheFirstProbeIsStillSignedInAsOne)
{
    // "?": the probe's envelope holds no request element.
    start_broker(std::string(sign_in_world::kSameNamedDesktops) +
                 "\n[inject]\nprotocol = vorix\nrequest = ?\ndelay-ms = 1500\n");
    const Outcome outcome = run({
        type_address(world.url()),
        press(kCertFail, " Co&nnect Insecurely "),
        sign_in("alice", "Pa55-word", "CORP"),
        step(kDesktops,
             [](QWidget& d) {
                 d.findChild<QTableWidget*>("desktopList")->selectRow(1);
                 click(d, "Co&nnect");
             }),
    });
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.connect_tag, "TAG-OTHER");
    std::vector<std::string> heard;
    for (const auto& request : world.requests())
        heard.push_back(request.path + " " + request.request);
    for (const std::string& request : heard)
        EXPECT_EQ(request.rfind("/vorix-broker/xml ", 0), 0u) << request;
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "/vorix-broker/xml allocate-resource"), 1);
}

// A list that fills the largest reply: the page lists the first desktops up
// to the bound and says how many the broker offered; the log says so too.
TEST_F(QtEndToEndTest, ALongDesktopListIsShownShortenedWithANote)
{
    const sign_in_world::LongList list = sign_in_world::long_desktop_list();
    ASSERT_GT(list.offered, kMaxListedDesktops);
    start_broker(list.scenario);
    const Outcome outcome = run({
        type_address(world.url()),
        press(kCertFail, " Co&nnect Insecurely "),
        sign_in("alice", "Pa55-word", "CORP"),
        step(kDesktops,
             [&list](QWidget& d) {
                 auto* table = d.findChild<QTableWidget*>("desktopList");
                 ASSERT_EQ(table->rowCount(), int(kMaxListedDesktops));
                 EXPECT_EQ(table->item(0, 0)->text(), "Desktop 0000000");
                 EXPECT_EQ(table->item(table->rowCount() - 1, 0)->text(),
                           QString("Desktop %1").arg(kMaxListedDesktops - 1, 7, 10, QChar('0')));
                 auto* note = d.findChild<QLabel*>("lblUnlisted");
                 ASSERT_NE(note, nullptr);
                 EXPECT_TRUE(note->isVisible());
                 EXPECT_EQ(note->text().toStdString(), "Only the first " + std::to_string(kMaxListedDesktops) +
                                                           " of " + std::to_string(list.offered) +
                                                           " desktops are shown.");
                 // The note takes its own line below the list.
                 EXPECT_GE(note->geometry().top(), table->geometry().bottom());
                 QCloseEvent event;
                 QCoreApplication::sendEvent(d.windowHandle(), &event);
             }),
    });
    EXPECT_EQ(m_steps_left, 0u);
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_TRUE(sign_in_world::SignInWorld::logged("The broker offered " + std::to_string(list.offered) +
                                                   " desktops; only the first " +
                                                   std::to_string(kMaxListedDesktops) + " are listed"));
}

const char* const kKelmScenario = R"(
[account]
user = erin
password = Win-Pa55
domain = CORP

[kelm]
screens = securid-passcode windows-password
securid-mode = new-pin
passcode = 135790
new-pin-passcode = 4321999

[broker]
protocols = kelm

[desktop]
id = kd-1
name = Kelm One
ip-address = 127.0.0.1
port = 4172
connect-tag = KELM-TAG-1111111111

[desktop]
id = kd-2
name = Kelm Two
ip-address = 127.0.0.4
port = 4175
connect-tag = KELM-TAG-2222222222
reset-allowed = true
)";

Step passcode(const char* user, const char* code)
{
    return step("enter_rsa_passcode_interactionClass", [=](QWidget& d) {
        type_into(d, "username_lineEdit", user);
        type_into(d, "passcode_lineEdit", code);
        click(d, "&OK");
    });
}

TEST_F(QtEndToEndTest, KelmPasscodeNewPinWaitPasswordResetThenConnect)
{
    start_broker(kKelmScenario);
    const Outcome outcome = run({
        type_address(world.url()),
        press(kCertFail, " Co&nnect Insecurely "),
        passcode("erin", "135790"),
        step("enter_pin_interactionClass",
             [](QWidget& d) {
                 // Nothing to compare while only the first PIN is typed.
                 auto* mismatch = d.findChild<QLabel*>("mismatch_message_label");
                 QTest::keyClicks(d.findChild<QLineEdit*>("pin_lineEdit"), "4");
                 EXPECT_FALSE(mismatch->isVisible()) << "told at the first digit";
                 type_into(d, "pin_lineEdit", "4321");
                 EXPECT_FALSE(mismatch->isVisible());
                 EXPECT_FALSE(find_button(d, "OK")->isEnabled());
                 type_into(d, "pin_lineEdit_2", "4322");
                 EXPECT_TRUE(d.findChild<QLabel*>("mismatch_message_label")->isVisible());
                 EXPECT_FALSE(find_button(d, "OK")->isEnabled());
                 type_into(d, "pin_lineEdit_2", "4321");
                 click(d, "OK");
             }),
        press_key("wait_for_next_token_interactionClass", Qt::Key_Return),
        passcode("erin", "4321999"),
        sign_in("erin", "Win-Pa55", "CORP"),
        step(kDesktops,
             [](QWidget& d) {
                 d.findChild<QTableWidget*>("desktopList")->selectRow(1);
                 click(d, "&Reset");
             }),
        step(kDesktops,
             [](QWidget& d) {
                 d.findChild<QTableWidget*>("desktopList")->selectRow(1);
                 click(d, "Co&nnect");
             }),
    });

    EXPECT_EQ(m_steps_left, 0u);
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_BROKER_SESSION);
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.ip_address, "127.0.0.4");
    EXPECT_EQ(outcome.target.connect_tag, "KELM-TAG-2222222222");
    const std::string requests = record();
    EXPECT_NE(requests.find("reset"), std::string::npos) << requests;
    EXPECT_NE(requests.find("kd-2"), std::string::npos) << requests;
    for (const char* secret : {"135790", "4321999", "Win-Pa55"})
        expect_kept_secret(secret);
}

TEST_F(QtEndToEndTest, KelmNextTokenModeAsksForTheNextCode)
{
    start_broker(R"(
[account]
user = erin
password = unused

[kelm]
screens = securid-passcode
securid-mode = next-token
passcode = 135790
tokencode = 246801

[broker]
protocols = kelm

[desktop]
id = kd-1
name = Kelm One
ip-address = 127.0.0.1
port = 4172
connect-tag = KELM-TAG-1111111111
)");
    const Outcome outcome = run({
        type_address(world.url()),
        press(kCertFail, " Co&nnect Insecurely "),
        passcode("erin", "135790"),
        step("enter_token_interactionClass",
             [](QWidget& d) {
                 type_into(d, "token_lineEdit", "246801");
                 QTest::keyClick(d.findChild<QLineEdit*>("token_lineEdit"), Qt::Key_Return);
             }),
        press_key(kDesktops, Qt::Key_Return),
    });
    EXPECT_EQ(m_steps_left, 0u);
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.connect_tag, "KELM-TAG-1111111111");
    for (const char* secret : {"135790", "246801"})
        expect_kept_secret(secret);
}

struct BackRow
{
    const char* name;
    std::function<std::deque<Step>(const std::string& url)> steps;
};

// Test names and failure messages name the row, not its bytes.
void PrintTo(const BackRow& row, std::ostream* out)
{
    *out << row.name;
}

const BackRow kBackRows[] = {
    {"certificate_cancelled",
     [](const std::string& url) {
         return std::deque<Step>{type_address(url), press(kCertFail, "&Cancel"), close_frame(kAddress)};
     }},
    {"disclaimer_declined",
     [](const std::string& url) {
         return std::deque<Step>{type_address(url), press(kCertFail, " Co&nnect Insecurely "),
                                 sign_in("alice", "Old-Pa55", "CORP"), press(kDisclaimer, "&Cancel"),
                                 close_frame(kAddress)};
     }},
    {"frame_closed_at_sign_in",
     [](const std::string& url) {
         return std::deque<Step>{type_address(url), press(kCertFail, " Co&nnect Insecurely "),
                                 close_frame("domain_login_interactionClass")};
     }},
};

class BackToAddressTest : public QtEndToEndTest, public ::testing::WithParamInterface<BackRow>
{
};

TEST_P(BackToAddressTest, EndsWithoutASessionOnceTheUserClosesTheWindow)
{
    start_broker(R"(
[account]
user = alice
password = Old-Pa55
domain = CORP
disclaimer = Declined in this test.

[desktop]
id = win-a
name = Windows A
ip-address = 127.0.0.1
port = 4172
connect-tag = CT-A-0123456789
)");
    const Outcome outcome = run(GetParam().steps(world.url()));
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_NO_SESSION);
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_TRUE(outcome.closing);
    EXPECT_EQ(record().find("get-resource"), std::string::npos) << "no desktop was asked for";
    expect_kept_secret("Old-Pa55");
}

INSTANTIATE_TEST_SUITE_P(Rows, BackToAddressTest, ::testing::ValuesIn(kBackRows),
                         [](const ::testing::TestParamInfo<BackRow>& info) { return std::string(info.param.name); });


const char* const kStatus = "status_interactionClass";

// While the address is checked the status window says so; the user ends the
// wait with its Cancel button or Escape (back to the address, no error), or
// closes the window (the phase ends).
Step stop_the_check(std::function<void(QWidget&)> act)
{
    return step(kStatus, [act](QWidget& d) {
        auto* text = d.findChild<QLabel*>("status_message_label");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), "Determining endpoint type");
        act(d);
    });
}

struct CheckRow
{
    const char* name;
    std::function<void(QWidget&)> act;
    bool back_to_address;
};

void PrintTo(const CheckRow& row, std::ostream* out)
{
    *out << row.name;
}

const CheckRow kCheckRows[] = {
    {"cancel",
     [](QWidget& d) {
         auto* buttons = d.findChild<QDialogButtonBox*>();
         ASSERT_NE(buttons, nullptr);
         QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
     },
     true},
    {"escape", [](QWidget& d) { QTest::keyClick(&d, Qt::Key_Escape); }, true},
    {"frame_closed",
     [](QWidget& d) {
         QCloseEvent event;
         QCoreApplication::sendEvent(d.windowHandle(), &event);
     },
     false},
};

class SilentAddressTest : public QtEndToEndTest, public ::testing::WithParamInterface<CheckRow>
{
};

TEST_P(SilentAddressTest, TheWaitForACheckEndsWhenTheUserSaysSo)
{
    SilentAddress silent;
    std::deque<Step> steps{type_address(silent.url()), stop_the_check(GetParam().act)};
    if (GetParam().back_to_address)
        steps.push_back(close_frame(kAddress));
    const Outcome outcome = run(steps);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_NO_SESSION);
    EXPECT_TRUE(outcome.closing);
}

INSTANTIATE_TEST_SUITE_P(Rows, SilentAddressTest, ::testing::ValuesIn(kCheckRows),
                         [](const ::testing::TestParamInfo<CheckRow>& info) { return std::string(info.param.name); });
}  // namespace

// The address dialog comes back with its text selected after a refusal or a
// stopped check (a window manager's activation selects it; the offscreen
// platform does not, so the user here clicks into the field and selects it
// with Ctrl+A): the first Return checks the address again.
namespace
{
Step one_return_at_the_selected_address()
{
    return step(kAddress, [](QWidget& d) {
        QLineEdit* edit = d.findChild<QComboBox*>("broker_comboBox")->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(d.focusWidget(), Qt::Key_A, Qt::ControlModifier);
        ASSERT_TRUE(edit->hasSelectedText());
        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
    });
}

TEST_F(QtEndToEndTest, AfterARefusedPasscodeOneReturnConnectsAgain)
{
    start_broker(R"(
[account]
user = erin
password = unused

[kelm]
screens = securid-passcode
passcode = 135790

[broker]
protocols = kelm
)");
    const Outcome outcome = run({
        type_address(world.url()),
        press(kCertFail, " Co&nnect Insecurely "),
        passcode("erin", "000000"),
        press_key(kError, Qt::Key_Escape),
        one_return_at_the_selected_address(),
        press(kCertFail, "&Cancel"),
        close_frame(kAddress),
    });
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_NO_SESSION);
}

TEST_F(QtEndToEndTest, AfterAStoppedCheckOneReturnChecksAgain)
{
    SilentAddress silent;
    auto escape = [](QWidget& d) { QTest::keyClick(&d, Qt::Key_Escape); };
    const Outcome outcome = run({type_address(silent.url()), stop_the_check(escape), one_return_at_the_selected_address(),
                                 stop_the_check(escape), close_frame(kAddress)});
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_TRUE(outcome.closing);
}
}  // namespace

namespace
{
const char* const kNewPin = "enter_pin_interactionClass";

// A new PIN typed twice and sent.
Step new_pin(const char* pin)
{
    return step(kNewPin, [pin](QWidget& d) {
        type_into(d, "pin_lineEdit", pin);
        type_into(d, "pin_lineEdit_2", pin);
        click(d, "OK");
    });
}

// The new-PIN dialog asked for again after the disclaimer was escaped: the
// last attempt's PINs are gone and the focus waits in the first field, not
// on OK.
TEST_F(QtEndToEndTest, TheNewPinDialogAskedAgainStartsEmptyInItsFirstField)
{
    start_broker(R"(
[account]
user = erin
password = unused
disclaimer = Kelm desktops are for work only.

[kelm]
screens = securid-passcode disclaimer
securid-mode = new-pin
passcode = 135790
new-pin-passcode = 4321999

[broker]
protocols = kelm
)");
    const Outcome outcome = run({
        type_address(world.url()),
        press(kCertFail, " Co&nnect Insecurely "),
        passcode("erin", "135790"),
        new_pin("4321"),
        press_key("wait_for_next_token_interactionClass", Qt::Key_Return),
        passcode("erin", "4321999"),
        press_key(kDisclaimer, Qt::Key_Escape),
        type_address(world.url()),
        press(kCertFail, " Co&nnect Insecurely "),
        passcode("erin", "135790"),
        step(kNewPin,
             [](QWidget& d) {
                 EXPECT_EQ(d.findChild<QLineEdit*>("pin_lineEdit")->text().toStdString(), "");
                 EXPECT_EQ(d.findChild<QLineEdit*>("pin_lineEdit_2")->text().toStdString(), "");
                 ASSERT_NE(d.focusWidget(), nullptr);
                 EXPECT_EQ(d.focusWidget()->objectName().toStdString(), "pin_lineEdit");
                 EXPECT_FALSE(find_button(d, "OK")->isEnabled());
                 QCloseEvent event;
                 QCoreApplication::sendEvent(d.windowHandle(), &event);
             }),
    });
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_FALSE(outcome.handed_out);
    expect_kept_secret("4321");
}
}  // namespace

// A cancel once an address was given starts the sign-in again at the address
// dialog, which shows that address where it stood; the broker is not asked
// again until the user says so. Cancel on the address dialog itself starts
// again too, with the dialog in its place; the frame's close box ends it.
namespace
{
void click_standard(QWidget& dialog, QDialogButtonBox::StandardButton which)
{
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(which), nullptr);
    QTest::mouseClick(buttons->button(which), Qt::LeftButton);
}

struct CancelRow
{
    const char* name;
    std::function<std::deque<Step>(const std::string& url)> until_cancelled;
};

void PrintTo(const CancelRow& row, std::ostream* out)
{
    *out << row.name;
}

const CancelRow kCancelRows[] = {
    {"escape_at_sign_in",
     [](const std::string& url) {
         return std::deque<Step>{type_address(url), press(kCertFail, " Co&nnect Insecurely "),
                                 press_key("domain_login_interactionClass", Qt::Key_Escape)};
     }},
    {"cancel_at_sign_in",
     [](const std::string& url) {
         return std::deque<Step>{type_address(url), press(kCertFail, " Co&nnect Insecurely "),
                                 step("domain_login_interactionClass",
                                      [](QWidget& d) { click_standard(d, QDialogButtonBox::Cancel); })};
     }},
    {"certificate_cancelled",
     [](const std::string& url) { return std::deque<Step>{type_address(url), press(kCertFail, "&Cancel")}; }},
};

class CancelTest : public QtEndToEndTest, public ::testing::WithParamInterface<CancelRow>
{
};

TEST_P(CancelTest, ACancelShowsTheAddressAgainWithoutAskingTheBroker)
{
    start_broker(R"(
[account]
user = alice
password = Old-Pa55
domain = CORP
)");
    const std::string url = world.url();
    size_t requests_before_cancel = 0;
    std::vector<QPoint> address_places;
    std::deque<Step> steps = GetParam().until_cancelled(url);
    // The step before the cancel notes what the broker got so far.
    Step cancel = steps.back();
    steps.pop_back();
    steps.push_back(step(cancel.dialog.c_str(), [&, act = cancel.act](QWidget& d) {
        requests_before_cancel = world.requests().size();
        act(d);
    }));
    for (const char* button : {"Cancel", "Escape", "close"})
        steps.push_back(step(kAddress, [&, button](QWidget& d) {
            EXPECT_EQ(d.findChild<QComboBox*>("broker_comboBox")->currentText().toStdString(), url);
            address_places.push_back(d.pos());
            if (std::string(button) == "Cancel")
                click_standard(d, QDialogButtonBox::Cancel);
            else if (std::string(button) == "Escape")
                QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Escape);
            else
            {
                QCloseEvent event;
                QCoreApplication::sendEvent(d.windowHandle(), &event);
            }
        }));
    const Outcome outcome = run(steps);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_EQ(std::count(m_done.begin(), m_done.end(), std::string(kCertFail)), 1)
        << "the certificate warning came again";
    EXPECT_EQ(world.requests().size(), requests_before_cancel) << "the broker was asked again:\n" << record();
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_NO_SESSION);
    EXPECT_TRUE(outcome.closing);
    ASSERT_EQ(address_places.size(), 3u);
    EXPECT_EQ(address_places[1], address_places[0]) << "the address dialog moved";
    EXPECT_EQ(address_places[2], address_places[0]) << "the address dialog moved";
}

INSTANTIATE_TEST_SUITE_P(Rows, CancelTest, ::testing::ValuesIn(kCancelRows),
                         [](const ::testing::TestParamInfo<CancelRow>& info) { return std::string(info.param.name); });

// The address dialog shown again after its Cancel was clicked waits in the
// address field, as after Escape: what is typed next is the address, and
// Return goes on with it instead of cancelling again. So does the dialog
// shown again after a cancelled certificate warning.
TEST_F(QtEndToEndTest, AfterCancelTheAddressDialogWaitsInItsAddressField)
{
    start_broker(R"(
[account]
user = alice
password = Old-Pa55
domain = CORP
)");
    const std::string url = world.url();
    std::vector<std::string> typed_into;
    auto type_where_the_cursor_is = [&](QWidget& d) {
        QWidget* focused = d.focusWidget();
        auto* box = d.findChild<QComboBox*>("broker_comboBox");
        const bool in_address = focused && (focused == box || focused == box->lineEdit());
        typed_into.push_back(in_address ? "address" : focused ? focused->objectName().toStdString() : "none");
        if (!in_address)
            return false;
        box->lineEdit()->selectAll();
        QTest::keyClicks(focused, QString::fromStdString(url));
        return box->currentText().toStdString() == url;
    };
    const Outcome outcome = run({
        step(kAddress,
             [&](QWidget& d) {
                 type_where_the_cursor_is(d);
                 click_standard(d, QDialogButtonBox::Cancel);
             }),
        step(kAddress,
             [&](QWidget& d) {
                 if (type_where_the_cursor_is(d))
                     QTest::keyClick(d.focusWidget(), Qt::Key_Return);
                 else
                     close_frame(kAddress).act(d);
             }),
        press(kCertFail, "&Cancel"),
        step(kAddress,
             [&](QWidget& d) {
                 type_where_the_cursor_is(d);
                 close_frame(kAddress).act(d);
             }),
    });
    EXPECT_EQ(typed_into, (std::vector<std::string>{"address", "address", "address"}));
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_FALSE(outcome.handed_out);
}

// The sign-in dialog shown again after an Escape holds its cursor in the empty
// user name, wherever the user left it: a name typed at once goes there.
TEST_F(QtEndToEndTest, TheSignInShownAgainTakesTheNameInItsFirstEmptyField)
{
    start_broker(R"(
[account]
user = alice
password = Old-Pa55
domain = CORP
domain = LAB
)");
    const std::string url = world.url();
    const char* const kSignIn = "domain_login_interactionClass";
    std::string focused_again;
    const Outcome outcome = run({
        type_address(url),
        press(kCertFail, " Co&nnect Insecurely "),
        step(kSignIn,
             [](QWidget& d) {
                 auto* domains = d.findChild<QComboBox*>("domain_comboBox");
                 QTest::mouseClick(domains->lineEdit() ? static_cast<QWidget*>(domains->lineEdit()) : domains,
                                   Qt::LeftButton);
                 domains->setFocus(Qt::MouseFocusReason);
                 QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Escape);
             }),
        type_address(url),
        press(kCertFail, " Co&nnect Insecurely "),
        step(kSignIn,
             [&](QWidget& d) {
                 if (d.focusWidget())
                     focused_again = d.focusWidget()->objectName().toStdString();
                 QTest::keyClicks(d.focusWidget() ? d.focusWidget() : &d, "alice");
                 QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Tab);
                 QTest::keyClicks(d.focusWidget() ? d.focusWidget() : &d, "Old-Pa55");
                 QCloseEvent event;
                 QCoreApplication::sendEvent(d.windowHandle(), &event);
             }),
    });
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_EQ(focused_again, "username_lineEdit");
    EXPECT_FALSE(outcome.handed_out);
}
}  // namespace

// ------------------------------------------------------------------ smart card

// A SoftHSM2 token reached through p11-kit's proxy, as the program reaches a
// card; a Kelm broker that insists on a client certificate of the card CA on
// every handshake, the broker-type probe's included, and confirms it on its
// certificate screen.
namespace
{
using smartcard_sign_in_world::BrokerKind;
using smartcard_sign_in_world::card_ca;
using smartcard_sign_in_world::card_scenario;

const char* const kPin = "smartcard_pin_interaction";
const char* const kCertificates = "smartcard_cert_select_interaction";

Step type_pin(const char* pin, std::string* notice = nullptr)
{
    return step(kPin, [pin, notice](QWidget& d) {
        if (notice)
        {
            auto* label = d.findChild<QLabel*>("notice");
            *notice = label && label->isVisibleTo(&d) ? label->text().toStdString() : std::string();
        }
        auto* field = d.findChild<QLineEdit*>("pin_lineEdit");
        EXPECT_EQ(field->echoMode(), QLineEdit::Password) << "the PIN is masked";
        type_into(d, "pin_lineEdit", pin);
        click(d, "&OK");
    });
}

// The list's columns.
enum CertificateColumn
{
    kHolderColumn,
    kSubjectColumn,
    kIssuerColumn,
    kValidUntilColumn,
    kCertificateColumns
};

// What the list's own delegate needs to draw a cell whole: a narrower column
// draws it shortened.
int width_of_whole_cell(QTreeWidget& list, int row, int column)
{
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.font = list.font();
    return list.itemDelegate()->sizeHint(option, list.model()->index(row, column)).width();
}

bool cell_shown_whole(QTreeWidget& list, int row, int column)
{
    return list.header()->sectionSize(column) >= width_of_whole_cell(list, row, column);
}

// Every column inside the list's width, nothing to scroll sideways to: the
// holder and the end of validity whole, the issuer whole where the list has
// the room for it beside a third of the subject.
void expect_columns_in_view(QTreeWidget& list)
{
    QHeaderView& header = *list.header();
    const int viewport = list.viewport()->width();
    EXPECT_LE(header.length(), viewport) << "no column runs past the list " << viewport << " wide";
    for (int i = 0; i < list.topLevelItemCount(); ++i)
    {
        const std::string holder = list.topLevelItem(i)->text(kHolderColumn).toStdString();
        if (holder.size() < 100)
            EXPECT_TRUE(cell_shown_whole(list, i, kHolderColumn)) << holder << " is cut";
        const int end = list.fontMetrics().horizontalAdvance(list.topLevelItem(i)->text(kValidUntilColumn));
        const int issuer = list.fontMetrics().horizontalAdvance(list.topLevelItem(i)->text(kIssuerColumn));
        EXPECT_GE(header.sectionSize(kValidUntilColumn), end) << "\"Valid until\" is cut";
        if (issuer + end < (viewport - header.sectionSize(kHolderColumn)) * 2 / 3)
            EXPECT_GE(header.sectionSize(kIssuerColumn), issuer)
                << list.topLevelItem(i)->text(kIssuerColumn).toStdString() << " is cut in a list " << viewport
                << " wide";
    }
}

// At the dialog's first size on this (small) screen, then as wide as it
// opens on a full-HD one.
void expect_issuer_and_end_whole_in_view(QTreeWidget& list)
{
    expect_columns_in_view(list);
    QWidget& dialog = *list.window();
    const QSize first = dialog.size();
    dialog.resize(980, first.height());
    QCoreApplication::processEvents();
    expect_columns_in_view(list);
    dialog.resize(first);
    QCoreApplication::processEvents();
}

// Below the list the chosen certificate stands whole.
void expect_chosen_shown_whole(QWidget& dialog, QTreeWidget& list)
{
    auto* details = dialog.findChild<QPlainTextEdit*>("chosenDetails");
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisibleTo(&dialog));
    QTreeWidgetItem* chosen = list.currentItem();
    ASSERT_NE(chosen, nullptr);
    const QString shown = details->toPlainText();
    for (int column = 0; column < kCertificateColumns; ++column)
        EXPECT_TRUE(shown.contains(chosen->text(column))) << shown.toStdString();
}

class QtSmartcardEndToEndTest : public QtEndToEndTest
{
protected:
    QtSmartcardEndToEndTest()
    {
        ca_file = home.path().toStdString() + "/card_ca.pem";
        std::ofstream(ca_file) << card_ca().cert_pem();
    }
    ~QtSmartcardEndToEndTest() override
    {
        if (m_card_may_hang_at_exit)
            return;
        BackgroundCall::wait_until_none_running();
        // A transport's worker given up on while the card signed, a watch
        // or a close on its way out: none outlives the card.
        halv_test::poll_patiently([] { return LingeringWork::wait_until_none(std::chrono::milliseconds(100)); },
                                  "the card's threads to end", std::chrono::milliseconds(1));
    }

    void add_card_identity(const std::string& name, unsigned char id, const halv_test::KeyAndCert* issuer)
    {
        halv_test::CardIdentity identity;
        identity.common_name = name;
        identity.id = {id};
        identity.issuer = issuer;
        token.add_identity(identity);
    }

    halv_test::SoftHsmToken token;
    std::string ca_file;
    // A card call the user gave up on is left to itself, as the program does.
    bool m_card_may_hang_at_exit = false;
};

}  // namespace

TEST_F(QtSmartcardEndToEndTest, WrongPinThenRightSignsInToABrokerThatInsistsOnTheCard)
{
    add_card_identity("Card User", 1, &card_ca());
    start_broker(card_scenario(ca_file, "require", BrokerKind::Kelm));
    std::string second_notice;
    const Outcome outcome = run(
        {
            type_address(world.url()),
            type_pin("999999"),
            type_pin("123456", &second_notice),
            press(kCertFail, " Co&nnect Insecurely "),
            step(kDesktops, [](QWidget& d) { click(d, "Co&nnect"); }),
        },
        /*with_card=*/true);

    EXPECT_EQ(m_steps_left, 0u);
    EXPECT_EQ(second_notice.rfind("The PIN was not accepted. Please try again.", 0), 0u) << second_notice;
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_BROKER_SESSION);
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.connect_tag, "CT-CARD-0123456789");
    EXPECT_TRUE(outcome.card_handed_on);
    EXPECT_TRUE(outcome.ends_on_removal);
    const std::string requests = record();
    // The probe's request at the Kelm path (this broker answers the
    // connection manager's path with 404 and records nothing there).
    EXPECT_NE(requests.find("/broker/xml ? session=missing client-certificate=Card%20User"), std::string::npos)
        << "the probe presented the card too:\n" << requests;
    EXPECT_NE(requests.find("screen=cert-auth accept=true client-certificate=Card%20User"), std::string::npos)
        << requests;
    EXPECT_NE(requests.find("cert-auth"), std::string::npos) << requests;
    expect_kept_secret("999999");
    expect_kept_secret("123456");
}

// A card sign-in that ends without a session closes the card: cancelled at
// the broker's certificate warning, or with its disclaimer declined, the next
// sign-in of the same client asks for the PIN again, and the card checks it
// (a wrong one is refused) before a session is reached.
TEST_F(QtSmartcardEndToEndTest, AnAbandonedSignInClosesTheCardAndTheNextOneAsksForThePin)
{
    add_card_identity("Card User", 1, &card_ca());
    start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager,
                               "[account]\ndisclaimer = Declined once in this test.\n"));
    std::string after_cancel;
    std::string after_decline;
    const Outcome outcome = run(
        {
            type_address(world.url()),
            type_pin("123456"),
            press(kCertFail, "&Cancel"),
            type_address(world.url()),
            type_pin("999999", &after_cancel),
            type_pin("123456"),
            press(kCertFail, " Co&nnect Insecurely "),
            press(kDisclaimer, "&Cancel"),
            type_address(world.url()),
            type_pin("999999", &after_decline),
            type_pin("123456"),
            press(kCertFail, " Co&nnect Insecurely "),
            press(kDisclaimer, "&OK"),
            step(kDesktops, [](QWidget& d) { click(d, "Co&nnect"); }),
        },
        /*with_card=*/true);

    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_EQ(after_cancel, "") << "a fresh PIN page after the cancel";
    EXPECT_EQ(after_decline, "") << "a fresh PIN page after the decline";
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_BROKER_SESSION);
    EXPECT_TRUE(outcome.card_handed_on);
}

// The start of a certificate's SHA-256 fingerprint, as the list shows it.
std::string start_of_fingerprint(const halv_test::KeyAndCert& made)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(made.cert.get(), EVP_sha256(), digest, &length);
    QString text;
    for (unsigned int i = 0; i < 8; ++i)
        text += QString("%1%2").arg(i ? ":" : "").arg(digest[i], 2, 16, QChar('0')).toUpper();
    return text.toStdString();
}

// Two certificates of one name and authority read alike in the list: each
// row then shows the start of its certificate's SHA-256 fingerprint.
TEST_F(QtSmartcardEndToEndTest, CertificatesThatLookAlikeAreToldApartByTheirFingerprints)
{
    halv_test::CardIdentity one;
    one.key = std::shared_ptr<EVP_PKEY>(EVP_RSA_gen(2048), EVP_PKEY_free);
    one.issuer = &card_ca();
    one.made_at = std::time(nullptr);
    halv_test::CardIdentity two = one;
    two.id = {2};
    two.key = std::shared_ptr<EVP_PKEY>(EVP_RSA_gen(2048), EVP_PKEY_free);
    const std::string first = start_of_fingerprint(token.add_identity(one));
    const std::string second = start_of_fingerprint(token.add_identity(two));
    start_broker(card_scenario(ca_file, "ask", BrokerKind::Kelm));
    std::vector<std::string> rows;
    run(
        {
            type_address(world.url()),
            type_pin("123456"),
            step(kCertificates,
                 [&rows](QWidget& d) {
                     auto* list = d.findChild<QTreeWidget*>("certificates");
                     for (int i = 0; i < list->topLevelItemCount(); ++i)
                         rows.push_back(list->topLevelItem(i)->text(kHolderColumn).toStdString());
                     QCloseEvent event;
                     QCoreApplication::sendEvent(d.windowHandle(), &event);
                 }),
        },
        /*with_card=*/true);

    ASSERT_EQ(rows.size(), 2u);
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> expected = {"Card User (SHA-256 " + first + ")", "Card User (SHA-256 " + second + ")"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
}

// Each row names its holder whole, though the subject around the common name
// is longer than its column; the card's label stands above the list; two
// certificates of one holder whose ends differ by a minute (which nobody
// reads) show their fingerprints.
TEST_F(QtSmartcardEndToEndTest, EachRowNamesItsHolderWholeOnWhichCardAndTellsAlikeRowsApart)
{
    halv_test::CardIdentity first;
    first.issuer = &card_ca();
    first.made_at = std::time(nullptr);
    first.subject_entries = {{"C", "DE"},
                             {"ST", "Niedersachsen"},
                             {"L", "Braunschweig"},
                             {"O", "Halvane Test Organisation for Remote Desktops"},
                             {"OU", "Department of Information Technology and Smart Cards"},
                             {"CN", "alice"},
                             {"emailAddress", "alice.liddell@people.example.org"}};
    halv_test::CardIdentity second = first;
    second.id = {2};
    second.made_at = first.made_at + 60;
    const std::string fingerprints[] = {start_of_fingerprint(token.add_identity(first)),
                                        start_of_fingerprint(token.add_identity(second))};
    start_broker(card_scenario(ca_file, "ask", BrokerKind::Kelm));
    std::vector<std::string> holders;
    std::vector<std::string> ends;
    std::string card;
    int subjects_cut = 0;
    run(
        {
            type_address(world.url()),
            type_pin("123456"),
            step(kCertificates,
                 [&](QWidget& d) {
                     auto* label = d.findChild<QLabel*>("cardLabel");
                     card = label && label->isVisibleTo(&d) ? label->text().toStdString() : std::string();
                     auto* list = d.findChild<QTreeWidget*>("certificates");
                     ASSERT_NE(list, nullptr);
                     EXPECT_EQ(list->headerItem()->text(kHolderColumn), "Holder");
                     expect_issuer_and_end_whole_in_view(*list);
                     for (int i = 0; i < list->topLevelItemCount(); ++i)
                     {
                         holders.push_back(list->topLevelItem(i)->text(kHolderColumn).toStdString());
                         ends.push_back(list->topLevelItem(i)->text(kValidUntilColumn).toStdString());
                         EXPECT_TRUE(cell_shown_whole(*list, i, kHolderColumn)) << holders.back();
                         subjects_cut += cell_shown_whole(*list, i, kSubjectColumn) ? 0 : 1;
                     }
                     QCloseEvent event;
                     QCoreApplication::sendEvent(d.windowHandle(), &event);
                 }),
        },
        /*with_card=*/true);

    EXPECT_EQ(card, "Smart card: Halvane Test Card");
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_NE(ends[0], ends[1]) << "the ends differ by a minute";
    std::sort(holders.begin(), holders.end());
    std::vector<std::string> expected = {"alice (SHA-256 " + fingerprints[0] + ")",
                                         "alice (SHA-256 " + fingerprints[1] + ")"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(holders, expected);
    EXPECT_EQ(subjects_cut, 2) << "the subjects are longer than their column, so the holder is what tells";
}

TEST_F(QtSmartcardEndToEndTest, TwoFittingCertificatesAreOfferedAndTheChosenOneSignsIn)
{
    add_card_identity("Card User One", 1, &card_ca());
    add_card_identity("Card User Two", 2, &card_ca());
    add_card_identity("Not For This Broker", 3, nullptr);
    start_broker(card_scenario(ca_file, "ask", BrokerKind::Kelm));
    std::vector<std::string> rows;
    const Outcome outcome = run(
        {
            type_address(world.url()),
            type_pin("123456"),
            step(kCertificates,
                 [&rows](QWidget& d) {
                     auto* list = d.findChild<QTreeWidget*>("certificates");
                     expect_issuer_and_end_whole_in_view(*list);
                     for (int i = 0; i < list->topLevelItemCount(); ++i)
                     {
                         rows.push_back(list->topLevelItem(i)->text(kHolderColumn).toStdString() + " | " +
                                        list->topLevelItem(i)->text(kSubjectColumn).toStdString() + " | " +
                                        list->topLevelItem(i)->text(kIssuerColumn).toStdString() + " | " +
                                        list->topLevelItem(i)->text(kValidUntilColumn).toStdString());
                         if (list->topLevelItem(i)->text(0).contains("Two"))
                             list->setCurrentItem(list->topLevelItem(i));
                     }
                     expect_chosen_shown_whole(d, *list);
                     click(d, "&OK");
                 }),
            press(kCertFail, " Co&nnect Insecurely "),
            step(kDesktops, [](QWidget& d) { click(d, "Co&nnect"); }),
        },
        /*with_card=*/true);

    EXPECT_EQ(m_steps_left, 0u);
    ASSERT_EQ(rows.size(), 2u) << "the certificate of another authority is not offered";
    std::sort(rows.begin(), rows.end());
    EXPECT_NE(rows[0].find("Card User One"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("Card User Two"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("Halvane Card CA"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find(" UTC"), std::string::npos) << "valid until: " << rows[1];
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_BROKER_SESSION);
    EXPECT_NE(record().find("client-certificate=Card%20User%20Two"), std::string::npos) << record();
    EXPECT_EQ(record().find("client-certificate=Card%20User%20One"), std::string::npos) << "the chosen one only";
}

// Two cards in two readers (two SoftHSM2 tokens through p11-kit's proxy):
// before the PIN the user chooses one by its label and reader, and the
// chosen card signs in, its PIN asked; the other is never used.
TEST_F(QtSmartcardEndToEndTest, OfTwoCardsTheChosenOneSignsIn)
{
    add_card_identity("Card User One", 1, &card_ca());
    token.add_token("Second Card");
    add_card_identity("Card User Two", 2, &card_ca());
    start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    std::vector<std::string> rows;
    std::string pin_card;
    const Outcome outcome = run(
        {
            type_address(world.url()),
            step("smartcard_cert_select_interaction|smartcard_pin_interaction",
                 [&rows](QWidget& d) {
                     if (d.objectName() == kPin)
                     {
                         ADD_FAILURE() << "the PIN is asked before a card was chosen";
                         QCloseEvent event;
                         QCoreApplication::sendEvent(d.windowHandle(), &event);
                         return;
                     }
                     auto* list = d.findChild<QTreeWidget*>("cards");
                     ASSERT_NE(list, nullptr) << "the cards are offered";
                     for (int i = 0; i < list->topLevelItemCount(); ++i)
                     {
                         rows.push_back(list->topLevelItem(i)->text(0).toStdString() + " | " +
                                        list->topLevelItem(i)->text(1).toStdString());
                         if (list->topLevelItem(i)->text(0) == "Second Card")
                             list->setCurrentItem(list->topLevelItem(i));
                     }
                     click(d, "&OK");
                 }),
            step(kPin,
                 [&pin_card](QWidget& d) {
                     for (QLabel* label : d.findChildren<QLabel*>())
                         if (label->isVisibleTo(&d) && label->text().contains("Card"))
                             pin_card += label->text().toStdString() + "\n";
                     type_into(d, "pin_lineEdit", "123456");
                     click(d, "&OK");
                 }),
            press(kCertFail, " Co&nnect Insecurely "),
            step(kDesktops, [](QWidget& d) { click(d, "Co&nnect"); }),
        },
        /*with_card=*/true);

    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    ASSERT_EQ(rows.size(), 2u);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows[0].rfind("Halvane Test Card | ", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("Second Card | ", 0), 0u) << rows[1];
    EXPECT_GT(rows[0].size(), std::string("Halvane Test Card | ").size()) << "the reader is named";
    EXPECT_NE(pin_card.find("Second Card"), std::string::npos) << "the PIN is asked for the chosen card: " << pin_card;
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_BROKER_SESSION);
    EXPECT_NE(record().find("client-certificate=Card%20User%20Two"), std::string::npos) << record();
    EXPECT_EQ(record().find("client-certificate=Card%20User%20One"), std::string::npos) << "the chosen card only";
}

TEST_F(QtSmartcardEndToEndTest, ACardWithoutACertificateOfTheBrokersAuthorityIsReported)
{
    add_card_identity("Not For This Broker", 3, nullptr);
    start_broker(card_scenario(ca_file, "require", BrokerKind::Kelm));
    const Outcome outcome = run(
        {
            type_address(world.url()),
            type_pin("123456"),
            step(kError,
                 [](QWidget& d) {
                     bool said = false;
                     for (QLabel* label : d.findChildren<QLabel*>())
                         said = said || label->text().contains("holds no certificate that this broker accepts");
                     EXPECT_TRUE(said);
                     click(d, "OK");
                 }),
            close_frame(kAddress),
        },
        /*with_card=*/true);
    EXPECT_EQ(m_steps_left, 0u);
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_EQ(record().find("client-certificate="), std::string::npos) << "no handshake with a certificate";
}

// ------------------------------------------------------------------ the card module of the tests

// The same road through the card module of the tests, named in the settings
// as a site names its card's module: a card with an attempt counter, a PIN
// pad, and a reader it can leave. Both broker kinds: a connection manager
// that asks for the card's certificate or insists on it, and a Kelm broker
// with its certificate screen. What the client logs goes to its log file.
namespace
{
enum class Broker
{
    AskingManager,
    InsistingManager,
    Kelm
};

// A broker that answers one request per connection: every request of the
// sign-in opens a connection of its own, and the card signs each handshake
// (a client certificate's session is never resumed).
const char* const kOneRequestPerConnection = "[connection]\nrequests-per-connection = 1\n";

std::string broker_scenario(Broker broker, const std::string& ca_file, const std::string& extra)
{
    // Lines of the row's own [connection] section join the broker's.
    const std::string connection_section = "[connection]\n";
    if (extra.rfind(connection_section, 0) == 0)
    {
        std::string scenario = broker_scenario(broker, ca_file, "");
        return scenario.insert(scenario.find(connection_section) + connection_section.size(),
                               extra.substr(connection_section.size()));
    }
    // Lines of the row's own [kelm] section join the broker's.
    const std::string kelm_section = "\n[kelm]\n";
    if (broker == Broker::Kelm && extra.rfind(kelm_section, 0) == 0)
    {
        std::string scenario = card_scenario(ca_file, "require", BrokerKind::Kelm);
        const std::string screens = "screens = cert-auth\n";
        return scenario.insert(scenario.find(screens) + screens.size(), extra.substr(kelm_section.size()));
    }
    if (broker == Broker::Kelm)
        return card_scenario(ca_file, "require", BrokerKind::Kelm) + extra;
    return card_scenario(ca_file, broker == Broker::AskingManager ? "ask" : "require", BrokerKind::ConnectionManager,
                         extra);
}

// Notes the text of the error dialog and closes it.
Step note_error(std::vector<std::string>& shown)
{
    return step(kError, [&shown](QWidget& d) {
        std::string text;
        for (QLabel* label : d.findChildren<QLabel*>())
            if (!label->text().isEmpty())
                text += label->text().toStdString() + "\n";
        shown.push_back(text);
        click(d, "OK");
    });
}

class QtTestCardEndToEndTest : public QtSmartcardEndToEndTest
{
public:
    // The card's control file, for what the user does with the card.
    halv_test::TestCardControl& card() { return token.card(); }
    // What the broker has recorded so far.
    std::string broker_record() const { return record(); }
    // The broker goes away.
    void stop_broker() { world.stop_broker(); }

protected:
    QtTestCardEndToEndTest()
    {
        smartcard_sign_in_world::use_test_card_module();
        // Every line to the log file, as the program writes it.
        set_client_log_sink(nullptr);
        set_broker_log_function(nullptr);
        m_log_open = halv_event_init_defaults_ext("presession_view_qt_e2e_test", nullptr, nullptr, 0, 0, 0, 0, 0, 10, 1) == 0;
        EXPECT_TRUE(m_log_open);
        halv_event_set_filter_mode(4);
    }
    ~QtTestCardEndToEndTest() override
    {
        if (!m_card_may_hang_at_exit)
            BackgroundCall::wait_until_none_running();
        if (m_log_open)
            halv_event_close();
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "log file:\n%s\n", log_file().c_str());
    }

    std::string log_file() const
    {
        const char* path = halv_event_get_log_file_path();
        if (path == nullptr)
            return {};
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void expect_not_in_log_file(const std::string& secret)
    {
        const std::string text = log_file();
        EXPECT_FALSE(text.empty()) << "the log file was written";
        EXPECT_EQ(text.find(secret), std::string::npos) << "the log file shows " << secret;
    }

    bool m_log_open = false;
};

struct TestCardRow
{
    const char* name;
    Broker broker;
    std::vector<std::pair<std::string, std::string>> card;  // the card module's control lines
    std::string scenario;                                  // added to the broker's scenario
    // What the user does; `shown` collects the error dialogs' texts.
    std::function<std::deque<Step>(QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>& shown)>
        steps;
    bool signs_in;
    bool ends_on_removal;
    std::vector<std::string> shown;   // a part of each error dialog's text, in order
    std::vector<std::string> logged;  // lines the log file holds; "A||B": one of them
    std::string record;               // what the broker recorded (empty: nothing asked)
    bool module_loads = true;         // false: the setting names a file that is no module
    // The card's certificate comes from a CA named as the broker's but with
    // another key: its name fits, its signature does not.
    bool impostor_issuer = false;
};

// Whether `text` holds one of the "||"-separated `lines`.
bool holds_one_of(const std::string& text, const std::string& lines)
{
    size_t start = 0;
    for (;;)
    {
        const size_t end = lines.find("||", start);
        if (text.find(lines.substr(start, end - start)) != std::string::npos)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 2;
    }
}

// OpenSSL's own name of the alert with this reason, as it reports it.
std::string openssl_alert_name(int reason)
{
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
    return ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, reason));
}

// A CA with the card CA's name and another key.
const halv_test::KeyAndCert& impostor_card_ca()
{
    static const halv_test::KeyAndCert ca = [] {
        halv_test::CertOptions options;
        options.common_name = "Halvane Card CA";
        options.is_ca = true;
        return halv_test::make_certificate(options, halv_test::test_pki().ca.key, nullptr);
    }();
    return ca;
}

void PrintTo(const TestCardRow& row, std::ostream* out)
{
    *out << row.name;
}

const char* const kRightPin = "123456";
const char* const kWrongPin = "999999";

// Whether the card module has started `call` (its journal is on).
bool card_called(QtTestCardEndToEndTest& test, const std::string& call)
{
    const auto calls = test.card().journal();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// At the warning about the broker's certificate, after the card signed the
// probe's and the connection's handshakes: the card refuses every signature
// from now on, and the user goes on.
// On the desktop list, after the probe's and the sign-in's handshakes were
// signed: the card refuses from now on, and the chosen desktop's request
// needs a handshake of its own.
Step refuse_signatures_from_now(QtTestCardEndToEndTest& test)
{
    return step(kDesktops, [&test](QWidget& d) {
        test.card().set("fail", "C_Sign");
        click(d, "Co&nnect");
    });
}

std::deque<Step> connect_desktop(std::deque<Step> steps)
{
    steps.push_back(press(kCertFail, " Co&nnect Insecurely "));
    steps.push_back(step(kDesktops, [](QWidget& d) { click(d, "Co&nnect"); }));
    return steps;
}

const std::vector<TestCardRow>& test_card_rows()
{
    static const std::vector<TestCardRow> rows = {
        {"LastChanceThenRight", Broker::AskingManager, {{"tries", "2"}}, "",
         [](QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>& shown) {
             return connect_desktop({type_address(url), type_pin(kWrongPin), note_error(shown), type_pin(kRightPin)});
         },
         true, true, {"one attempt remaining before smartcard will lock"}, {"Smart card: unlocked"},
         "client-certificate=Card%20User"},
        {"LockedCard", Broker::Kelm, {{"tries", "1"}}, "",
         [](QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>& shown) {
             return std::deque<Step>{type_address(url), type_pin(kWrongPin), note_error(shown), close_frame(kAddress)};
         },
         false, false, {"The smart card is locked. Ask your administrator to unlock it."},
         {"The smart card is locked"}, ""},
        {"PinPad", Broker::InsistingManager, {{"pin_pad", "1"}, {"pad_pin", "123456"}}, "",
         [](QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>&) {
             return connect_desktop({type_address(url), step(kPin, [](QWidget& d) {
                                         auto* field = d.findChild<QLineEdit*>("pin_lineEdit");
                                         EXPECT_TRUE(field == nullptr || !field->isVisibleTo(&d))
                                             << "no field for a PIN the reader takes";
                                         click(d, "&OK");
                                     })});
         },
         true, true, {}, {"Smart card: unlocked"}, "client-certificate=Card%20User"},
        {"KelmRefusesTheCertificate", Broker::Kelm, {},
         "\n[inject]\nprotocol = kelm\nrequest = do-submit-authentication\nerror = AUTHENTICATION_FAILED\n"
         "error-message = certificate revoked\nuser-message = This certificate may not sign in.\n",
         [](QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>& shown) {
             return std::deque<Step>{type_address(url), type_pin(kRightPin), press(kCertFail, " Co&nnect Insecurely "),
                                     note_error(shown), close_frame(kAddress)};
         },
         false, false, {"This certificate may not sign in."}, {}, "screen=cert-auth accept=true"},
        {"RemovedDuringTheSignIn", Broker::InsistingManager, {}, "",
         [](QtTestCardEndToEndTest& test, const std::string& url, std::vector<std::string>& shown) {
             return std::deque<Step>{type_address(url), type_pin(kRightPin), press(kCertFail, " Co&nnect Insecurely "),
                                     step(kDesktops, [&test](QWidget&) { test.card().set("removed", "1"); }),
                                     note_error(shown), close_frame(kAddress)};
         },
         false, false, {"The smart card was removed. Insert it and sign in again."},
         {"The smart card was removed during the sign-in"}, "client-certificate=Card%20User"},
        {"VanishesDuringThePinCheck", Broker::Kelm, {{"remove_during_login", "1"}}, "",
         [](QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>& shown) {
             return std::deque<Step>{type_address(url), type_pin(kRightPin), note_error(shown), close_frame(kAddress)};
         },
         // The PIN check's own answer and the removal watcher see the card go
         // at once; either may be first, and the user is told the same.
         false, false, {"The smart card was removed. Insert it and sign in again."},
         {"The smart card left during the PIN check||The smart card was removed during the sign-in"}, ""},
        {"ModuleDoesNotLoad", Broker::AskingManager, {}, "",
         [](QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>& shown) {
             return std::deque<Step>{type_address(url), note_error(shown), close_frame(kAddress)};
         },
         false, false, {"The smart-card software could not be loaded."},
         {"Smart card: cannot load", "The smart card could not be opened: SMARTCARD_NO_MODULE"}, "", false},
        {"HangingCardLeavesTheWindowToTheUser", Broker::InsistingManager, {{"hang", "C_Login"}}, "",
         [](QtTestCardEndToEndTest& test, const std::string& url, std::vector<std::string>&) {
             return std::deque<Step>{
                 type_address(url), type_pin(kRightPin),
                 step(kStatus,
                      [](QWidget& d) {
                          auto* text = d.findChild<QLabel*>("status_message_label");
                          ASSERT_NE(text, nullptr);
                          EXPECT_EQ(text->text(), "Checking the PIN");
                          auto* buttons = d.findChild<QDialogButtonBox*>();
                          ASSERT_NE(buttons, nullptr);
                          QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                      }),
                 step(kAddress,
                      [&test](QWidget& d) {
                          // The card answers at last; nobody waits for it any more.
                          test.card().erase("hang");
                          QCloseEvent event;
                          QCoreApplication::sendEvent(d.windowHandle(), &event);
                      })};
         },
         false, false, {}, {}, ""},
        // The card's signature in the probe's handshake (once the user took
        // the broker's certificate) never comes: the window still takes
        // Escape, and the sign-in is abandoned; the card is let go, so the
        // next sign-in asks for the PIN again.
        {"HangingSignatureLeavesTheWindowToTheUser", Broker::InsistingManager, {{"hang", "C_Sign"}, {"journal", "1"}},
         "",
         [](QtTestCardEndToEndTest& test, const std::string& url, std::vector<std::string>&) {
             Step escape = stop_the_check([](QWidget& d) { QTest::keyClick(&d, Qt::Key_Escape); });
             escape.when = [&test] { return card_called(test, "C_Sign"); };
             Step again = type_address(url);
             return std::deque<Step>{type_address(url), type_pin(kRightPin), press(kCertFail, " Co&nnect Insecurely "),
                                     escape,
                                     step(kAddress,
                                          [&test, again](QWidget& d) {
                                              // The card answers at last; nobody waits for it any more.
                                              test.card().erase("hang");
                                              again.act(d);
                                          }),
                                     close_frame(kPin)};
         },
         false, false, {}, {}, ""},
        {"FullCard", Broker::AskingManager, {{"copies", "498"}}, "",
         [](QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>&) {
             return connect_desktop({type_address(url), type_pin(kRightPin)});
         },
         true, true, {}, {"more than 64 certificates on the token", "1 of 64 certificates have a private key"},
         "client-certificate=Card%20User"},
        {"ManagerRefusesTheCertificate", Broker::InsistingManager, {}, "",
         [](QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>& shown) {
             return std::deque<Step>{type_address(url), type_pin(kRightPin), press(kCertFail, " Co&nnect Insecurely "),
                                     note_error(shown), close_frame(kAddress)};
         },
         false, false, {"The broker did not accept the certificate of the smart card."},
         {"The broker did not accept the smart card's certificate (TLS alert: " +
          openssl_alert_name(SSL_R_TLSV1_ALERT_DECRYPT_ERROR) + ")"},
         "", true, true},
        // The card refuses the signature of the probe's handshake: the user
        // is told it was the card, not the address, and the card is let go.
        {"RefusedSignatureIsToldAsTheCards", Broker::InsistingManager, {{"fail", "C_Sign"}}, "",
         [](QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>& shown) {
             return std::deque<Step>{type_address(url), type_pin(kRightPin), press(kCertFail, " Co&nnect Insecurely "),
                                     note_error(shown), close_frame(kAddress)};
         },
         false, false, {"The smart card could not sign the sign-in. Take the card out, put it back and try again."},
         {"The smart card could not sign the TLS handshake with the broker", "The smart card is closed"}, ""},
        // The card signs the probe's and the connection's handshakes, then
        // refuses the next: the user is told it was the card, whichever
        // connection of the sign-in it failed, for both broker kinds.
        {"ManagerLaterRefusedSignatureIsToldAsTheCards", Broker::InsistingManager, {}, kOneRequestPerConnection,
         [](QtTestCardEndToEndTest& test, const std::string& url, std::vector<std::string>& shown) {
             return std::deque<Step>{type_address(url), type_pin(kRightPin), press(kCertFail, " Co&nnect Insecurely "),
                                     refuse_signatures_from_now(test), note_error(shown), close_frame(kAddress)};
         },
         false, false, {"The smart card could not sign the sign-in. Take the card out, put it back and try again."},
         {"The smart card could not sign the TLS handshake with the broker", "The smart card is closed"},
         "client-certificate=Card%20User"},
        {"KelmLaterRefusedSignatureIsToldAsTheCards", Broker::Kelm, {}, kOneRequestPerConnection,
         [](QtTestCardEndToEndTest& test, const std::string& url, std::vector<std::string>& shown) {
             return std::deque<Step>{type_address(url), type_pin(kRightPin), press(kCertFail, " Co&nnect Insecurely "),
                                     refuse_signatures_from_now(test), note_error(shown), close_frame(kAddress)};
         },
         false, false, {"The smart card could not sign the sign-in. Take the card out, put it back and try again."},
         {"The smart card could not sign the TLS handshake with the broker", "The smart card is closed"},
         "client-certificate=Card%20User"},
        // Trust before identity: the broker insists on the card, and its own
        // certificate is self-signed. Until the user takes it at the warning
        // the card has signed nothing and the broker has seen no certificate;
        // then the sign-in goes on with the card, and the warning comes once.
        {"UntrustedInsistingBrokerIsTakenBeforeTheCardIsShown", Broker::InsistingManager, {{"journal", "1"}}, "",
         [](QtTestCardEndToEndTest& test, const std::string& url, std::vector<std::string>&) {
             return std::deque<Step>{
                 type_address(url), type_pin(kRightPin), step(kCertFail, [&test](QWidget& d) {
                     EXPECT_FALSE(card_called(test, "C_Sign")) << "the card signed before the user took the broker";
                     EXPECT_EQ(test.broker_record().find("client-certificate="), std::string::npos)
                         << test.broker_record();
                     click(d, " Co&nnect Insecurely ");
                 }),
                 step(kDesktops, [&test](QWidget& d) {
                     EXPECT_TRUE(card_called(test, "C_Sign")) << "the card signs once the broker is taken";
                     click(d, "Co&nnect");
                 })};
         },
         true, true, {},
         {"the user decides about it before the card's is sent",
          "The broker's certificate is the one taken before the card was shown to it"},
         "/vorix-broker/xml ? session=missing client-certificate=Card%20User"},
        {"KelmSwitchesRemovalOff", Broker::Kelm, {}, "\n[kelm]\nlogout-on-cert-removal = false\n",
         [](QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>&) {
             return connect_desktop({type_address(url), type_pin(kRightPin)});
         },
         true, false, {}, {"The session goes on when the smart card is removed"}, "screen=cert-auth accept=true"},
        {"KelmEndsOnRemoval", Broker::Kelm, {}, "\n[kelm]\nlogout-on-cert-removal = true\n",
         [](QtTestCardEndToEndTest&, const std::string& url, std::vector<std::string>&) {
             return connect_desktop({type_address(url), type_pin(kRightPin)});
         },
         true, true, {}, {"The session ends when the smart card is removed"}, "screen=cert-auth accept=true"},
    };
    return rows;
}

class TestCardRoadTest : public QtTestCardEndToEndTest, public ::testing::WithParamInterface<TestCardRow>
{
};
}  // namespace

// The last attempt is said once, in one wording: by the warning after a
// wrong PIN, not again on the PIN page that follows; or on the first PIN
// page when the card comes on its last attempt, in the warning's words.
TEST_F(QtTestCardEndToEndTest, TheLastAttemptIsSaidOnceInOneWording)
{
    const std::string last_chance = "Incorrect PIN - one attempt remaining before smartcard will lock.";
    add_card_identity("Card User", 1, &card_ca());
    card().set("tries", "2");
    start_broker(broker_scenario(Broker::AskingManager, ca_file, ""));
    std::vector<std::string> shown;
    std::string first_notice;
    std::string notice_after_warning;
    run(connect_desktop({type_address(world.url()), type_pin(kWrongPin, &first_notice), note_error(shown),
                         type_pin(kRightPin, &notice_after_warning)}),
        /*with_card=*/true);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(last_chance), std::string::npos) << shown[0];
    EXPECT_EQ(first_notice, "");
    EXPECT_EQ(notice_after_warning, "") << "said by the warning, not again";
}

TEST_F(QtTestCardEndToEndTest, ACardOnItsLastAttemptSaysSoInTheWarningsWords)
{
    add_card_identity("Card User", 1, &card_ca());
    card().set("tries", "1");
    start_broker(broker_scenario(Broker::AskingManager, ca_file, ""));
    std::string notice;
    run(connect_desktop({type_address(world.url()), type_pin(kRightPin, &notice)}), /*with_card=*/true);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_EQ(notice, "Incorrect PIN - one attempt remaining before smartcard will lock.");
}

TEST_P(TestCardRoadTest, TheCardsOwnAnswersLeadTheSignIn)
{
    const TestCardRow& row = GetParam();
    add_card_identity("Card User", 1, row.impostor_issuer ? &impostor_card_ca() : &card_ca());
    for (const auto& [key, value] : row.card)
        token.card().set(key, value);
    if (!row.module_loads)
    {
        const std::string not_a_module = home.path().toStdString() + "/not_a_module.so";
        std::ofstream(not_a_module) << "not a PKCS#11 module\n";
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Halvane", "Halvane Vorix Client");
        store.setValue("smartcard_module", QString::fromStdString(not_a_module));
        store.sync();
    }
    start_broker(broker_scenario(row.broker, ca_file, row.scenario));
    std::vector<std::string> shown;
    const Outcome outcome = run(row.steps(*this, world.url(), shown), /*with_card=*/true);

    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_EQ(outcome.handed_out, row.signs_in);
    if (row.signs_in)
    {
        EXPECT_EQ(outcome.target.connect_tag, "CT-CARD-0123456789");
        EXPECT_TRUE(outcome.card_handed_on);
    }
    EXPECT_EQ(outcome.ends_on_removal, row.ends_on_removal);
    ASSERT_EQ(shown.size(), row.shown.size());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_NE(shown[i].find(row.shown[i]), std::string::npos) << shown[i];
    const std::string log = log_file();
    for (const std::string& line : row.logged)
        EXPECT_TRUE(holds_one_of(log, line)) << line;
    if (row.record.empty())
        EXPECT_EQ(record().find("client-certificate="), std::string::npos) << record();
    else
        EXPECT_NE(record().find(row.record), std::string::npos) << record();
    expect_not_in_log_file(kRightPin);
    expect_not_in_log_file(kWrongPin);
    if (!outcome.ends_on_removal)
        return;
    // The session watches the card it is handed, as the session phase does:
    // taking it out of the reader is seen.
    std::mutex mutex;
    std::condition_variable seen;
    bool removed = false;
    SmartcardRemovalMonitor watch(outcome.card, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        removed = true;
        seen.notify_all();
    });
    token.card().set("removed", "1");
    std::unique_lock<std::mutex> lock(mutex);
    halv_test::wait_patiently(seen, lock, [&] { return removed; }, "the card's removal to be seen");
}

INSTANTIATE_TEST_SUITE_P(Rows, TestCardRoadTest, ::testing::ValuesIn(test_card_rows()),
                         [](const ::testing::TestParamInfo<TestCardRow>& info) { return std::string(info.param.name); });

// The card signed the sign-in in, then its signature of a later handshake,
// made by the connected client's keep-alive worker, never comes: the user
// cancels, gets the address page back and closes the window while the card
// still hangs. Nothing waits for the worker on the window's thread; the
// worker and the card's call go on as lingering work.
TEST_F(QtTestCardEndToEndTest, CancelledWhileALaterHandshakesSignatureHangs)
{
    add_card_identity("Card User", 1, &card_ca());
    // A broker the client trusts: the connection succeeds outright, and the
    // connected client's requests go through its keep-alive worker.
    world.start_broker(broker_scenario(Broker::Kelm, ca_file, kOneRequestPerConnection), "leaf");
    Step cancel = step(kStatus, [](QWidget& d) {
        QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    cancel.when = [this] { return card_called(*this, "C_Sign"); };
    const Outcome outcome = run({type_address(world.url()), type_pin(kRightPin),
                                 step(kDesktops,
                                      [this](QWidget& d) {
                                          card().set("journal", "1");
                                          card().set("hang", "C_Sign");
                                          click(d, "Co&nnect");
                                      }),
                                 cancel, close_frame(kAddress)},
                                /*with_card=*/true);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_TRUE(outcome.closing);
    EXPECT_GT(LingeringWork::count(), 0) << "the card still hangs in the signature, and its workers with it";
    EXPECT_NE(record().find("screen=cert-auth accept=true"), std::string::npos) << record();
    // The card answers at last; the fixture waits for the workers to end.
    card().erase("hang");
}

// Without a card, a broker that insists on a client certificate ends the
// probe's handshake: the user reads that it wants a smart card.
TEST_F(QtTestCardEndToEndTest, ABrokerThatInsistsOnACardSaysSoWhenNoneIsUsed)
{
    start_broker(broker_scenario(Broker::InsistingManager, ca_file, ""));
    std::vector<std::string> shown;
    const Outcome outcome = run({type_address(world.url()), note_error(shown), close_frame(kAddress)});
    EXPECT_EQ(m_steps_left, 0u);
    EXPECT_FALSE(outcome.handed_out);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("The broker asks for a smart-card sign-in."), std::string::npos) << shown[0];
    EXPECT_NE(log_file().find("The broker asks for a client certificate (TLS alert: " +
                              openssl_alert_name(SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED) + ")"),
              std::string::npos);
}

// In the strict mode nobody can take a self-signed broker: one that insists
// on the card never sees it, the card signs nothing, and the user reads why.
TEST_F(QtTestCardEndToEndTest, AStrictSignInNeverShowsTheCardToAnUntrustedBrokerThatInsists)
{
    m_security_mode = Security::MODE_STRICT;
    add_card_identity("Card User", 1, &card_ca());
    card().set("journal", "1");
    start_broker(broker_scenario(Broker::InsistingManager, ca_file, ""));
    std::vector<std::string> shown;
    const Outcome outcome = run({type_address(world.url()), type_pin(kRightPin), note_error(shown), close_frame(kAddress)},
                                /*with_card=*/true);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_FALSE(outcome.handed_out);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("the broker's own certificate is not trusted, so the card's certificate was not sent to it"),
              std::string::npos)
        << shown[0];
    EXPECT_FALSE(card_called(*this, "C_Sign")) << "the card signed for an untrusted broker";
    EXPECT_EQ(record().find("client-certificate="), std::string::npos) << record();
}

// A certificate whose subject is 10 KB of text and control characters is
// offered on one bounded line beside the card's plain one, and signs in.
TEST_F(QtTestCardEndToEndTest, AHostileSubjectIsOfferedOnOneBoundedLine)
{
    add_card_identity("Card User", 1, &card_ca());
    halv_test::CardIdentity hostile;
    hostile.id = {2};
    hostile.issuer = &card_ca();
    hostile.has_raw_common_name = true;
    for (int i = 0; i < 10 * 1024; ++i)
        hostile.raw_common_name.push_back(i % 7 == 0 ? '\n' : i % 11 == 0 ? '\x1b' : 'h');
    token.add_identity(hostile);
    start_broker(broker_scenario(Broker::InsistingManager, ca_file, ""));
    std::vector<std::string> rows;
    const Outcome outcome = run(
        {
            type_address(world.url()),
            type_pin(kRightPin),
            step(kCertificates,
                 [&rows](QWidget& d) {
                     auto* list = d.findChild<QTreeWidget*>("certificates");
                     expect_issuer_and_end_whole_in_view(*list);
                     for (int i = 0; i < list->topLevelItemCount(); ++i)
                     {
                         rows.push_back(list->topLevelItem(i)->text(0).toStdString());
                         if (list->topLevelItem(i)->text(0).contains("hhhh"))
                             list->setCurrentItem(list->topLevelItem(i));
                     }
                     expect_chosen_shown_whole(d, *list);
                     EXPECT_LE(d.width(), 1200) << "the long subject does not widen the dialog";
                     click(d, "&OK");
                 }),
            press(kCertFail, " Co&nnect Insecurely "),
            step(kDesktops, [](QWidget& d) { click(d, "Co&nnect"); }),
        },
        /*with_card=*/true);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    ASSERT_EQ(rows.size(), 2u);
    for (const std::string& row : rows)
    {
        EXPECT_LE(row.size(), 512u) << row;
        EXPECT_TRUE(std::none_of(row.begin(), row.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            << row;
    }
    EXPECT_TRUE(outcome.handed_out);
    const std::string log = log_file();
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "no control character reaches the log file";
    expect_not_in_log_file(kRightPin);
}

// The user gives up on a card that never answers and closes the window: the
// program still ends. The sign-in runs in a process of its own (this test
// program, started again for the case below), which must end by itself.
namespace
{
const char* const kHangingCardControl = "HALV_HANGING_CARD_CONTROL";
}  // namespace

TEST_F(QtTestCardEndToEndTest, ClosedWhileTheCardHangs)
{
    const char* hanging = std::getenv(kHangingCardControl);
    if (hanging == nullptr)
        GTEST_SKIP() << "run as a process of its own by TheProgramEndsWhileTheCardStillHangs";
    // The card's control file of the starting test, which holds the hang for
    // as long as this process lives (the token's own file goes with the token).
    ::setenv("HALV_TEST_CARD_CONTROL", hanging, 1);
    add_card_identity("Card User", 1, &card_ca());
    start_broker(broker_scenario(Broker::InsistingManager, ca_file, ""));
    m_card_may_hang_at_exit = true;
    const std::string journal = std::string(hanging) + ".journal";
    const Outcome outcome = run({type_address(world.url()), type_pin(kRightPin),
                                 step(kStatus,
                                      [&journal](QWidget& d) {
                                          // Given up on once the card holds the PIN check, not before.
                                          halv_test::poll_patiently(
                                              [&journal] {
                                                  std::ifstream in(journal);
                                                  std::string call;
                                                  while (std::getline(in, call))
                                                      if (call == "C_Login")
                                                          return true;
                                                  return false;
                                              },
                                              "the card to begin the PIN check");
                                          QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(
                                                                QDialogButtonBox::Cancel),
                                                            Qt::LeftButton);
                                      }),
                                 close_frame(kAddress)},
                                /*with_card=*/true);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_EQ(BackgroundCall::running(), 2) << "the card still holds the PIN check, and the card's logout waits behind it";
    std::printf("closed with the card hanging\n");
    std::fflush(stdout);
}

// The user closes the window while the card is open, and the card never
// lets its module be finalised: closing returns at once (the token closes on
// a thread of its own), and the process ends as the program does, without
// exit handlers under the thread still inside the module.
namespace
{
const char* const kFinalizingCardControl = "HALV_FINALIZING_CARD_CONTROL";
}  // namespace

TEST_F(QtTestCardEndToEndTest, ClosedWhileTheCardsModuleWillNotFinalise)
{
    const char* hanging = std::getenv(kFinalizingCardControl);
    if (hanging == nullptr)
        GTEST_SKIP() << "run as a process of its own by TheProgramEndsWhileTheCardsCloseHangs";
    ::setenv("HALV_TEST_CARD_CONTROL", hanging, 1);
    add_card_identity("Card User", 1, &card_ca());
    start_broker(broker_scenario(Broker::InsistingManager, ca_file, ""));
    m_card_may_hang_at_exit = true;
    const Outcome outcome = run({type_address(world.url()), close_frame(kPin)}, /*with_card=*/true);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_TRUE(outcome.closing);
    halv_test::poll_patiently([] { return BackgroundCall::running() == 0; }, "the card's open to end");
    EXPECT_GT(LingeringWork::count(), 0) << "the card's close still hangs in C_Finalize";
    std::printf("closed while the card's module will not finalise: %s\n", HasFailure() ? "failed" : "passed");
    std::fflush(nullptr);
    // As the program ends (client/program_end.h): the C library's exit
    // handlers would tear down p11-kit and the module under the close.
    _exit(HasFailure() ? 1 : 0);
}

TEST(HangingCardAtExit, TheProgramEndsWhileTheCardsCloseHangs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString control = folder.path() + "/card";
    std::ofstream(control.toStdString()) << "hang=C_Finalize\n";
    // The child ends without destructors: what it makes goes with this folder.
    const QString scratch = folder.path() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(scratch));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", scratch);
    environment.insert(kFinalizingCardControl, control);
    environment.insert("HALV_TEST_CARD_CONTROL", control);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    halv_test::end_with_this_process(child);
    child.start(QFileInfo("/proc/self/exe").canonicalFilePath(),
                {"--gtest_filter=QtTestCardEndToEndTest.ClosedWhileTheCardsModuleWillNotFinalise", "--gtest_brief=1"});
    ASSERT_TRUE(child.waitForStarted());
    halv_test::WaitReport waiting("the program to end while the card's module will not finalise");
    while (!child.waitForFinished(static_cast<int>(waiting.until_next().count())))
        waiting.now_and_then();
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("closed while the card's module will not finalise: passed"), std::string::npos) << output;
}

TEST(HangingCardAtExit, TheProgramEndsWhileTheCardStillHangs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString control = folder.path() + "/card";
    std::ofstream(control.toStdString()) << "hang=C_Login\njournal=1\n";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kHangingCardControl, control);
    // The token restores this when it goes, so the card stays hanging.
    environment.insert("HALV_TEST_CARD_CONTROL", control);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    halv_test::end_with_this_process(child);
    child.start(QFileInfo("/proc/self/exe").canonicalFilePath(),
                {"--gtest_filter=QtTestCardEndToEndTest.ClosedWhileTheCardHangs", "--gtest_brief=1"});
    ASSERT_TRUE(child.waitForStarted());
    halv_test::WaitReport waiting("the program to end while the card hangs");
    while (!child.waitForFinished(static_cast<int>(waiting.until_next().count())))
        waiting.now_and_then();
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("closed with the card hanging"), std::string::npos) << output;
}

// ------------------------------------------------------------------ choosing the card

namespace
{
QCheckBox* card_box(QWidget& dialog)
{
    auto* box = dialog.findChild<QCheckBox*>("smartcard_checkBox");
    EXPECT_NE(box, nullptr);
    EXPECT_TRUE(box && box->isVisibleTo(&dialog)) << "the address dialog offers the card";
    return box;
}

bool some_dialog_shown(const char* name)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == name && window->isVisible())
            return true;
    return false;
}
}  // namespace

// Started from the menu, without the card on the command line: the user
// ticks the card in the address dialog and signs in with it.
TEST_F(QtSmartcardEndToEndTest, TheCardTickedInTheAddressDialogSignsIn)
{
    add_card_identity("Card User", 1, &card_ca());
    start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    const Outcome outcome = run({
        step(kAddress,
             [url = world.url()](QWidget& d) {
                 QCheckBox* box = card_box(d);
                 ASSERT_NE(box, nullptr);
                 EXPECT_FALSE(box->isChecked());
                 EXPECT_EQ(box->text(), "Sign in with a smart card");
                 QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
                 EXPECT_TRUE(box->isChecked());
                 QLineEdit* edit = d.findChild<QComboBox*>("broker_comboBox")->lineEdit();
                 edit->selectAll();
                 QTest::keyClicks(edit, QString::fromStdString(url));
                 QTest::keyClick(edit, Qt::Key_Return);
             }),
        type_pin("123456"),
        press(kCertFail, " Co&nnect Insecurely "),
        step(kDesktops, [](QWidget& d) { click(d, "Co&nnect"); }),
    });
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_TRUE(outcome.handed_out);
    EXPECT_TRUE(outcome.card_handed_on);
    EXPECT_NE(record().find("client-certificate=Card%20User"), std::string::npos) << record();
}

// The broker insists on a card the user did not choose: after the message
// the address dialog has the card ticked, and Return signs in with it.
TEST_F(QtSmartcardEndToEndTest, ABrokerThatAsksForACardOffersItTickedForTheNextTry)
{
    add_card_identity("Card User", 1, &card_ca());
    start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    std::string said;
    bool ticked = false;
    const Outcome outcome = run({
        type_address(world.url()),
        step(kError,
             [&said](QWidget& d) {
                 for (QLabel* label : d.findChildren<QLabel*>())
                     said += label->text().toStdString() + "\n";
                 click(d, "OK");
             }),
        step(kAddress,
             [&ticked](QWidget& d) {
                 QCheckBox* box = card_box(d);
                 ticked = box && box->isChecked();
                 QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Return);
             }),
        type_pin("123456"),
        press(kCertFail, " Co&nnect Insecurely "),
        step(kDesktops, [](QWidget& d) { click(d, "Co&nnect"); }),
    });
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_NE(said.find("The broker asks for a smart-card sign-in."), std::string::npos) << said;
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(outcome.handed_out);
    EXPECT_TRUE(outcome.card_handed_on);
}

// The card taken out while its PIN dialog waits: the dialog goes, the user
// reads why, and the address dialog comes back alone.
TEST_F(QtTestCardEndToEndTest, TheCardTakenOutWhileThePinDialogWaitsClosesIt)
{
    add_card_identity("Card User", 1, &card_ca());
    start_broker(broker_scenario(Broker::InsistingManager, ca_file, ""));
    std::vector<std::string> shown;
    bool pin_with_error = true;
    bool pin_with_address = true;
    const Outcome outcome = run(
        {
            type_address(world.url()),
            step(kPin, [this](QWidget&) { card().set("removed", "1"); }),
            step(kError,
                 [&](QWidget& d) {
                     pin_with_error = some_dialog_shown(kPin);
                     std::string text;
                     for (QLabel* label : d.findChildren<QLabel*>())
                         text += label->text().toStdString() + "\n";
                     shown.push_back(text);
                     click(d, "OK");
                 }),
            step(kAddress,
                 [&](QWidget& d) {
                     pin_with_address = some_dialog_shown(kPin);
                     QCloseEvent event;
                     QCoreApplication::sendEvent(d.windowHandle(), &event);
                 }),
        },
        /*with_card=*/true);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("The smart card was removed. Insert it and sign in again."), std::string::npos) << shown[0];
    EXPECT_FALSE(pin_with_error) << "the PIN dialog stays open behind the message";
    EXPECT_FALSE(pin_with_address) << "the PIN dialog stays open behind the address dialog";
    EXPECT_FALSE(outcome.handed_out);
}

// A card whose flags say it is locked is reported before any PIN is asked.
TEST_F(QtTestCardEndToEndTest, ALockedCardIsSaidBeforeAPinIsAsked)
{
    add_card_identity("Card User", 1, &card_ca());
    card().set("tries", "0");
    start_broker(broker_scenario(Broker::AskingManager, ca_file, ""));
    std::vector<std::string> shown;
    const Outcome outcome = run({type_address(world.url()), note_error(shown), close_frame(kAddress)}, true);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_EQ(std::find(m_done.begin(), m_done.end(), kPin), m_done.end()) << "no PIN dialog for a locked card";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("The smart card is locked. Ask your administrator to unlock it."), std::string::npos)
        << shown[0];
    EXPECT_FALSE(outcome.handed_out);
}

// The session before ended because its card left the reader: the sign-in
// that follows says why before the address dialog.
TEST_F(QtTestCardEndToEndTest, TheSignInAfterASessionEndedByTheCardSaysWhy)
{
    m_session_ended_by_card_removal = true;
    std::vector<std::string> shown;
    bool ticked = false;
    const Outcome outcome = run({note_error(shown), step(kAddress, [&ticked](QWidget& d) {
                                     QCheckBox* box = card_box(d);
                                     ticked = box && box->isChecked();
                                     QCloseEvent event;
                                     QCoreApplication::sendEvent(d.windowHandle(), &event);
                                 })});
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_TRUE(ticked) << "the card is offered again, chosen";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("The session ended because the smart card was removed."), std::string::npos) << shown[0];
    EXPECT_FALSE(outcome.handed_out);
}

namespace
{
// Every way from a card sign-in back to the address dialog, each followed by
// the next sign-in, which must ask for the PIN again before the broker sees
// the card: the card is closed on every road out of the sign-in but a
// session. The broker insists on the card; its certificate is taken at the
// warning. (The widget dialogs have no BACK: Cancel and Escape are theirs.)
struct WayBack
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> card;  // the card module's control lines
    std::string scenario;                                  // added to the broker's scenario
    // From the address dialog to the moment the sign-in is left.
    std::function<std::deque<Step>(QtTestCardEndToEndTest&, const std::string& url)> steps;
    const char* error;  // a part of the error said on the way back; null: none
};

void PrintTo(const WayBack& row, std::ostream* out)
{
    *out << row.name;
}

std::deque<Step> signed_in(const std::string& url)
{
    return {type_address(url), type_pin(kRightPin), press(kCertFail, " Co&nnect Insecurely ")};
}

std::deque<Step> then(std::deque<Step> steps, Step last)
{
    steps.push_back(std::move(last));
    return steps;
}

std::vector<WayBack> ways_back()
{
    return {
        {"Cancel", {}, "",
         [](QtTestCardEndToEndTest&, const std::string& url) {
             return std::deque<Step>{type_address(url), type_pin(kRightPin), press(kCertFail, "&Cancel")};
         },
         nullptr},
        {"Decline", {}, "[account]\ndisclaimer = Declined in this row.\n",
         [](QtTestCardEndToEndTest&, const std::string& url) { return then(signed_in(url), press(kDisclaimer, "&Cancel")); },
         nullptr},
        // Cancel on the status window while the card signs the sign-in's
        // handshake, which it never does.
        {"Stop", {{"hang", "C_Sign"}, {"journal", "1"}}, "",
         [](QtTestCardEndToEndTest& test, const std::string& url) {
             Step stop = step(kStatus, [](QWidget& d) {
                 QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
             });
             stop.when = [&test] { return card_called(test, "C_Sign"); };
             return then(signed_in(url), stop);
         },
         nullptr},
        {"Escape", {}, "",
         [](QtTestCardEndToEndTest&, const std::string& url) { return then(signed_in(url), press_key(kDesktops, Qt::Key_Escape)); },
         nullptr},
        {"Error", {},
         "\n[inject]\nrequest = get-resource-list\nerror = ERR_INTERNAL\nerror-text = The desktops cannot be listed.\n",
         [](QtTestCardEndToEndTest&, const std::string& url) { return signed_in(url); }, "The desktops cannot be listed."},
        {"RemovedCard", {}, "",
         [](QtTestCardEndToEndTest& test, const std::string& url) {
             return then(signed_in(url), step(kDesktops, [&test](QWidget&) { test.card().set("removed", "1"); }));
         },
         "The smart card was removed. Insert it and sign in again."},
        {"LostBroker", {}, "",
         [](QtTestCardEndToEndTest& test, const std::string& url) {
             return then(signed_in(url), step(kDesktops, [&test](QWidget& d) {
                             test.stop_broker();
                             click(d, "Co&nnect");
                         }));
         },
         "Failed to communicate"},
    };
}

class QtWayBackTest : public QtTestCardEndToEndTest, public ::testing::WithParamInterface<WayBack>
{
};
}  // namespace

TEST_P(QtWayBackTest, TheNextSignInAsksForThePinAgain)
{
    const WayBack& row = GetParam();
    for (const auto& [key, value] : row.card)
        card().set(key, value);
    add_card_identity("Card User", 1, &card_ca());
    start_broker(broker_scenario(Broker::InsistingManager, ca_file, row.scenario));
    const std::string url = world.url();
    std::deque<Step> steps = row.steps(*this, url);
    std::vector<std::string> shown;
    if (row.error)
        steps.push_back(note_error(shown));
    // The card answers again, is back in its reader, and the user goes on.
    const Step again = type_address(url);
    steps.push_back(step(kAddress, [this, again](QWidget& d) {
        card().erase("hang");
        card().set("removed", "0");
        again.act(d);
    }));
    std::string asked;
    steps.push_back(step("smartcard_pin_interaction|cert_fail_interaction|vm_list_interactionClass|"
                         "error_interactionClass|connection_server_interactionClass",
                         [&asked](QWidget& d) {
                             asked = d.objectName().toStdString();
                             QCloseEvent event;
                             QCoreApplication::sendEvent(d.windowHandle(), &event);
                         }));
    const Outcome outcome = run(steps, /*with_card=*/true);
    EXPECT_EQ(m_steps_left, 0u) << "the last dialog reached was " << (m_done.empty() ? "" : m_done.back());
    EXPECT_EQ(asked, kPin) << "the next sign-in asks for the PIN first";
    if (row.error)
    {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(row.error), std::string::npos) << shown[0];
    }
    EXPECT_FALSE(outcome.handed_out);
}

INSTANTIATE_TEST_SUITE_P(Roads, QtWayBackTest, ::testing::ValuesIn(ways_back()),
                         [](const ::testing::TestParamInfo<WayBack>& info) { return std::string(info.param.name); });
