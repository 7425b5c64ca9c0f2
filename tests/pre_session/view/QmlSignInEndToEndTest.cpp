// The QML sign-in view with the real controller, broker clients and HTTPS
// transport against the scripted broker program on 127.0.0.1. A timer plays
// the user: it waits for the page or dialog of its next step to be shown and
// waiting, then types and clicks on it as a person would.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QLockFile>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTcpServer>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <unistd.h>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "QmlViewTestSupport.h"
#include "SignInWorld.h"
#include "SmartcardSignInWorld.h"
#include "pre_session/controller/BackgroundCall.h"
#include "pre_session/controller/DefaultDependencies.h"
#include "pre_session/controller/IPreSessionController.h"
#include "pre_session/controller/PreSessionController.h"
#include "pre_session/controller/PreSessionOptions.h"
#include "pre_session/view/qml/BrokerUrlInteraction_Qml.h"
#include "pre_session/view/qml/ConnectionManagerInteraction_Qml.h"
#include "pre_session/view/qml/DomainLoginInteraction_Qml.h"
#include "pre_session/view/qml/LaunchInteraction_Qml.h"
#include "pre_session/view/qml/PasswordChangeInteraction_Qml.h"
#include "broker_client_utils/lingering_work.h"
#include "pre_session/view/qml/SmartcardCertSelectInteraction_Qml.h"
#include "pre_session/view/qml/SmartcardPinInteraction_Qml.h"
#include "pre_session/view/qml/VmListInteraction_Qml.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/impls/qml/StatusInteraction_Qml.h"
#include "tests/fixtures/broker/ScenarioFiles.h"
#include "tests/fixtures/patience.h"
#include "tests/fixtures/qt_child_process.h"
#include "tests/pre_session/view/SilentAddress.h"
#include "tests/session_base/settings/StoredConnections.h"

const char* halv_small_screen_config();

namespace
{
using namespace qml_sign_in_test;

class QmlEndToEndTest;

// What the user waits for: a page of the window, the disclaimer, or a
// dialog (by object name).
enum class Wait
{
    Address,
    Saved,
    SignIn,
    Password,
    Desktops,
    // The address page still on screen while its address is checked.
    Checking,
    Disclaimer,
    SevereError,
    Dialog,
    // The smart card's pages; the PIN page while the card is asked.
    Pin,
    Certificates,
    CardBusy,
    // Whatever the window shows while the card signs: the step looks for
    // itself, once its `when` holds.
    Signing
};

struct Step
{
    Wait wait;
    const char* dialog;  // for Wait::Dialog
    std::function<void(QmlEndToEndTest&, Interaction*)> act;
    std::function<bool()> when = {};  // and what else must hold first, if set
};

class QmlEndToEndTest : public QmlSignInTest
{
public:
    struct Outcome
    {
        int result = -1;
        bool handed_out = false;
        ConnectionBrokerClient::Target target;
        bool closing = false;
        // What labels the session's windows: the user who signed in and the
        // desktop's name.
        std::string user;
        std::string desktop;
        // The card handed on to the session, and whether taking it out ends
        // the session.
        bool card_handed_on = false;
        bool ends_on_removal = false;
    };

    void TearDown() override
    {
        QmlSignInTest::TearDown();
        if (HasFailure())
            sign_in_world::SignInWorld::print_log();
    }

    Outcome run(std::deque<Step> steps, bool saved_connections = false)
    {
        m_steps = std::move(steps);
        m_seen.clear();
        m_last_shown.clear();
        m_stalled.restart();
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [this] { look(); });
        user.start(10);
        PervasiveSessionData data;
        data.view = view.get();
        data.session_ended_by_card_removal = m_session_ended_by_card_removal;
        auto controller = std::make_shared<PreSessionController>(data, true, default_presession_dependencies());
        Outcome outcome;
        outcome.result = controller->set_up_session(PreSessionOptions()
                                                        .initLanguage("en_US")
                                                        .initBrokerVersion("2.1")
                                                        .initSecurityMode(Security::MODE_WARN)
                                                        .initShowSavedConnections(saved_connections)
                                                        .initUseSmartCard(m_with_card));
        outcome.card_handed_on = data.smartcard_token != nullptr;
        outcome.ends_on_removal = data.end_session_on_card_removal;
        ConnectionBrokerClient::AltTargets alt;
        ConnectionBrokerClient::GatewayTicket ticket;
        bool usb = false;
        outcome.handed_out = controller->get_session_details(outcome.target, alt, ticket, usb);
        outcome.closing = controller->isViewClosingApplication();
        outcome.user = controller->get_username();
        outcome.desktop = controller->get_poolname();
        user.stop();
        return outcome;
    }

    size_t steps_left() const { return m_steps.size(); }
    // The pages and dialogs the user saw, in order, each once per showing.
    const std::vector<std::string>& seen_pages() const { return m_seen; }

    // The saved connections as the settings file holds them: name, address,
    // user, domain, desktop and kind, one entry a line.
    std::vector<std::string> stored_connections() const
    {
        QSettings file(home.path() + "/config/Halvane/Vorix Client Connection Info.conf", QSettings::IniFormat);
        std::vector<std::string> stored;
        const int count = file.beginReadArray("connection");
        for (int i = 0; i < count; ++i)
        {
            file.setArrayIndex(i);
            stored.push_back(file.value("info").toStringList().join(" | ").toStdString());
        }
        file.endArray();
        return stored;
    }

    // The cells the saved-connections page shows, by their text.
    std::vector<std::string> cells_on(Interaction* page)
    {
        std::vector<std::string> cells;
        collect_cells(dynamic_cast<QmlPage*>(page)->pageItem(), cells);
        return cells;
    }

    sign_in_world::SignInWorld world{home.path().toStdString()};

protected:
    // The sign-in starts with the user's smart card.
    bool m_with_card = false;
    // The session before this sign-in ended as its card left the reader.
    bool m_session_ended_by_card_removal = false;

private:
    template <class Page>
    Interaction* waiting_page()
    {
        auto* page = dynamic_cast<Page*>(presession.current());
        return page && !page->isFinished() && page->pageItem() ? page : nullptr;
    }

    Interaction* waiting(const Step& step)
    {
        switch (step.wait)
        {
        case Wait::Address:
            if (Interaction* page = waiting_page<BrokerUrlInteraction_Qml>())
                return m_address_page = page;
            return nullptr;
        case Wait::Checking:
        {
            auto* status = dynamic_cast<StatusInteraction_Qml*>(view->get_status_interaction());
            return status && status->statusVisible() ? m_address_page : nullptr;
        }
        case Wait::Saved:
            return waiting_page<ConnectionManagerInteraction_Qml>();
        case Wait::SignIn:
            return waiting_page<DomainLoginInteraction_Qml>();
        case Wait::Password:
            return waiting_page<PasswordChangeInteraction_Qml>();
        case Wait::Desktops:
            return waiting_page<VmListInteraction_Qml>();
        case Wait::Pin:
            return waiting_page<SmartcardPinInteraction_Qml>();
        case Wait::Certificates:
            return waiting_page<SmartcardCertSelectInteraction_Qml>();
        case Wait::CardBusy:
        {
            auto* status = dynamic_cast<StatusInteraction_Qml*>(view->get_status_interaction());
            auto* page = dynamic_cast<SmartcardPinInteraction_Qml*>(presession.current());
            return status && status->statusVisible() && page && page->pageItem() ? page : nullptr;
        }
        case Wait::Signing:
            return presession.current();
        case Wait::Disclaimer:
            return seen(find(shell(), "disclaimerPopup")) ? presession.current() : nullptr;
        case Wait::SevereError:
            return seen(find(shell(), "modalError")) ? presession.current() : nullptr;
        case Wait::Dialog:
            for (QWidget* window : QApplication::topLevelWidgets())
            {
                auto* interaction = dynamic_cast<Interaction*>(window);
                if (window->objectName() == step.dialog && window->isVisible() && interaction &&
                    !interaction->isFinished())
                    return interaction;
            }
        }
        return nullptr;
    }

    static void collect_cells(QQuickItem* item, std::vector<std::string>& cells)
    {
        if (!item)
            return;
        if (item->objectName().startsWith("cell_") && seen(item))
            cells.push_back(item->objectName().mid(5).toStdString());
        for (QQuickItem* child : item->childItems())
            collect_cells(child, cells);
    }

    void note_shown()
    {
        std::string shown;
        if (auto* page = dynamic_cast<QObject*>(presession.current()); page && !presession.current()->isFinished())
            shown = page->metaObject()->className();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && dynamic_cast<Interaction*>(window) &&
                !dynamic_cast<Interaction*>(window)->isFinished())
                shown = window->objectName().toStdString();
        if (!shown.empty() && shown != m_last_shown)
            m_seen.push_back(shown);
        m_last_shown = shown;
    }

    void report_now_and_then(const std::string& what)
    {
        if (!m_stalled.due())
            return;
        auto* current = dynamic_cast<QObject*>(presession.current());
        m_stalled.report(what + "; shown: " + (current ? current->metaObject()->className() : "nothing") +
                         (presession.current() && presession.current()->isFinished() ? " (answered)" : ""));
    }

    void look()
    {
        if (m_acting)
            return;
        note_shown();
        if (m_steps.empty())
        {
            // A page the script does not expect waits for a user who never
            // comes; CTest's timeout ends the test, and until then it says so.
            if (presession.current() && !presession.current()->isFinished())
                report_now_and_then("the sign-in to end after the last step");
            return;
        }
        // A script that stalls waits for CTest's timeout, saying so.
        if (m_stalled.due())
            report_now_and_then("the page of the next step (" + std::to_string(m_steps.size()) + " left)");
        Interaction* target = waiting(m_steps.front());
        // The severe-error popup may stand over no page at all (an error
        // between two pages); its step answers only the popup.
        const bool popup_alone =
            m_steps.front().wait == Wait::SevereError && seen(find(shell(), "modalError"));
        if (!target && !popup_alone)
            return;
        if (m_steps.front().when && !m_steps.front().when())
            return;
        Step step = m_steps.front();
        m_steps.pop_front();
        m_stalled.restart();
        m_acting = true;
        step.act(*this, target);
        m_acting = false;
    }

    std::deque<Step> m_steps;
    Interaction* m_address_page = nullptr;
    std::vector<std::string> m_seen;
    std::string m_last_shown;
    halv_test::WaitReport m_stalled;
    bool m_acting = false;
};

// ------------------------------------------------------------------ what the user does

Step type_address(const std::string& url, const char* name = "")
{
    return {Wait::Address, nullptr, [url, name](QmlEndToEndTest& t, Interaction* page) {
                t.typeInto(t.onPage(page, "addressInput"), QString::fromStdString(url));
                t.typeInto(t.onPage(page, "nameInput"), name);
                t.click(t.onPage(page, "connectButton"));
            }};
}

Step accept_certificate()
{
    return {Wait::Dialog, "cert_fail_interaction", [](QmlEndToEndTest&, Interaction* dialog) {
                for (QPushButton* button : dynamic_cast<QWidget*>(dialog)->findChildren<QPushButton*>())
                    if (button->text() == " Co&nnect Insecurely ")
                        QTest::mouseClick(button, Qt::LeftButton);
            }};
}

Step sign_in(const char* user, const char* password, int domain_index, const char* bubble_before = nullptr)
{
    return {Wait::SignIn, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                if (bubble_before)
                {
                    QQuickItem* bubble = t.onPage(page, "errorBubble");
                    EXPECT_TRUE(QmlSignInTest::seen(bubble));
                    EXPECT_NE(QmlSignInTest::textOf(QmlSignInTest::find(bubble, "bubbleText")).indexOf(bubble_before), -1)
                        << QmlSignInTest::textOf(QmlSignInTest::find(bubble, "bubbleText")).toStdString();
                }
                t.onPage(page, "domain_combo_box")->setProperty("currentIndex", domain_index);
                QQuickItem* user_input = t.onPage(page, "userNameInput");
                if (user_input->isEnabled())
                {
                    user_input->setProperty("text", QString());
                    t.typeInto(user_input, user);
                }
                EXPECT_EQ(QmlSignInTest::textOf(user_input), user);
                t.typeInto(t.onPage(page, "passwordInput"), password);
                t.click(t.onPage(page, "nextButton"));
            }};
}

Step change_password(const char* old_pwd, const char* fresh)
{
    return {Wait::Password, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                t.typeInto(t.onPage(page, "oldPasswordInput"), old_pwd);
                t.typeInto(t.onPage(page, "newPasswordInput"), fresh);
                t.typeInto(t.onPage(page, "confirmPasswordInput"), QString(fresh) + "x");
                EXPECT_TRUE(QmlSignInTest::seen(t.onPage(page, "mismatchBubble")));
                EXPECT_FALSE(t.onPage(page, "doneButton")->isEnabled());
                t.onPage(page, "confirmPasswordInput")->setProperty("text", QString());
                t.typeInto(t.onPage(page, "confirmPasswordInput"), fresh);
                t.click(t.onPage(page, "doneButton"));
            }};
}

Step pick_desktop(const char* name, const char* button = "connectButton")
{
    return {Wait::Desktops, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                t.click(t.onPage(page, QString("cell_") + name));
                t.click(t.onPage(page, button));
            }};
}

Step accept_disclaimer(const char* text)
{
    return {Wait::Disclaimer, nullptr, [=](QmlEndToEndTest& t, Interaction*) {
                QQuickItem* popup = t.onShell("disclaimerPopup");
                EXPECT_EQ(QmlSignInTest::textOf(QmlSignInTest::find(popup, "popupBody")), text);
                t.click(QmlSignInTest::find(popup, "popupNext"));
            }};
}

Step close_severe_error(const char* text)
{
    return {Wait::SevereError, nullptr, [=](QmlEndToEndTest& t, Interaction*) {
                QQuickItem* popup = t.onShell("modalError");
                EXPECT_NE(QmlSignInTest::textOf(QmlSignInTest::find(popup, "popupBody")).indexOf(text), -1);
                t.click(QmlSignInTest::find(popup, "popupNext"));
            }};
}

Step in_dialog(const char* dialog, std::function<void(QWidget&)> act)
{
    return {Wait::Dialog, dialog, [act](QmlEndToEndTest&, Interaction* d) { act(*dynamic_cast<QWidget*>(d)); }};
}

void type_line(QWidget& dialog, const char* field, const char* text)
{
    auto* edit = dialog.findChild<QLineEdit*>(field);
    ASSERT_NE(edit, nullptr) << field;
    edit->clear();
    QTest::keyClicks(edit, text);
}

// On the saved-connections page: the cells it shows, then a click on one.
Step reconnect_from(const char* cell, std::vector<std::string> cells_shown)
{
    return {Wait::Saved, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                t.settle();
                EXPECT_EQ(t.cells_on(page), cells_shown);
                t.click(t.onPage(page, QString("cell_") + cell));
            }};
}

void open_cell_menu_entry(QmlEndToEndTest& t, Interaction* page, const char* cell, const char* entry)
{
    t.click(t.onPage(page, QString("settings_") + cell));
    t.click(QmlSignInTest::find(t.onPage(page, "settingsMenu"), QString("menuEntry_") + entry));
}

Step edit_from_menu(const char* cell)
{
    return {Wait::Saved, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                t.settle();
                open_cell_menu_entry(t, page, cell, "Edit");
            }};
}

// The address page of an edited connection shows it; the user renames it and
// saves.
Step rename_and_save(const std::string& url, const char* old_name, const char* new_name)
{
    return {Wait::Address, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                EXPECT_EQ(QmlSignInTest::textOf(t.onPage(page, "addressInput")), QString::fromStdString(url));
                EXPECT_EQ(QmlSignInTest::textOf(t.onPage(page, "nameInput")), old_name);
                EXPECT_TRUE(QmlSignInTest::seen(t.onPage(page, "backButton")));
                t.onPage(page, "nameInput")->setProperty("text", QString());
                t.typeInto(t.onPage(page, "nameInput"), new_name);
                t.click(t.onPage(page, "saveButton"));
            }};
}

Step delete_from_menu(const char* cell, std::vector<std::string> cells_shown)
{
    return {Wait::Saved, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                t.settle();
                EXPECT_EQ(t.cells_on(page), cells_shown);
                open_cell_menu_entry(t, page, cell, "Delete");
                QQuickItem* confirm = t.onPage(page, "confirmDelete");
                EXPECT_TRUE(QmlSignInTest::seen(confirm));
                t.click(QmlSignInTest::find(confirm, "popupNext"));
            }};
}

// The address page as a new connection: the address used last offered, no
// name, without BACK.
Step close_on_new_address_page(const std::string& last_url)
{
    return {Wait::Address, nullptr, [last_url](QmlEndToEndTest& t, Interaction* page) {
                EXPECT_EQ(QmlSignInTest::textOf(t.onPage(page, "addressInput")), QString::fromStdString(last_url));
                EXPECT_EQ(QmlSignInTest::textOf(t.onPage(page, "nameInput")), "");
                EXPECT_FALSE(QmlSignInTest::seen(t.onPage(page, "backButton")));
                t.view->getMainWindow()->close();
            }};
}

// The address page again, with what the user typed and the error shown, or
// none; then the window is closed.
Step see_address_again_and_close(const std::string& url, const char* error_part)
{
    return {Wait::Address, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                t.settle();
                EXPECT_EQ(QmlSignInTest::textOf(t.onPage(page, "addressInput")), QString::fromStdString(url));
                QQuickItem* bubble = t.onPage(page, "errorBubble");
                EXPECT_EQ(QmlSignInTest::seen(bubble), error_part != nullptr);
                if (error_part)
                {
                    EXPECT_NE(QmlSignInTest::textOf(QmlSignInTest::find(bubble, "bubbleText")).indexOf(error_part), -1)
                        << QmlSignInTest::textOf(QmlSignInTest::find(bubble, "bubbleText")).toStdString();
                }
                t.view->getMainWindow()->close();
            }};
}

// While the address is checked the page says so and offers STOP; the user
// stops the check with it or with Escape.
Step stop_the_check(bool by_escape)
{
    return {Wait::Checking, nullptr, [by_escape](QmlEndToEndTest& t, Interaction* page) {
                EXPECT_EQ(QmlSignInTest::textOf(t.onPage(page, "statusText")), "Determining endpoint type");
                QQuickItem* stop = t.onPage(page, "stopButton");
                ASSERT_TRUE(QmlSignInTest::seen(stop));
                if (by_escape)
                    t.key(Qt::Key_Escape);
                else
                    t.click(stop);
            }};
}

Step close_window(Wait wait)
{
    return {wait, nullptr, [](QmlEndToEndTest& t, Interaction*) { t.view->getMainWindow()->close(); }};
}

// ------------------------------------------------------------------ rows

TEST_F(QmlEndToEndTest, ConnectionManagerWarningWrongPasswordExpiryAndTheSecondDesktop)
{
    world.start_broker(scripted_broker::read_scenario_file("connection_manager_sign_in.scenario"));
    const Outcome outcome = run({
        type_address(world.url()),
        accept_certificate(),
        sign_in("alice", "Wrong-Pa55", 1),
        sign_in("alice", "Old-Pa55", 1, "Unknown user name or bad password."),
        close_severe_error("Your password has expired."),
        change_password("Old-Pa55", "Fresh-Pa55"),
        pick_desktop("Windows A"),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_BROKER_SESSION);
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.hostname, "desk-a.local");
    EXPECT_EQ(outcome.target.connect_tag, "CONNECT-TAG-0123456789");
    EXPECT_EQ(outcome.user, "alice");
    EXPECT_EQ(outcome.desktop, "Windows A");
    EXPECT_NE(world.record().find("win-a"), std::string::npos);
    for (const char* secret : {"Wrong-Pa55", "Old-Pa55", "Fresh-Pa55"})
        world.expect_kept_secret(secret);
    warnings.clear();
}

// A refused password brings the sign-in page back with the user name and
// domain that were sent and the keyboard in the emptied password field: the
// password typed again and Return go to the broker as the password of that
// user, never into the user name field in clear.
Step retype_refused_password(const char* user, const char* password, int domain_index)
{
    return {Wait::SignIn, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                t.settle();
                QQuickItem* user_input = t.onPage(page, "userNameInput");
                QQuickItem* password_input = t.onPage(page, "passwordInput");
                EXPECT_EQ(QmlSignInTest::textOf(user_input), user);
                EXPECT_EQ(QmlSignInTest::textOf(password_input), "");
                EXPECT_EQ(t.onPage(page, "domain_combo_box")->property("currentIndex").toInt(), domain_index);
                QQuickItem* focused = t.host()->quickWindow()->activeFocusItem();
                EXPECT_TRUE(focused == password_input || (focused && password_input->isAncestorOf(focused)))
                    << "the keyboard is in " << (focused ? focused->objectName().toStdString() : "nothing");
                QTest::keyClicks(t.host(), password);
                QTest::keyClick(t.host(), Qt::Key_Return);
                t.settle();
            }};
}

TEST_F(QmlEndToEndTest, ARefusedPasswordKeepsTheUserAndTakesThePasswordTypedAgain)
{
    world.start_broker(scripted_broker::read_scenario_file("connection_manager_sign_in.scenario"));
    run({
        type_address(world.url()),
        accept_certificate(),
        sign_in("alice", "Wrong-Pa55", 1),
        retype_refused_password("alice", "Old-Pa55", 1),
        close_window(Wait::SevereError),
    });
    EXPECT_EQ(steps_left(), 0u);
    std::vector<std::string> users;
    for (const auto& request : world.requests())
        if (!request.field("username").empty())
            users.push_back(request.field("username") + "@" + request.field("domain"));
    EXPECT_EQ(users, (std::vector<std::string>{"alice@LAB", "alice@LAB"})) << world.record();
    for (const char* secret : {"Wrong-Pa55", "Old-Pa55"})
        world.expect_kept_secret(secret);
    warnings.clear();
}

// Escape on the sign-in page goes back to the address, as it does in the
// widget dialog; the broker is not asked to sign anyone in.
TEST_F(QmlEndToEndTest, EscapeOnTheSignInPageGoesBackToTheAddress)
{
    world.start_broker(scripted_broker::read_scenario_file("connection_manager_sign_in.scenario"));
    const std::string url = world.url();
    run({
        type_address(url),
        accept_certificate(),
        {Wait::SignIn, nullptr,
         [](QmlEndToEndTest& t, Interaction* page) {
             t.typeInto(t.onPage(page, "userNameInput"), "alice");
             t.key(Qt::Key_Escape);
         }},
        {Wait::Address, nullptr,
         [url](QmlEndToEndTest& t, Interaction* page) {
             EXPECT_EQ(QmlSignInTest::textOf(t.onPage(page, "addressInput")), QString::fromStdString(url));
             t.view->getMainWindow()->close();
         }},
    });
    EXPECT_EQ(steps_left(), 0u);
    for (const auto& request : world.requests())
        EXPECT_EQ(request.field("username"), "") << world.record();
    warnings.clear();
}

TEST_F(QmlEndToEndTest, KelmPasscodeNextTokenDisclaimerAndTheSecondDesktop)
{
    world.start_broker(scripted_broker::read_scenario_file("kelm_sign_in.scenario"));
    const Outcome outcome = run({
        type_address(world.url()),
        accept_certificate(),
        in_dialog("enter_rsa_passcode_interactionClass",
                  [](QWidget& d) {
                      type_line(d, "username_lineEdit", "erin");
                      type_line(d, "passcode_lineEdit", "135790");
                      QTest::keyClick(d.findChild<QLineEdit*>("passcode_lineEdit"), Qt::Key_Return);
                  }),
        in_dialog("enter_token_interactionClass",
                  [](QWidget& d) {
                      type_line(d, "token_lineEdit", "246801");
                      QTest::keyClick(d.findChild<QLineEdit*>("token_lineEdit"), Qt::Key_Return);
                  }),
        accept_disclaimer("Use this desktop responsibly."),
        pick_desktop("Kelm Two"),
    });
    EXPECT_EQ(steps_left(), 0u);
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.connect_tag, "KELM-TOKEN-OTHER");
    EXPECT_EQ(outcome.user, "erin") << "a passcode sign-in names its user as a password sign-in does";
    EXPECT_EQ(outcome.desktop, "Kelm Two");
    for (const char* secret : {"135790", "246801"})
        world.expect_kept_secret(secret);
    warnings.clear();
}

TEST_F(QmlEndToEndTest, ClosingTheWindowEndsThePhase)
{
    world.start_broker(scripted_broker::read_scenario_file("connection_manager_sign_in.scenario"));
    const Outcome outcome = run({
        type_address(world.url()),
        accept_certificate(),
        close_window(Wait::SignIn),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_NO_SESSION);
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_TRUE(outcome.closing);
    warnings.clear();
}
// A folder where the file of accepted certificates belongs: the certificate
// cannot be remembered, and the user is told so before deciding on it.
TEST_F(QmlEndToEndTest, ACertificateThatCannotBeRememberedIsSaidSo)
{
    const QString store = home.path() + "/.cert_store";
    ASSERT_TRUE(QDir().mkpath(store));
    world.start_broker(scripted_broker::read_scenario_file("connection_manager_sign_in.scenario"));
    const Outcome outcome = run({
        type_address(world.url()),
        close_severe_error("could not be remembered"),
        accept_certificate(),
        close_window(Wait::SignIn),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_NE(std::find(seen_pages().begin(), seen_pages().end(), "cert_fail_interaction"), seen_pages().end());
    warnings.clear();
}

// Another client keeps the saved connections locked past the save's short
// wait: the edited connection is not saved, the user is told as of any file
// the sign-in fails to save, and the list shows it as it was.
TEST_F(QmlEndToEndTest, AnEditThatCannotBeSavedIsSaidSo)
{
    const QString file = home.path() + "/config/Halvane/Vorix Client Connection Info.conf";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    {
        QSettings seeded(file, QSettings::IniFormat);
        seeded.setValue("connection/1/info", QStringList{"Lab", "lab.example", "", "", "", "2", "0"});
        seeded.setValue("connection/size", 1);
    }
    const std::vector<std::string> stored = stored_connections();
    ASSERT_EQ(stored.size(), 1u);
    QLockFile held(file + ".save-lock");
    ASSERT_TRUE(held.tryLock(0));
    const Outcome outcome = run({edit_from_menu("Lab"), rename_and_save("lab.example", "Lab", "Lab 2"),
                                 close_severe_error("could not be saved"),
                                 {Wait::Saved, nullptr,
                                  [](QmlEndToEndTest& t, Interaction* page) {
                                      t.settle();
                                      EXPECT_EQ(t.cells_on(page), std::vector<std::string>{"Lab"});
                                      t.view->getMainWindow()->close();
                                  }}},
                                true);
    held.unlock();
    EXPECT_EQ(steps_left(), 0u) << "the last page reached was " << (seen_pages().empty() ? "" : seen_pages().back());
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_EQ(stored_connections(), stored);
    warnings.clear();
}

// A broker that takes alice's password at once and offers two desktops, both
// with a complete session target.
const char* const kTwoDesktops = R"(
[account]
user = alice
password = Pa55-word
domain = CORP

[desktop]
id = win-a
name = Windows A
ip-address = 127.0.0.1
hostname = desk-a.local
port = 4172
session-id = S-A
connect-tag = TAG-A

[desktop]
id = win-b
name = Windows B
ip-address = 127.0.0.1
hostname = desk-b.local
port = 4172
session-id = S-B
connect-tag = TAG-B
)";

// The desktops the broker was asked to connect, and the users it signed in.
std::vector<std::string> requested(const std::vector<scripted_broker::RecordedRequest>& requests, const char* field)
{
    std::vector<std::string> values;
    for (const auto& request : requests)
        if (!request.field(field).empty())
            values.push_back(request.field(field));
    return values;
}

TEST_F(QmlEndToEndTest, SavedConnectionNamedThenReconnectedFromItsCellEditedAndDeleted)
{
    world.start_broker(kTwoDesktops);
    const std::string url = world.url();

    // A named connection is stored once its session starts, with the
    // desktop the user picked.
    Outcome first = run({type_address(url, "Lab"), accept_certificate(), sign_in("alice", "Pa55-word", 0),
                         pick_desktop("Windows B")},
                        true);
    EXPECT_EQ(steps_left(), 0u);
    ASSERT_TRUE(first.handed_out);
    EXPECT_EQ(first.target.hostname, "desk-b.local");
    const std::string stored = "Lab | " + url + " | alice | CORP | win-b | 2 | 0";
    EXPECT_EQ(stored_connections(), std::vector<std::string>{stored});
    // The session handed out, the client signs off in the background.
    world.wait_for_requests("bye", 1);
    const size_t first_requests = world.requests().size();
    EXPECT_EQ(requested(world.requests(), "resource-id"), std::vector<std::string>{"win-b"});

    // Its cell signs in to the same broker and desktop: the user types only
    // the password and never sees the address or desktop page.
    Outcome again = run({reconnect_from("Lab", {"Lab"}), accept_certificate(), sign_in("alice", "Pa55-word", 0)}, true);
    EXPECT_EQ(steps_left(), 0u);
    ASSERT_TRUE(again.handed_out);
    EXPECT_EQ(again.target.hostname, "desk-b.local");
    EXPECT_EQ(again.target.connect_tag, "TAG-B");
    EXPECT_EQ(seen_pages(), (std::vector<std::string>{"ConnectionManagerInteraction_Qml", "cert_fail_interaction",
                                                      "DomainLoginInteraction_Qml"}));
    world.wait_for_requests("bye", 2);
    const std::vector<scripted_broker::RecordedRequest> after = world.requests();
    ASSERT_GT(after.size(), first_requests);
    const std::vector<scripted_broker::RecordedRequest> second(after.begin() + first_requests, after.end());
    EXPECT_EQ(requested(second, "username"), std::vector<std::string>{"alice"});
    EXPECT_EQ(requested(second, "resource-id"), std::vector<std::string>{"win-b"});
    EXPECT_EQ(stored_connections(), std::vector<std::string>{stored});

    // Edited: renamed in place, the broker untouched; deleted: the store is
    // empty and the address page starts a new connection.
    Outcome edited = run({edit_from_menu("Lab"), rename_and_save(url, "Lab", "Lab 2"),
                          delete_from_menu("Lab 2", {"Lab 2"}), close_on_new_address_page(url)},
                         true);
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_FALSE(edited.handed_out);
    EXPECT_EQ(edited.result, IPreSessionController::RESULT_NO_SESSION);
    EXPECT_EQ(stored_connections(), std::vector<std::string>{});
    EXPECT_EQ(world.requests().size(), after.size());
    EXPECT_EQ(seen_pages(), (std::vector<std::string>{"ConnectionManagerInteraction_Qml", "BrokerUrlInteraction_Qml",
                                                      "ConnectionManagerInteraction_Qml", "BrokerUrlInteraction_Qml"}));
    for (const char* secret : {"Pa55-word"})
        world.expect_kept_secret(secret);
    warnings.clear();
}


// Two saved connections, the first to a broker that must never be reached:
// the arrow keys, Home and End only move the selection (and the keyboard's
// focus with it); the connection chosen opens by Return, Space or a click,
// and only it is contacted.
class SavedConnectionsByKeysTest : public QmlEndToEndTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(SavedConnectionsByKeysTest, TheKeysMoveTheSelectionAndOnlyTheChosenConnectionOpens)
{
    QTcpServer untouched;
    ASSERT_TRUE(untouched.listen(QHostAddress::LocalHost));
    world.start_broker(kTwoDesktops);
    const std::string first_url = "https://127.0.0.1:" + std::to_string(untouched.serverPort());
    store_connections_as_given(SettingsManager::kConnectionInfoApplication,
                               {SavedConnectionInfo("First", first_url, "", "", "", 2),
                                SavedConnectionInfo("Second", world.url(), "", "", "", 2)});
    const std::string how = GetParam();
    std::vector<std::string> focused;
    Step choose{Wait::Saved, nullptr, [&](QmlEndToEndTest& t, Interaction* page) {
                    t.settle();
                    QQuickItem* grid = t.onPage(page, "grid");
                    ASSERT_NE(grid, nullptr);
                    EXPECT_TRUE(grid->hasActiveFocus()) << "the page opens on its saved connections";
                    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Left,
                                        Qt::Key_End})
                    {
                        t.key(key);
                        t.settle();
                        std::string where = "nothing";
                        for (const char* name : {"First", "Second"})
                            if (t.onPage(page, QString("cell_") + name)->hasActiveFocus())
                                where = name;
                        focused.push_back(where);
                        ASSERT_FALSE(dynamic_cast<ConnectionManagerInteraction_Qml*>(page)->isFinished()) << "a key opened a connection";
                    }
                    if (how == std::string("Return"))
                        t.key(Qt::Key_Return);
                    else if (how == std::string("Space"))
                        t.key(Qt::Key_Space);
                    else
                        t.click(t.onPage(page, "cell_Second"));
                }};
    const Outcome outcome =
        run({choose, accept_certificate(), sign_in("alice", "Pa55-word", 0), pick_desktop("Windows B")}, true);
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(focused, (std::vector<std::string>{"First", "Second", "First", "Second", "First", "Second"}));
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.hostname, "desk-b.local");
    EXPECT_EQ(seen_pages(), (std::vector<std::string>{"ConnectionManagerInteraction_Qml", "cert_fail_interaction",
                                                      "DomainLoginInteraction_Qml", "VmListInteraction_Qml"}));
    EXPECT_FALSE(untouched.hasPendingConnections()) << "the first saved broker was contacted";
    world.wait_for_requests("bye", 1);
    warnings.clear();
}

INSTANTIATE_TEST_SUITE_P(ReturnSpaceOrClick, SavedConnectionsByKeysTest, ::testing::Values("Return", "Space", "Click"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The cell at this place of the desktop list, whatever its name.
QQuickItem* cell_at(QQuickItem* item, int place)
{
    if (!item)
        return nullptr;
    if (item->objectName().startsWith("cell_") && item->property("cellIndex").toInt() == place &&
        QmlSignInTest::seen(item))
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = cell_at(child, place))
            return found;
    return nullptr;
}

// Two desktops share a name: the third, chosen by the arrow keys or by a
// click and connected by Return, is the one the broker is asked for.
class SameNamedDesktopsTest : public QmlEndToEndTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SameNamedDesktopsTest, ReturnConnectsTheChosenPlace)
{
    const bool by_keys = GetParam();
    world.start_broker(sign_in_world::kSameNamedDesktops);
    Step choose_third{Wait::Desktops, nullptr, [by_keys](QmlEndToEndTest& t, Interaction* page) {
                          t.settle();
                          if (by_keys)
                          {
                              for (int i = 0; i < 3; ++i)
                                  t.key(Qt::Key_Right);
                          }
                          else
                          {
                              t.click(cell_at(dynamic_cast<QmlPage*>(page)->pageItem(), 2));
                          }
                          EXPECT_EQ(dynamic_cast<VmListInteraction*>(page)->getSelectedCell(), "Same");
                          t.key(Qt::Key_Return);
                      }};
    const Outcome outcome =
        run({type_address(world.url()), accept_certificate(), sign_in("alice", "Pa55-word", 0), choose_third});
    EXPECT_EQ(steps_left(), 0u);
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.connect_tag, "TAG-THIRD");
    world.wait_for_requests("bye", 1);
    EXPECT_EQ(requested(world.requests(), "resource-id"), std::vector<std::string>{"desk-3"});
    warnings.clear();
}

INSTANTIATE_TEST_SUITE_P(ByKeysOrClick, SameNamedDesktopsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Keys" : "Click"; });

// A list that fills the largest reply: the page lists the first desktops up
// to the bound and says how many the broker offered; the log says so too.
TEST_F(QmlEndToEndTest, ALongDesktopListIsShownShortenedWithANote)
{
    const sign_in_world::LongList list = sign_in_world::long_desktop_list();
    ASSERT_GT(list.offered, kMaxListedDesktops);
    world.start_broker(list.scenario);
    Step look{Wait::Desktops, nullptr, [&list](QmlEndToEndTest& t, Interaction* page) {
                  t.settle();
                  QQuickItem* grid = t.onPage(page, "grid");
                  ASSERT_NE(grid, nullptr);
                  EXPECT_EQ(grid->property("count").toInt(), int(kMaxListedDesktops));
                  EXPECT_TRUE(QmlSignInTest::seen(cell_at(dynamic_cast<QmlPage*>(page)->pageItem(), 0)));
                  EXPECT_TRUE(QmlSignInTest::seen(t.onPage(page, "cell_Desktop 0000000")));
                  QQuickItem* note = t.onPage(page, "unlistedNote");
                  EXPECT_TRUE(QmlSignInTest::seen(note));
                  EXPECT_EQ(QmlSignInTest::textOf(note).toStdString(),
                            "Only the first " + std::to_string(kMaxListedDesktops) + " of " +
                                std::to_string(list.offered) + " desktops are shown.");
                  // The last page holds the last desktop listed.
                  t.onPage(page, "cellPages")->setProperty("currentIndex", int(kMaxListedDesktops / 4 - 1));
                  t.settle();
                  EXPECT_NE(t.onPage(page, QString("cell_Desktop %1").arg(kMaxListedDesktops - 1, 7, 10, QChar('0'))),
                            nullptr);
                  t.view->getMainWindow()->close();
              }};
    const Outcome outcome =
        run({type_address(world.url()), accept_certificate(), sign_in("alice", "Pa55-word", 0), look});
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_TRUE(sign_in_world::SignInWorld::logged("The broker offered " + std::to_string(list.offered) +
                                                   " desktops; only the first " +
                                                   std::to_string(kMaxListedDesktops) + " are listed"));
    warnings.clear();
}

// A broker that takes alice's password at once and then shows a disclaimer.
const char* const kPasswordThenDisclaimer = R"(
[account]
user = alice
password = Pa55-word
domain = CORP
disclaimer = Work only.

[desktop]
id = win-a
name = Windows A
ip-address = 127.0.0.1
hostname = desk-a.local
port = 4172
session-id = S-A
connect-tag = TAG-A
)";

// The address page shows what the user will connect to; the user closes the
// window there.
Step see_address_and_close(const std::string& url)
{
    return {Wait::Address, nullptr, [url](QmlEndToEndTest& t, Interaction* page) {
                t.settle();
                EXPECT_EQ(QmlSignInTest::textOf(t.onPage(page, "addressInput")), QString::fromStdString(url));
                t.view->getMainWindow()->close();
            }};
}

// The user whose password was taken before the disclaimer names the session
// and is stored with the named connection; the next sign-in's address page
// offers the address used last.
TEST_F(QmlEndToEndTest, APasswordTakenBeforeADisclaimerKeepsItsUserAndTheNextPageOffersTheAddress)
{
    world.start_broker(kPasswordThenDisclaimer);
    const std::string url = world.url();
    const Outcome first = run({type_address(url, "Office"), accept_certificate(), sign_in("alice", "Pa55-word", 0),
                               accept_disclaimer("Work only."), pick_desktop("Windows A")},
                              true);
    EXPECT_EQ(steps_left(), 0u);
    ASSERT_TRUE(first.handed_out);
    EXPECT_EQ(first.user, "alice") << "the session is labelled with its user";
    EXPECT_EQ(stored_connections(), std::vector<std::string>{"Office | " + url + " | alice | CORP | win-a | 2 | 0"});

    const Outcome second = run({see_address_and_close(url)});
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_FALSE(second.handed_out);
    world.expect_kept_secret("Pa55-word");
    warnings.clear();
}

const char* const kKelmNewPin = R"(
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
)";

// After a new PIN and the wait for the next code, the second passcode dialog
// keeps the user and waits in the passcode field: what is typed there goes
// as the passcode.
TEST_F(QmlEndToEndTest, TheSecondPasscodeAfterANewPinKeepsTheUserAndTakesThePasscode)
{
    world.start_broker(kKelmNewPin);
    const Outcome outcome = run({
        type_address(world.url()),
        accept_certificate(),
        in_dialog("enter_rsa_passcode_interactionClass",
                  [](QWidget& d) {
                      type_line(d, "username_lineEdit", "erin");
                      type_line(d, "passcode_lineEdit", "135790");
                      QTest::keyClick(d.findChild<QLineEdit*>("passcode_lineEdit"), Qt::Key_Return);
                  }),
        in_dialog("enter_pin_interactionClass",
                  [](QWidget& d) {
                      type_line(d, "pin_lineEdit", "4321");
                      type_line(d, "pin_lineEdit_2", "4321");
                      QTest::keyClick(d.findChild<QLineEdit*>("pin_lineEdit_2"), Qt::Key_Return);
                  }),
        in_dialog("wait_for_next_token_interactionClass",
                  [](QWidget& d) { QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Return); }),
        in_dialog("enter_rsa_passcode_interactionClass",
                  [](QWidget& d) {
                      EXPECT_EQ(d.findChild<QLineEdit*>("username_lineEdit")->text().toStdString(), "erin");
                      ASSERT_NE(d.focusWidget(), nullptr);
                      EXPECT_EQ(d.focusWidget()->objectName().toStdString(), "passcode_lineEdit");
                      QTest::keyClicks(d.focusWidget(), "4321999");
                      QTest::keyClick(d.focusWidget(), Qt::Key_Return);
                  }),
        sign_in("erin", "Win-Pa55", 0),
        pick_desktop("Kelm One"),
    });
    EXPECT_EQ(steps_left(), 0u);
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.connect_tag, "KELM-TAG-1111111111");
    std::vector<std::string> passcode_users;
    for (const auto& request : world.requests())
        if (request.field("screen") == "securid-passcode")
            passcode_users.push_back(request.field("username"));
    EXPECT_EQ(passcode_users, (std::vector<std::string>{"erin", "erin"}));
    for (const char* secret : {"135790", "4321999", "Win-Pa55"})
        world.expect_kept_secret(secret);
    warnings.clear();
}

TEST_F(QmlEndToEndTest, ClosingTheWindowWhileAnAddressIsCheckedEndsThePhase)
{
    SilentAddress silent;
    const Outcome outcome = run({type_address(silent.url()), close_window(Wait::Checking)});
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_NO_SESSION);
    EXPECT_TRUE(outcome.closing);
    // Nothing waits unseen behind the closed window.
    EXPECT_EQ(seen_pages(), std::vector<std::string>{"BrokerUrlInteraction_Qml"});
    warnings.clear();
}

// STOP or Escape: each ends the check in a view of its own (closing the
// window at the end closes it for good).
class StopTheCheckTest : public QmlEndToEndTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(StopTheCheckTest, StoppingTheCheckOfASilentAddressGoesBackToItsPage)
{
    SilentAddress silent;
    const Outcome outcome = run({type_address(silent.url()), stop_the_check(GetParam()),
                                 see_address_again_and_close(silent.url(), nullptr)});
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_NO_SESSION);
    warnings.clear();
}

INSTANTIATE_TEST_SUITE_P(ByButtonOrKey, StopTheCheckTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Escape" : "Stop"; });

TEST_F(QmlEndToEndTest, AnAddressOfNoKnownFormIsNamedAsSuch)
{
    const std::string typo = "htps://127.0.0.1:1";
    const Outcome outcome =
        run({type_address(typo), see_address_again_and_close(typo, "Invalid connection broker address")});
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_NO_SESSION);
    warnings.clear();
}
// ------------------------------------------------------------------ a small, strongly scaled screen

// A small screen scaled by 2 (1600 x 1000 device pixels): the window, at most
// the screen, leaves the pages about 800 x 450, less than they were made for.
// Every control is still reached: seen whole in the window, after the wheel
// has scrolled the page where it does not fit, and clicked.
class QmlSmallScreenTest : public QmlEndToEndTest
{
public:
    static void SetUpTestSuite()
    {
        s_platform = qgetenv("QT_QPA_PLATFORM");
        s_scale = qgetenv("QT_SCALE_FACTOR");
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + halv_small_screen_config());
        qputenv("QT_SCALE_FACTOR", "2");
    }
    static void TearDownTestSuite()
    {
        qputenv("QT_QPA_PLATFORM", s_platform);
        if (s_scale.isEmpty())
            qunsetenv("QT_SCALE_FACTOR");
        else
            qputenv("QT_SCALE_FACTOR", s_scale);
    }

    // Where the item is drawn in the page host, which the window shows whole.
    QRectF in_host(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
    bool wholly_seen(QQuickItem* item) { return QRectF(host()->rect()).contains(in_host(item)); }

    // Turns the wheel over the page's margin, towards the item, until the
    // item is seen whole, as a user who sees a part of the page would.
    ::testing::AssertionResult scroll_to(QQuickItem* item)
    {
        if (!item)
            return ::testing::AssertionFailure() << "no such item";
        for (int turn = 0; turn < 40; ++turn)
        {
            settle();
            if (wholly_seen(item))
                return ::testing::AssertionSuccess();
            const QRectF box = in_host(item);
            const int down = box.bottom() > host()->height() ? -120 : (box.top() < 0 ? 120 : 0);
            const int right = box.right() > host()->width() ? -120 : (box.left() < 0 ? 120 : 0);
            const QPointF at(3, host()->height() / 2);
            QWheelEvent wheel(at, host()->mapToGlobal(at), QPoint(), QPoint(right, down), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(host(), &wheel);
        }
        const QRectF box = in_host(item);
        return ::testing::AssertionFailure()
               << item->objectName().toStdString() << " stays at " << box.x() << "," << box.y() << " "
               << box.width() << "x" << box.height() << " in a page of " << host()->width() << "x"
               << host()->height();
    }
    void reach_and_click(QQuickItem* item)
    {
        ASSERT_TRUE(scroll_to(item));
        click(item);
    }
    void reach_and_type(QQuickItem* field, const QString& text)
    {
        ASSERT_TRUE(scroll_to(field));
        typeInto(field, text);
    }
    // The page's panel lies across the window, not past its sides.
    void expect_panel_inside(Interaction* page)
    {
        settle();
        const QRectF panel = in_host(onPage(page, "panel"));
        EXPECT_GE(panel.left(), 0) << "panel " << panel.left() << ".." << panel.right() << " of " << host()->width();
        EXPECT_LE(panel.right(), host()->width())
            << "panel " << panel.left() << ".." << panel.right() << " of " << host()->width();
    }

private:
    static inline QByteArray s_platform;
    static inline QByteArray s_scale;
};

TEST_F(QmlSmallScreenTest, EveryControlOfEveryPageIsReachedAndClicked)
{
    world.start_broker(kTwoDesktops);
    const Outcome outcome = run({
        {Wait::Address, nullptr,
         [](QmlEndToEndTest& base, Interaction* page) {
             auto& t = static_cast<QmlSmallScreenTest&>(base);
             // The window, frame and all, on the screen; the pages smaller
             // than they were made for.
             const QRect screen = t.host()->screen()->availableGeometry();
             EXPECT_TRUE(screen.contains(t.view->getMainWindow()->frameGeometry()));
             EXPECT_LT(t.host()->height(), 720);
             t.expect_panel_inside(page);
             // The menu opens from its icon, seen whole.
             t.reach_and_click(t.onPage(page, "moreButton"));
             EXPECT_TRUE(QmlSignInTest::seen(t.onPage(page, "moreMenu")));
             t.click(t.onPage(page, "moreButton"));
             t.reach_and_type(t.onPage(page, "addressInput"), QString::fromStdString(t.world.url()));
             t.reach_and_click(t.onPage(page, "connectButton"));
         }},
        accept_certificate(),
        {Wait::SignIn, nullptr,
         [](QmlEndToEndTest& base, Interaction* page) {
             auto& t = static_cast<QmlSmallScreenTest&>(base);
             t.expect_panel_inside(page);
             EXPECT_TRUE(t.scroll_to(t.onPage(page, "domain_combo_box")));
             t.reach_and_type(t.onPage(page, "userNameInput"), "alice");
             t.reach_and_type(t.onPage(page, "passwordInput"), "Pa55-word");
             EXPECT_TRUE(t.scroll_to(t.onPage(page, "moreButton")));
             EXPECT_TRUE(t.scroll_to(t.onPage(page, "backButton")));
             t.reach_and_click(t.onPage(page, "nextButton"));
         }},
        // First BACK, at the page's end: the user is signed off and signs in
        // anew.
        {Wait::Desktops, nullptr,
         [](QmlEndToEndTest& base, Interaction* page) {
             auto& t = static_cast<QmlSmallScreenTest&>(base);
             EXPECT_TRUE(t.scroll_to(t.onPage(page, "moreButton")));
             t.reach_and_click(t.onPage(page, "backButton"));
         }},
        accept_certificate(),
        sign_in("alice", "Pa55-word", 0),
        // Then a desktop and CONNECT; the keys, too, bring a control into
        // view as it takes the focus.
        {Wait::Desktops, nullptr,
         [](QmlEndToEndTest& base, Interaction* page) {
             auto& t = static_cast<QmlSmallScreenTest&>(base);
             t.reach_and_click(t.onPage(page, "cell_Windows B"));
             QQuickItem* back = t.onPage(page, "backButton");
             ASSERT_TRUE(t.scroll_to(t.onPage(page, "heading")));
             EXPECT_FALSE(t.wholly_seen(back)) << "the page fits: nothing to scroll";
             t.key(Qt::Key_Tab);
             t.key(Qt::Key_Tab);
             EXPECT_TRUE(back->hasActiveFocus());
             EXPECT_TRUE(t.wholly_seen(back));
             t.key(Qt::Key_Backtab);
             QQuickItem* connect = t.onPage(page, "connectButton");
             EXPECT_TRUE(connect->hasActiveFocus());
             EXPECT_TRUE(t.wholly_seen(connect));
             t.reach_and_click(connect);
         }},
    });
    EXPECT_EQ(steps_left(), 0u);
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.hostname, "desk-b.local");
    EXPECT_EQ(requested(world.requests(), "resource-id"), std::vector<std::string>{"win-b"});
    warnings.clear();
}
}  // namespace

// ------------------------------------------------------------------ the smart card
//
// A SoftHSM2 token as the user's card, reached through p11-kit's proxy as the
// program reaches a card, or through the card module of the tests where the
// row needs what only a card does (attempts, a PIN pad, removal); brokers
// that ask for, or insist on, a certificate of the card's authority.

namespace
{
using namespace smartcard_sign_in_world;

// What the PIN page showed when the user came to it.
struct PinPageSeen
{
    std::string card;    // the card's line
    std::string notice;  // the card's word on the attempts; empty: none shown
    std::string bubble;  // the error bubble; empty: none shown
    std::string prompt;
    bool field = false;   // a PIN field is shown
    bool masked = false;  // and it shows no character typed
};

PinPageSeen look_at_pin_page(QmlEndToEndTest& t, Interaction* page)
{
    t.settle();
    QQuickItem* item = dynamic_cast<QmlPage*>(page)->pageItem();
    PinPageSeen seen;
    const auto shown_text = [item](const char* name) {
        QQuickItem* found = QmlSignInTest::find(item, name);
        return QmlSignInTest::seen(found) ? QmlSignInTest::textOf(found).toStdString() : std::string();
    };
    seen.card = shown_text("cardLabel");
    seen.notice = shown_text("noticeText");
    seen.prompt = shown_text("promptText");
    QQuickItem* bubble = QmlSignInTest::find(item, "errorBubble");
    if (QmlSignInTest::seen(bubble))
        seen.bubble = QmlSignInTest::textOf(QmlSignInTest::find(bubble, "bubbleText")).toStdString();
    QQuickItem* field = QmlSignInTest::find(item, "pinInput");
    seen.field = QmlSignInTest::seen(field);
    seen.masked = field && field->property("echoMode").toInt() == 2;  // TextInput.Password
    return seen;
}

Step type_pin(const char* pin, PinPageSeen* seen = nullptr)
{
    return {Wait::Pin, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                const PinPageSeen now = look_at_pin_page(t, page);
                EXPECT_TRUE(now.field && now.masked) << "a masked PIN field";
                if (seen)
                    *seen = now;
                t.typeInto(t.onPage(page, "pinInput"), pin);
                t.click(t.onPage(page, "nextButton"));
            }};
}

// On a reader with a PIN pad: the user presses NEXT and types on the reader.
Step confirm_pin_pad(PinPageSeen* seen)
{
    return {Wait::Pin, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                *seen = look_at_pin_page(t, page);
                t.click(t.onPage(page, "nextButton"));
            }};
}

// The rows of the certificate page ("subject | issuer | valid until"); the
// user clicks the last row, which is not the one chosen at the start, and
// then NEXT.
Step choose_last_certificate(std::vector<std::string>* rows, std::string* chosen)
{
    return {Wait::Certificates, nullptr, [=](QmlEndToEndTest& t, Interaction* page) {
                t.settle();
                QQuickItem* item = dynamic_cast<QmlPage*>(page)->pageItem();
                QQuickItem* last = nullptr;
                for (int i = 0;; ++i)
                {
                    QQuickItem* row = QmlSignInTest::find(item, QString("certificate_%1").arg(i));
                    if (!row)
                        break;
                    last = row;
                    *chosen = QmlSignInTest::textOf(QmlSignInTest::find(row, "subject")).toStdString();
                    rows->push_back(*chosen + " | " +
                                    QmlSignInTest::textOf(QmlSignInTest::find(row, "issuer")).toStdString() + " | " +
                                    QmlSignInTest::textOf(QmlSignInTest::find(row, "validUntil")).toStdString());
                }
                ASSERT_NE(last, nullptr);
                t.click(last);
                t.click(t.onPage(page, "nextButton"));
            }};
}

class QmlSmartcardEndToEndTest : public QmlEndToEndTest
{
public:
    QmlSmartcardEndToEndTest()
    {
        m_with_card = true;
        ca_file = home.path().toStdString() + "/card_ca.pem";
        std::ofstream(ca_file) << card_ca().cert_pem();
    }
    // The card's calls run on threads of their own; none outlives the row,
    // not even one a failed row left hanging on the card.
    ~QmlSmartcardEndToEndTest() override
    {
        token.card().erase("hang");
        BackgroundCall::wait_until_none_running();
        // A transport's worker given up on while the card signed, a watch
        // or a close on its way out: none outlives the card.
        halv_test::poll_patiently([] { return LingeringWork::wait_until_none(std::chrono::milliseconds(100)); },
                                  "the card's threads to end", std::chrono::milliseconds(1));
    }

    // The offscreen platform cannot raise the server-certificate dialog;
    // every other warning still fails the row.
    void TearDown() override
    {
        const QStringList all = warnings.warnings();
        if (std::all_of(all.begin(), all.end(),
                        [](const QString& warning) { return warning == "This plugin does not support raise()"; }))
            warnings.clear();
        QmlEndToEndTest::TearDown();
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
};

class QmlSmartcardKindTest : public QmlSmartcardEndToEndTest, public ::testing::WithParamInterface<BrokerKind>
{
};

TEST_P(QmlSmartcardKindTest, WrongPinThenRightAndTheChosenOfTwoFittingCertificatesSignIn)
{
    add_card_identity("Card User One", 1, &card_ca());
    add_card_identity("Card User Two", 2, &card_ca());
    add_card_identity("Not For This Broker", 3, nullptr);
    world.start_broker(card_scenario(ca_file, "require", GetParam()));
    PinPageSeen first;
    PinPageSeen second;
    std::vector<std::string> rows;
    std::string chosen;
    const Outcome outcome = run({
        type_address(world.url()),
        type_pin("999999", &first),
        type_pin("123456", &second),
        choose_last_certificate(&rows, &chosen),
        accept_certificate(),
        pick_desktop("Card Desk"),
    });

    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(first.card, "Smart card: Halvane Test Card");
    EXPECT_EQ(first.notice, "");
    EXPECT_EQ(second.notice.rfind("The PIN was not accepted. Please try again.", 0), 0u) << second.notice;
    ASSERT_EQ(rows.size(), 2u) << "the certificate of another authority is not offered";
    std::sort(rows.begin(), rows.end());
    EXPECT_NE(rows[0].find("Card User One | "), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("Card User Two | "), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("Halvane Card CA | "), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find(" UTC"), std::string::npos) << "valid until: " << rows[1];
    EXPECT_EQ(outcome.result, IPreSessionController::RESULT_BROKER_SESSION);
    ASSERT_TRUE(outcome.handed_out);
    EXPECT_EQ(outcome.target.connect_tag, "CT-CARD-0123456789");
    EXPECT_TRUE(outcome.card_handed_on);
    // The chosen certificate signs in, and only that one.
    const std::string requests = world.record();
    const bool two = chosen.find("Two") != std::string::npos;
    const std::string presented = two ? "client-certificate=Card%20User%20Two" : "client-certificate=Card%20User%20One";
    const std::string other = two ? "client-certificate=Card%20User%20One" : "client-certificate=Card%20User%20Two";
    EXPECT_NE(requests.find(presented), std::string::npos) << chosen << "\n" << requests;
    EXPECT_EQ(requests.find(other), std::string::npos) << chosen << "\n" << requests;
    if (GetParam() == BrokerKind::Kelm)
    {
        EXPECT_NE(requests.find("screen=cert-auth accept=true " + presented), std::string::npos) << requests;
    }
    world.expect_kept_secret("999999");
}

INSTANTIATE_TEST_SUITE_P(BothBrokerKinds, QmlSmartcardKindTest,
                         ::testing::Values(BrokerKind::ConnectionManager, BrokerKind::Kelm),
                         [](const ::testing::TestParamInfo<BrokerKind>& info) { return name_of(info.param); });

// A card with two attempts left: the first wrong PIN brings the last-chance
// warning onto the PIN page asked again, said once, and the right PIN still
// signs in.
TEST_F(QmlSmartcardEndToEndTest, TheLastChanceIsWarnedOfAndTheRightPinStillSignsIn)
{
    use_test_card_module();
    token.card().set("tries", "2");
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::Kelm));
    PinPageSeen warned;
    const Outcome outcome = run({
        type_address(world.url()),
        type_pin("111111"),
        type_pin("123456", &warned),
        accept_certificate(),
        pick_desktop("Card Desk"),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(warned.bubble, "Incorrect PIN - one attempt remaining before smartcard will lock.");
    EXPECT_EQ(warned.notice.find("attempt"), std::string::npos) << "said once, not again: " << warned.notice;
    EXPECT_TRUE(outcome.handed_out);
    EXPECT_EQ(token.card().tries_left(), 2) << "the right PIN restores the attempts";
    world.expect_kept_secret("111111");
}

// A card on its final attempt says so on the first page; a wrong PIN locks
// it, the user is told, and the sign-in starts over without the card.
TEST_F(QmlSmartcardEndToEndTest, AWrongPinOnTheFinalAttemptLocksTheCardAndSaysSo)
{
    use_test_card_module();
    token.card().set("tries", "1");
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::ConnectionManager));
    PinPageSeen first;
    const Outcome outcome = run({
        type_address(world.url()),
        type_pin("111111", &first),
        close_severe_error("The smart card is locked. Ask your administrator to unlock it."),
        close_window(Wait::Address),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(first.notice, "Incorrect PIN - one attempt remaining before smartcard will lock.")
        << "the last attempt in the warning's own words";
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_EQ(token.card().tries_left(), 0);
    EXPECT_EQ(world.record().find("client-certificate="), std::string::npos) << world.record();
}

// A reader with its own PIN pad: the page has no field and says to use the
// reader; the PIN typed there unlocks the card.
TEST_F(QmlSmartcardEndToEndTest, AReaderWithAPinPadTakesThePinOnItsKeypad)
{
    use_test_card_module();
    token.card().set("pin_pad", "1");
    token.card().set("pad_pin", "123456");
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    PinPageSeen pad;
    const Outcome outcome = run({
        type_address(world.url()),
        confirm_pin_pad(&pad),
        accept_certificate(),
        pick_desktop("Card Desk"),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_FALSE(pad.field);
    EXPECT_EQ(pad.prompt, "Press NEXT, then enter your PIN on the card reader's keypad.");
    EXPECT_TRUE(outcome.handed_out);
    EXPECT_NE(world.record().find("client-certificate=Card%20User"), std::string::npos) << world.record();
}

// The Kelm broker turns the certificate down on its certificate screen: the
// user reads why, and no desktop is reached.
TEST_F(QmlSmartcardEndToEndTest, TheBrokerRefusingTheCertificateIsShown)
{
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::Kelm,
                                     "[inject]\nprotocol = kelm\nrequest = do-submit-authentication\n"
                                     "error = AUTHENTICATION_FAILED\nuser-message = The certificate was revoked.\n"));
    const Outcome outcome = run({
        type_address(world.url()),
        type_pin("123456"),
        accept_certificate(),
        close_severe_error("The certificate was revoked."),
        close_window(Wait::Address),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_NE(world.record().find("screen=cert-auth"), std::string::npos) << world.record();
}

TEST_F(QmlSmartcardEndToEndTest, ACardWithoutACertificateOfTheBrokersAuthorityIsReported)
{
    add_card_identity("Not For This Broker", 3, nullptr);
    world.start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    const Outcome outcome = run({
        type_address(world.url()),
        type_pin("123456"),
        see_address_again_and_close(world.url(), "The smart card holds no certificate that this broker accepts."),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_EQ(world.record().find("client-certificate="), std::string::npos) << "no handshake with a certificate";
}

// The card pulled while the card checks the PIN, or while the PIN page waits:
// the sign-in goes back to the address and signs in with nothing.
TEST_F(QmlSmartcardEndToEndTest, TheCardPulledDuringTheCheckOfThePinEndsTheSignIn)
{
    use_test_card_module();
    token.card().set("remove_during_login", "1");
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::Kelm));
    const Outcome outcome = run({
        type_address(world.url()),
        type_pin("123456"),
        see_address_again_and_close(world.url(), "The smart card was removed. Insert it and sign in again."),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_FALSE(outcome.card_handed_on);
    EXPECT_EQ(world.record().find("client-certificate="), std::string::npos) << world.record();
}

// The card pulled while a card page waits: the page goes, the address page
// says why, and nothing reaches the session.
TEST_F(QmlSmartcardEndToEndTest, TheCardPulledWhileTheCardsPagesWaitEndsTheSignIn)
{
    use_test_card_module();
    add_card_identity("Card User One", 1, &card_ca());
    add_card_identity("Card User Two", 2, &card_ca());
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::ConnectionManager));
    const auto pull_card = [](Wait on) {
        return Step{on, nullptr, [](QmlEndToEndTest& t, Interaction*) {
                        static_cast<QmlSmartcardEndToEndTest&>(t).token.card().set("removed", "1");
                    }};
    };
    const auto put_card_back = [](QmlEndToEndTest& t, Interaction* page) {
        static_cast<QmlSmartcardEndToEndTest&>(t).token.card().set("removed", "0");
        t.click(t.onPage(page, "connectButton"));
    };
    const char* const removed = "The smart card was removed. Insert it and sign in again.";
    const Outcome outcome = run({
        type_address(world.url()),
        pull_card(Wait::Pin),
        {Wait::Address, nullptr,
         [&](QmlEndToEndTest& t, Interaction* page) {
             QQuickItem* bubble = t.onPage(page, "errorBubble");
             EXPECT_TRUE(QmlSignInTest::seen(bubble));
             EXPECT_EQ(QmlSignInTest::textOf(QmlSignInTest::find(bubble, "bubbleText")), removed);
             put_card_back(t, page);
         }},
        type_pin("123456"),
        pull_card(Wait::Certificates),
        see_address_again_and_close(world.url(), removed),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_FALSE(outcome.card_handed_on);
    EXPECT_EQ(world.record().find("client-certificate="), std::string::npos) << world.record();
}
}  // namespace

namespace
{
// A certificate whose subject holds 10 KB with control characters and markup:
// the certificate page shows it on one line, shortened as the card's texts
// are, as plain text; the user can still choose it and sign in.
TEST_F(QmlSmartcardEndToEndTest, AHostileSubjectIsShownShortOnOneLineAsPlainText)
{
    std::string hostile = "<b>Bold</b>\n\t\x1b[31m";
    while (hostile.size() < 10 * 1024)
        hostile += "Card User with a very long name ";
    halv_test::CardIdentity identity;
    identity.id = {7};
    identity.issuer = &card_ca();
    identity.raw_common_name = hostile;
    identity.has_raw_common_name = true;
    token.add_identity(identity);
    add_card_identity("Card User Plain", 8, &card_ca());
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::Kelm));
    std::vector<std::string> subjects;
    bool plain = true;
    const Outcome outcome = run({
        type_address(world.url()),
        type_pin("123456"),
        {Wait::Certificates, nullptr,
         [&](QmlEndToEndTest& t, Interaction* page) {
             t.settle();
             QQuickItem* item = dynamic_cast<QmlPage*>(page)->pageItem();
             QQuickItem* hostile_row = nullptr;
             for (int i = 0;; ++i)
             {
                 QQuickItem* row = QmlSignInTest::find(item, QString("certificate_%1").arg(i));
                 if (!row)
                     break;
                 QQuickItem* cell = QmlSignInTest::find(row, "subject");
                 subjects.push_back(QmlSignInTest::textOf(cell).toStdString());
                 plain = plain && cell->property("textFormat").toInt() == Qt::PlainText;
                 if (subjects.back().find("<b>Bold</b>") != std::string::npos)
                     hostile_row = row;
             }
             ASSERT_NE(hostile_row, nullptr);
             t.click(hostile_row);
             t.click(t.onPage(page, "nextButton"));
         }},
        accept_certificate(),
        pick_desktop("Card Desk"),
    });
    EXPECT_EQ(steps_left(), 0u);
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_TRUE(plain);
    for (const std::string& subject : subjects)
    {
        EXPECT_LE(subject.size(), 512u);
        EXPECT_TRUE(std::none_of(subject.begin(), subject.end(), [](char c) { return c >= 0 && c < 0x20; }))
            << subject;
    }
    EXPECT_TRUE(outcome.handed_out) << "the hostile certificate still signs in";
}
}  // namespace

namespace
{
// The certificate page in a small window scaled by 2 (about 800 units wide).
class QmlSmartcardSmallScreenTest : public QmlSmartcardEndToEndTest
{
public:
    static void SetUpTestSuite()
    {
        s_platform = qgetenv("QT_QPA_PLATFORM");
        s_scale = qgetenv("QT_SCALE_FACTOR");
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + halv_small_screen_config());
        qputenv("QT_SCALE_FACTOR", "2");
    }
    static void TearDownTestSuite()
    {
        qputenv("QT_QPA_PLATFORM", s_platform);
        if (s_scale.isEmpty())
            qunsetenv("QT_SCALE_FACTOR");
        else
            qputenv("QT_SCALE_FACTOR", s_scale);
    }

private:
    static inline QByteArray s_platform;
    static inline QByteArray s_scale;
};

// The start of a certificate's SHA-256 fingerprint, as the page shows it.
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

// Each row names its holder whole, though the subject around the common name
// is longer than its cell; the card's label stands above the list; two
// certificates of one holder whose ends differ by a minute (which nobody
// reads) show their fingerprints.
TEST_F(QmlSmartcardSmallScreenTest, EachRowNamesItsHolderWholeOnWhichCardAndTellsAlikeRowsApart)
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
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::Kelm));
    std::vector<std::string> holders;
    std::vector<std::string> ends;
    std::string card;
    int holders_cut = 0;
    int subjects_cut = 0;
    run({
        type_address(world.url()),
        type_pin("123456"),
        {Wait::Certificates, nullptr,
         [&](QmlEndToEndTest& t, Interaction* page) {
             t.settle();
             QQuickItem* item = dynamic_cast<QmlPage*>(page)->pageItem();
             QQuickItem* label = QmlSignInTest::find(item, "cardLabel");
             card = QmlSignInTest::seen(label) ? QmlSignInTest::textOf(label).toStdString() : std::string();
             QQuickItem* header = QmlSignInTest::find(item, "holderHeader");
             EXPECT_TRUE(QmlSignInTest::seen(header));
             EXPECT_EQ(QmlSignInTest::textOf(header), "Holder");
             EXPECT_FALSE(header && header->property("truncated").toBool());
             for (int i = 0;; ++i)
             {
                 QQuickItem* row = QmlSignInTest::find(item, QString("certificate_%1").arg(i));
                 if (!row)
                     break;
                 QQuickItem* holder = QmlSignInTest::find(row, "holder");
                 holders.push_back(QmlSignInTest::seen(holder) ? QmlSignInTest::textOf(holder).toStdString() : "");
                 holders_cut += !holder || holder->property("truncated").toBool() ? 1 : 0;
                 subjects_cut += QmlSignInTest::find(row, "subject")->property("truncated").toBool() ? 1 : 0;
                 ends.push_back(QmlSignInTest::textOf(QmlSignInTest::find(row, "validUntil")).toStdString());
             }
             t.click(t.onPage(page, "backButton"));
         }},
        close_window(Wait::Address),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(card, "Smart card: Halvane Test Card");
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_NE(ends[0], ends[1]) << "the ends differ by a minute";
    std::sort(holders.begin(), holders.end());
    std::vector<std::string> expected = {"alice (SHA-256 " + fingerprints[0] + ")",
                                         "alice (SHA-256 " + fingerprints[1] + ")"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(holders, expected);
    EXPECT_EQ(holders_cut, 0) << "each holder whole";
    EXPECT_EQ(subjects_cut, 2) << "the subjects are longer than their cells, so the holder is what tells";
}

// BACK on the card's pages leaves the card as the widget dialogs' Cancel does:
// the address page comes back, and nothing reaches the session.
TEST_F(QmlSmartcardEndToEndTest, BackOnThePinPageAndOnTheCertificatePageGoesBackToTheAddress)
{
    add_card_identity("Card User One", 1, &card_ca());
    add_card_identity("Card User Two", 2, &card_ca());
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::Kelm));
    const Outcome outcome = run({
        type_address(world.url()),
        {Wait::Pin, nullptr, [](QmlEndToEndTest& t, Interaction* page) { t.click(t.onPage(page, "backButton")); }},
        {Wait::Address, nullptr,
         [](QmlEndToEndTest& t, Interaction* page) { t.click(t.onPage(page, "connectButton")); }},
        type_pin("123456"),
        {Wait::Certificates, nullptr,
         [](QmlEndToEndTest& t, Interaction* page) { t.click(t.onPage(page, "backButton")); }},
        close_window(Wait::Address),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_FALSE(outcome.card_handed_on);
    EXPECT_EQ(world.record().find("cert-auth"), std::string::npos) << world.record();
}

// A card that does not answer the PIN check: the PIN page says what it waits
// for, and Escape ends the wait; the window never stops answering.
TEST_F(QmlSmartcardEndToEndTest, EscapeEndsTheWaitForACardThatDoesNotAnswer)
{
    use_test_card_module();
    token.card().set("hang", "C_Login");
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::ConnectionManager));
    std::string status;
    const Outcome outcome = run({
        type_address(world.url()),
        type_pin("123456"),
        {Wait::CardBusy, nullptr,
         [&status](QmlEndToEndTest& t, Interaction* page) {
             QQuickItem* shown = t.onPage(page, "statusText");
             status = QmlSignInTest::seen(shown) ? QmlSignInTest::textOf(shown).toStdString() : std::string();
             t.key(Qt::Key_Escape);
         }},
        {Wait::Address, nullptr,
         [](QmlEndToEndTest& t, Interaction*) {
             // The card answers at last; the answer finds nobody waiting.
             static_cast<QmlSmartcardEndToEndTest&>(t).token.card().erase("hang");
             t.view->getMainWindow()->close();
         }},
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(status, "Checking the PIN");
    EXPECT_FALSE(outcome.handed_out);
}

// A card slow to open: the page says so in the words of every other wait,
// and Escape ends the wait.
TEST_F(QmlSmartcardEndToEndTest, ACardSlowToOpenIsSaidInTheWordsOfTheOtherWaits)
{
    use_test_card_module();
    token.card().set("hang", "C_OpenSession");
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::ConnectionManager));
    std::string status;
    const Outcome outcome = run({
        type_address(world.url()),
        {Wait::Checking, nullptr,
         [&status](QmlEndToEndTest& t, Interaction* page) {
             QQuickItem* shown = t.onPage(page, "statusText");
             status = QmlSignInTest::seen(shown) ? QmlSignInTest::textOf(shown).toStdString() : std::string();
             t.key(Qt::Key_Escape);
         }},
        {Wait::Address, nullptr,
         [](QmlEndToEndTest& t, Interaction*) {
             static_cast<QmlSmartcardEndToEndTest&>(t).token.card().erase("hang");
             t.view->getMainWindow()->close();
         }},
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(status, "Initializing smartcard.");
    EXPECT_FALSE(outcome.handed_out);
}

// A card whose signature in the handshake never comes: the window goes on
// answering while the card is inside C_Sign, and Escape abandons the sign-in.
// The broker's certificate verifies, so the probe's handshake already shows
// the card and asks for its signature.
TEST_F(QmlSmartcardEndToEndTest, EscapeEndsTheWaitForASignatureThatNeverComes)
{
    use_test_card_module();
    token.card().set("journal", "1");
    token.card().set("hang", "C_Sign");
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager), "leaf");
    std::string status;
    bool stop = false;
    Step escape{Wait::CardBusy, nullptr, [&status, &stop](QmlEndToEndTest& t, Interaction* page) {
                    QQuickItem* shown = t.onPage(page, "statusText");
                    status = QmlSignInTest::seen(shown) ? QmlSignInTest::textOf(shown).toStdString() : std::string();
                    stop = QmlSignInTest::seen(t.onPage(page, "stopButton"));
                    t.key(Qt::Key_Escape);
                }};
    escape.when = [this] {
        const auto calls = token.card().journal();
        return std::find(calls.begin(), calls.end(), "C_Sign") != calls.end();
    };
    const Outcome outcome = run({
        type_address(world.url()),
        type_pin("123456"),
        escape,
        {Wait::Address, nullptr,
         [](QmlEndToEndTest& t, Interaction*) {
             static_cast<QmlSmartcardEndToEndTest&>(t).token.card().erase("hang");
             t.view->getMainWindow()->close();
         }},
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_EQ(status, "Determining endpoint type");
    EXPECT_TRUE(stop) << "the mouse has a way out too: STOP";
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_EQ(world.record().find("client-certificate="), std::string::npos) << "no request got through";
}

// What the window showed while the card signed after the warning.
struct SigningSeen
{
    std::string page;    // the class of the page on screen; empty: none
    std::string status;  // its status line, if shown
    bool stop = false;   // its STOP button is shown
    bool keys = false;   // the page has the keyboard: its window is the focus window, it the focus item
    bool stopped = false;  // the Escape typed there ended the wait
};

// A broker with a self-signed certificate: the user takes it at the warning,
// and the card signs the connection that follows (the probe's, for a broker
// that insists on the card; the sign-in's own, for one that only asks), which
// never ends. The window shows the wait on the status page, which has the
// keyboard; Escape typed there (to the window that has the keys, as the
// window system sends it) abandons the sign-in: the address page comes back,
// and the next sign-in asks for the PIN again.
struct SigningAfterTheWarning
{
    const char* name;
    const char* client_certificate;  // "require" or "ask"
    const char* status;              // the status line while the card signs
};

void PrintTo(const SigningAfterTheWarning& row, std::ostream* out)
{
    *out << row.name;
}

class QmlSigningAfterTheWarningTest : public QmlSmartcardEndToEndTest,
                                      public ::testing::WithParamInterface<SigningAfterTheWarning>
{
};

TEST_P(QmlSigningAfterTheWarningTest, EscapeOnTheStatusPageAbandonsASignatureThatNeverComes)
{
    use_test_card_module();
    token.card().set("journal", "1");
    token.card().set("hang", "C_Sign");
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, GetParam().client_certificate, BrokerKind::ConnectionManager));
    SigningSeen seen;
    Step escape{Wait::Signing, nullptr, [&](QmlEndToEndTest& t, Interaction* shown) {
                    t.settle();
                    auto* page = dynamic_cast<LaunchInteraction_Qml*>(shown);
                    QQuickItem* item = page && !page->isFinished() ? page->pageItem() : nullptr;
                    if (auto* object = dynamic_cast<QObject*>(shown); object && QmlSignInTest::seen(item))
                        seen.page = object->metaObject()->className();
                    if (QQuickItem* text = QmlSignInTest::find(item, "statusText"); QmlSignInTest::seen(text))
                        seen.status = QmlSignInTest::textOf(text).toStdString();
                    seen.stop = QmlSignInTest::seen(QmlSignInTest::find(item, "stopButton"));
                    QWindow* keys = QGuiApplication::focusWindow();
                    seen.keys = keys != nullptr && keys == t.view->getMainWindow()->windowHandle() && item &&
                                item->hasActiveFocus();
                    if (keys)
                        QTest::keyClick(keys, Qt::Key_Escape);
                    StatusInteraction* status = t.view->get_status_interaction();
                    seen.stopped = status->isFinished() && status->result_interaction() == Interaction::RESULT_CANCEL;
                    if (!seen.stopped)
                    {
                        // Nothing took the key: the card is let answer and
                        // the window closed, rather than waiting for ever.
                        static_cast<QmlSmartcardEndToEndTest&>(t).token.card().erase("hang");
                        t.view->getMainWindow()->close();
                    }
                }};
    escape.when = [this] {
        const auto calls = token.card().journal();
        return std::find(calls.begin(), calls.end(), "C_Sign") != calls.end();
    };
    const Outcome outcome = run({
        type_address(world.url()),
        type_pin("123456"),
        accept_certificate(),
        escape,
        {Wait::Address, nullptr,
         [](QmlEndToEndTest& t, Interaction* page) {
             // The card answers at last; nobody waits for it any more.
             static_cast<QmlSmartcardEndToEndTest&>(t).token.card().erase("hang");
             t.click(t.onPage(page, "connectButton"));
         }},
        close_window(Wait::Pin),
    });
    EXPECT_EQ(steps_left(), 0u) << "the last page reached was " << (seen_pages().empty() ? "" : seen_pages().back());
    EXPECT_EQ(seen.page, "LaunchInteraction_Qml");
    EXPECT_EQ(seen.status, GetParam().status);
    EXPECT_TRUE(seen.stop) << "STOP is offered";
    EXPECT_TRUE(seen.keys) << "the status page has the keyboard";
    EXPECT_TRUE(seen.stopped) << "Escape ended the wait";
    EXPECT_EQ(seen_pages(), (std::vector<std::string>{"BrokerUrlInteraction_Qml", "SmartcardPinInteraction_Qml",
                                                      "cert_fail_interaction", "LaunchInteraction_Qml",
                                                      "BrokerUrlInteraction_Qml", "SmartcardPinInteraction_Qml"}));
    EXPECT_FALSE(outcome.handed_out);
}

INSTANTIATE_TEST_SUITE_P(
    BothBrokers, QmlSigningAfterTheWarningTest,
    ::testing::Values(SigningAfterTheWarning{"InsistingBrokersProbe", "require", "Determining endpoint type"},
                      SigningAfterTheWarning{"AskingBrokersSignIn", "ask", "Connecting"}),
    [](const ::testing::TestParamInfo<SigningAfterTheWarning>& info) { return std::string(info.param.name); });

// The user closes the window while the card is open, and the card never
// lets its module be finalised: closing returns at once (the token closes on
// a thread of its own), and the process ends as the program does, without
// exit handlers under the thread still inside the module.
const char* const kFinalizingCardControl = "HALV_FINALIZING_CARD_CONTROL";

TEST_F(QmlSmartcardEndToEndTest, ClosedWhileTheCardsModuleWillNotFinalise)
{
    const char* hanging = std::getenv(kFinalizingCardControl);
    if (hanging == nullptr)
        GTEST_SKIP() << "run as a process of its own by TheProgramEndsWhileTheCardsCloseHangs";
    use_test_card_module();
    ::setenv("HALV_TEST_CARD_CONTROL", hanging, 1);
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    const Outcome outcome = run({type_address(world.url()), close_window(Wait::Pin)});
    EXPECT_EQ(steps_left(), 0u);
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

TEST(QmlHangingCardAtExit, TheProgramEndsWhileTheCardsCloseHangs)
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
                {"--gtest_filter=QmlSmartcardEndToEndTest.ClosedWhileTheCardsModuleWillNotFinalise", "--gtest_brief=1"});
    ASSERT_TRUE(child.waitForStarted());
    halv_test::WaitReport waiting("the program to end while the card's module will not finalise");
    while (!child.waitForFinished(static_cast<int>(waiting.until_next().count())))
        waiting.now_and_then();
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("closed while the card's module will not finalise: passed"), std::string::npos) << output;
}
}  // namespace

namespace
{
// ------------------------------------------------------------------ choosing the card

bool card_box_ticked(QmlEndToEndTest& t, Interaction* page)
{
    QQuickItem* box = t.onPage(page, "smartcardCheckBox");
    EXPECT_TRUE(QmlSignInTest::seen(box)) << "the address page offers the card";
    return box && box->property("isChecked").toBool();
}

std::string bubble_on(QmlEndToEndTest& t, Interaction* page)
{
    QQuickItem* bubble = t.onPage(page, "errorBubble");
    return QmlSignInTest::seen(bubble) ? QmlSignInTest::textOf(QmlSignInTest::find(bubble, "bubbleText")).toStdString()
                                       : std::string();
}

// The address page of a user who started the client from the menu: the card
// is not chosen until the user ticks it.
Step tick_card_and_go_on(const std::string& url, const char* name)
{
    return {Wait::Address, nullptr, [url, name](QmlEndToEndTest& t, Interaction* page) {
                EXPECT_FALSE(card_box_ticked(t, page));
                EXPECT_EQ(QmlSignInTest::textOf(t.onPage(page, "smartcardCheckBox")), "Sign in with a smart card");
                t.typeInto(t.onPage(page, "addressInput"), QString::fromStdString(url));
                t.typeInto(t.onPage(page, "nameInput"), name);
                t.click(t.onPage(page, "smartcardCheckBox"));
                EXPECT_TRUE(card_box_ticked(t, page));
                t.click(t.onPage(page, "connectButton"));
            }};
}

// The stored connection named `name`, as stored_connections() shows it.
std::string stored_named(const std::vector<std::string>& stored, const std::string& name)
{
    for (const std::string& line : stored)
        if (line.rfind(name + " | ", 0) == 0)
            return line;
    return std::string();
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Started from the menu, with no card option: the user ticks the card on the
// address page, signs in with it, and the connection saved by opening its
// session opens the card again from its cell.
// Two cards in two readers (two SoftHSM2 tokens through p11-kit's proxy):
// before the PIN the user chooses one by its label and reader; the chosen
// card signs in, and the saved connection remembers it: the next sign-in
// from it opens that card with no choice asked.
TEST_F(QmlSmartcardEndToEndTest, OfTwoCardsTheChosenOneSignsInAndItsSavedConnectionRemembersIt)
{
    m_with_card = false;
    add_card_identity("Card User One", 1, &card_ca());
    token.add_token("Second Card");
    add_card_identity("Card User Two", 2, &card_ca());
    world.start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    std::vector<std::string> rows;
    PinPageSeen first_pin;
    // The choice, or the PIN page should it come first.
    Step choose{Wait::Signing, nullptr,
          [&rows](QmlEndToEndTest& t, Interaction* page) {
              if (dynamic_cast<SmartcardPinInteraction_Qml*>(page))
              {
                  ADD_FAILURE() << "the PIN is asked before a card was chosen";
                  t.view->getMainWindow()->close();
                  return;
              }
              t.settle();
              QQuickItem* item = dynamic_cast<QmlPage*>(page)->pageItem();
              EXPECT_EQ(QmlSignInTest::textOf(QmlSignInTest::find(item, "promptText")),
                        "Choose the smart card to sign in with:");
              QQuickItem* second = nullptr;
              for (int i = 0;; ++i)
              {
                  QQuickItem* row = QmlSignInTest::find(item, QString("certificate_%1").arg(i));
                  if (!row)
                      break;
                  const QString label = QmlSignInTest::textOf(QmlSignInTest::find(row, "subject"));
                  rows.push_back(label.toStdString() + " | " +
                                 QmlSignInTest::textOf(QmlSignInTest::find(row, "issuer")).toStdString());
                  if (label == "Second Card")
                      second = row;
              }
              ASSERT_NE(second, nullptr);
              t.click(second);
              t.click(t.onPage(page, "nextButton"));
          }};
    choose.when = [this] {
        Interaction* current = presession.current();
        auto* page = dynamic_cast<QmlPage*>(current);
        return current && !current->isFinished() && page && page->pageItem() &&
               (dynamic_cast<SmartcardCertSelectInteraction_Qml*>(current) ||
                dynamic_cast<SmartcardPinInteraction_Qml*>(current));
    };
    const Outcome first = run({tick_card_and_go_on(world.url(), "Two Cards"), choose, type_pin("123456", &first_pin),
                               accept_certificate(), pick_desktop("Card Desk")},
                              /*saved_connections=*/true);
    EXPECT_EQ(steps_left(), 0u);
    ASSERT_EQ(rows.size(), 2u);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows[0].rfind("Halvane Test Card | ", 0), 0u) << rows[0];
    EXPECT_GT(rows[0].size(), std::string("Halvane Test Card | ").size()) << "the reader is named";
    EXPECT_EQ(rows[1].rfind("Second Card | ", 0), 0u) << rows[1];
    EXPECT_EQ(first_pin.card, "Smart card: Second Card");
    EXPECT_TRUE(first.handed_out);
    const std::string stored = stored_named(stored_connections(), "Two Cards");
    EXPECT_NE(stored.find(" | 1 | Second Card/"), std::string::npos) << "stored: " << stored;

    PinPageSeen again_pin;
    const Outcome again =
        run({reconnect_from("Two Cards", {"Two Cards"}), type_pin("123456", &again_pin), accept_certificate()}, true);
    EXPECT_EQ(steps_left(), 0u);
    const auto& pages = seen_pages();
    EXPECT_EQ(std::count(pages.begin(), pages.end(), "SmartcardCertSelectInteraction_Qml"), 0)
        << "the saved connection's card is opened without a choice";
    EXPECT_EQ(again_pin.card, "Smart card: Second Card");
    EXPECT_TRUE(again.handed_out);
    const std::string requests = world.record();
    EXPECT_NE(requests.find("client-certificate=Card%20User%20Two"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("client-certificate=Card%20User%20One"), std::string::npos) << "the chosen card only";
    warnings.clear();
}

TEST_F(QmlSmartcardEndToEndTest, TheCardTickedOnTheAddressPageSignsInAndItsSavedConnectionKeepsIt)
{
    m_with_card = false;
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    const Outcome first = run({tick_card_and_go_on(world.url(), "Card Work"), type_pin("123456"), accept_certificate(),
                               pick_desktop("Card Desk")},
                              /*saved_connections=*/true);
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_TRUE(first.handed_out);
    EXPECT_TRUE(first.card_handed_on);
    const std::string stored = stored_named(stored_connections(), "Card Work");
    EXPECT_TRUE(ends_with(stored, " | 1")) << "stored: " << stored;

    const Outcome again =
        run({reconnect_from("Card Work", {"Card Work"}), type_pin("123456"), accept_certificate()}, true);
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_TRUE(again.handed_out);
    EXPECT_TRUE(again.card_handed_on);
    warnings.clear();
}

// The broker insists on a card the user did not choose: the address page
// says so with the card already ticked, and one click signs in with it.
TEST_F(QmlSmartcardEndToEndTest, ABrokerThatAsksForACardOffersItTickedForTheNextTry)
{
    m_with_card = false;
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    std::string said;
    bool ticked = false;
    const Outcome outcome = run({
        type_address(world.url()),
        {Wait::Address, nullptr,
         [&](QmlEndToEndTest& t, Interaction* page) {
             t.settle();
             said = bubble_on(t, page);
             ticked = card_box_ticked(t, page);
             t.click(t.onPage(page, "connectButton"));
         }},
        type_pin("123456"),
        accept_certificate(),
        pick_desktop("Card Desk"),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_NE(said.find("The broker asks for a smart-card sign-in."), std::string::npos) << said;
    EXPECT_TRUE(ticked) << "the card is offered, chosen, for the next try";
    EXPECT_TRUE(outcome.handed_out);
    EXPECT_TRUE(outcome.card_handed_on);
}

// A connection signed in to with the card and saved with SAVE on the
// desktop page opens the card again, without the card on the command line.
TEST_F(QmlSmartcardEndToEndTest, SavedFromTheDesktopPageTheConnectionOpensTheCardAgain)
{
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    // Saved, the list comes back (the sign-in left, and its card was closed
    // with it), and its new cell signs in with the card, its PIN asked again.
    const Outcome saving = run({type_address(world.url(), "Card Desk Saved"), type_pin("123456"), accept_certificate(),
                                pick_desktop("Card Desk", "saveButton"),
                                reconnect_from("Card Desk Saved", {"Card Desk Saved"}), type_pin("123456"),
                                accept_certificate()},
                               true);
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_TRUE(saving.handed_out);
    const std::string stored = stored_named(stored_connections(), "Card Desk Saved");
    EXPECT_TRUE(ends_with(stored, " | card-desk | 0 | 1")) << "stored: " << stored;

    m_with_card = false;
    const Outcome again = run(
        {reconnect_from("Card Desk Saved", {"Card Desk Saved"}), type_pin("123456"), accept_certificate()}, true);
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_TRUE(again.handed_out);
    EXPECT_TRUE(again.card_handed_on);
    warnings.clear();
}

// A saved connection made without the card, to a broker that now insists on
// one: its address page comes back with the card ticked instead of the list,
// the card signs in, and the connection opens the card from then on.
TEST_F(QmlSmartcardEndToEndTest, ASavedConnectionTheBrokerWantsACardForComesBackWithTheCardTicked)
{
    m_with_card = false;
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    {
        std::vector<SavedConnectionInfo> saved{SavedConnectionInfo("Plain", world.url(), "", "", "card-desk", 2)};
        store_connections_as_given(SettingsManager::kConnectionInfoApplication, saved);
    }
    std::string said;
    bool ticked = false;
    const Outcome outcome = run({
        reconnect_from("Plain", {"Plain"}),
        {Wait::Address, nullptr,
         [&](QmlEndToEndTest& t, Interaction* page) {
             t.settle();
             said = bubble_on(t, page);
             ticked = card_box_ticked(t, page);
             EXPECT_EQ(QmlSignInTest::textOf(t.onPage(page, "addressInput")).toStdString(),
                       static_cast<QmlSmartcardEndToEndTest&>(t).world.url());
             t.click(t.onPage(page, "connectButton"));
         }},
        type_pin("123456"),
        accept_certificate(),
    },
                                true);
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_NE(said.find("The broker asks for a smart-card sign-in."), std::string::npos) << said;
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(outcome.handed_out);
    EXPECT_TRUE(outcome.card_handed_on);
    const std::string stored = stored_named(stored_connections(), "Plain");
    EXPECT_TRUE(ends_with(stored, " | 1")) << "stored: " << stored;
    warnings.clear();
}

// Edited and saved on the address page, the connection keeps the card as the
// box says; edited again, the box shows what was saved.
TEST_F(QmlSmartcardEndToEndTest, TheCardTickedWhenEditingASavedConnectionIsSavedWithIt)
{
    m_with_card = false;
    world.start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager));
    {
        std::vector<SavedConnectionInfo> saved{SavedConnectionInfo("Edited", world.url(), "", "", "", 2)};
        store_connections_as_given(SettingsManager::kConnectionInfoApplication, saved);
    }
    bool ticked_at_first = true;
    bool ticked_again = false;
    const Outcome outcome = run({
        edit_from_menu("Edited"),
        {Wait::Address, nullptr,
         [&](QmlEndToEndTest& t, Interaction* page) {
             ticked_at_first = card_box_ticked(t, page);
             t.click(t.onPage(page, "smartcardCheckBox"));
             t.click(t.onPage(page, "saveButton"));
         }},
        edit_from_menu("Edited"),
        {Wait::Address, nullptr,
         [&](QmlEndToEndTest& t, Interaction* page) {
             ticked_again = card_box_ticked(t, page);
             t.view->getMainWindow()->close();
         }},
    },
                                true);
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_FALSE(outcome.handed_out);
    EXPECT_FALSE(ticked_at_first);
    EXPECT_TRUE(ticked_again);
    EXPECT_EQ(stored_named(stored_connections(), "Edited"), "Edited | " + world.url() + " |  |  |  | 0 | 1");
    warnings.clear();
}

// A card whose flags say it is locked is reported as locked before any PIN
// is asked: typing one would be for nothing.
TEST_F(QmlSmartcardEndToEndTest, ALockedCardIsSaidBeforeAPinIsAsked)
{
    use_test_card_module();
    token.card().set("tries", "0");
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::ConnectionManager));
    const Outcome outcome = run({
        type_address(world.url()),
        close_severe_error("The smart card is locked. Ask your administrator to unlock it."),
        close_window(Wait::Address),
    });
    EXPECT_EQ(steps_left(), 0u);
    const std::vector<std::string>& pages = seen_pages();
    EXPECT_EQ(std::find(pages.begin(), pages.end(), "SmartcardPinInteraction_Qml"), pages.end())
        << "no PIN page for a locked card";
    EXPECT_FALSE(outcome.handed_out);
}

// The session before ended because its card left the reader: the address
// page that comes back says why, with the card chosen for the next try.
TEST_F(QmlSmartcardEndToEndTest, TheAddressPageAfterASessionEndedByTheCardSaysWhy)
{
    m_session_ended_by_card_removal = true;
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::ConnectionManager));
    bool ticked = false;
    const Outcome outcome = run({
        {Wait::Address, nullptr,
         [&ticked](QmlEndToEndTest& t, Interaction* page) { ticked = card_box_ticked(t, page); }},
        see_address_again_and_close("", "The session ended because the smart card was removed."),
    });
    EXPECT_EQ(steps_left(), 0u);
    EXPECT_TRUE(ticked) << "the card is offered again, chosen";
    EXPECT_FALSE(outcome.handed_out);
}

// Two certificates whose subjects differ only in the middle of a long name:
// the page uses the window's width, and the chosen one is shown whole below
// the list, so the user sees which is which.
TEST_F(QmlSmartcardEndToEndTest, TheChosenCertificateIsShownWholeBelowTheList)
{
    // As long as a common name may be (64 characters).
    const std::string start = "Card User of the Office of Long Names ";
    const std::string end = " with a Shared Tail";
    add_card_identity(start + "Alpha" + end, 1, &card_ca());
    add_card_identity(start + "Omega" + end, 2, &card_ca());
    world.start_broker(card_scenario(ca_file, "ask", BrokerKind::Kelm));
    std::vector<std::string> details;
    bool within_window = true;
    const Outcome outcome = run({
        type_address(world.url()),
        type_pin("123456"),
        {Wait::Certificates, nullptr,
         [&](QmlEndToEndTest& t, Interaction* page) {
             t.settle();
             QQuickItem* item = dynamic_cast<QmlPage*>(page)->pageItem();
             for (int i = 0; i < 2; ++i)
             {
                 QQuickItem* row = QmlSignInTest::find(item, QString("certificate_%1").arg(i));
                 ASSERT_NE(row, nullptr);
                 t.click(row);
                 t.settle();
                 const std::string subject = QmlSignInTest::textOf(QmlSignInTest::find(row, "subject")).toStdString();
                 QQuickItem* shown = t.onPage(page, "chosenSubject");
                 EXPECT_TRUE(QmlSignInTest::seen(shown));
                 EXPECT_FALSE(shown->property("truncated").toBool());
                 const QRectF box = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
                 within_window = within_window && box.left() >= 0 && box.right() <= t.host()->width();
                 details.push_back(QmlSignInTest::textOf(shown).toStdString() + " / " + subject);
                 EXPECT_EQ(QmlSignInTest::textOf(shown).toStdString(), "Subject: " + subject);
                 EXPECT_EQ(QmlSignInTest::textOf(t.onPage(page, "chosenIssuer")).toStdString(),
                           "Issuer: " + QmlSignInTest::textOf(QmlSignInTest::find(row, "issuer")).toStdString());
             }
             t.click(t.onPage(page, "nextButton"));
         }},
        accept_certificate(),
        pick_desktop("Card Desk"),
    });
    EXPECT_EQ(steps_left(), 0u);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_NE(details[0], details[1]);
    EXPECT_TRUE(within_window);
    bool alpha = false;
    bool omega = false;
    for (const std::string& line : details)
    {
        alpha = alpha || line.find("Alpha" + end) != std::string::npos;
        omega = omega || line.find("Omega" + end) != std::string::npos;
    }
    EXPECT_TRUE(alpha && omega) << details[0] << "\n" << details[1];
    EXPECT_TRUE(outcome.handed_out);
}
}  // namespace

namespace
{
// Every way from a card sign-in back to the address page, each followed by
// the next sign-in, which must ask for the PIN again before the broker sees
// the card: the card is closed on every road out of the sign-in but a
// session. The broker insists on the card; its certificate is taken at the
// warning.
struct WayBack
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> card;  // the card module's control lines
    std::string scenario;                                  // added to the broker's scenario
    // From the address page to the moment the sign-in is left.
    std::function<std::deque<Step>(const std::string& url)> steps;
};

void PrintTo(const WayBack& row, std::ostream* out)
{
    *out << row.name;
}

QmlSmartcardEndToEndTest& card_test(QmlEndToEndTest& t)
{
    return static_cast<QmlSmartcardEndToEndTest&>(t);
}

// Whether the card module has started `call` (its journal is on).
bool card_called(QmlEndToEndTest& t, const char* call)
{
    const auto calls = card_test(t).token.card().journal();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

Step on_desktops(std::function<void(QmlEndToEndTest&, Interaction*)> act)
{
    return {Wait::Desktops, nullptr, std::move(act)};
}

std::vector<WayBack> ways_back()
{
    const auto signed_in = [](const std::string& url) {
        return std::deque<Step>{type_address(url), type_pin("123456"), accept_certificate()};
    };
    return {
        {"Cancel", {}, "",
         [](const std::string& url) {
             return std::deque<Step>{type_address(url), type_pin("123456"),
                                     in_dialog("cert_fail_interaction", [](QWidget& d) {
                                         for (QPushButton* button : d.findChildren<QPushButton*>())
                                             if (button->text() == "&Cancel")
                                                 QTest::mouseClick(button, Qt::LeftButton);
                                     })};
         }},
        {"Decline", {}, "[account]\ndisclaimer = Declined in this row.\n",
         [signed_in](const std::string& url) {
             auto steps = signed_in(url);
             steps.push_back({Wait::Disclaimer, nullptr, [](QmlEndToEndTest& t, Interaction*) {
                                  t.click(QmlSignInTest::find(t.onShell("disclaimerPopup"), "popupPrev"));
                              }});
             return steps;
         }},
        // STOP on the PIN page while the card checks the PIN (the card is
        // not signed in yet: the next sign-in opens it afresh in any case).
        {"StopThePinCheck", {{"hang", "C_Login"}}, "",
         [](const std::string& url) {
             return std::deque<Step>{type_address(url), type_pin("123456"),
                                     {Wait::CardBusy, nullptr, [](QmlEndToEndTest& t, Interaction* page) {
                                          QQuickItem* stop = t.onPage(page, "stopButton");
                                          if (QmlSignInTest::seen(stop))
                                              return t.click(stop);
                                          ADD_FAILURE() << "STOP is offered while the card is asked";
                                          t.key(Qt::Key_Escape);
                                      }}};
         }},
        // STOP on the status page while the card signs the sign-in's
        // handshake, which it never does.
        {"StopTheSignature", {{"hang", "C_Sign"}, {"journal", "1"}}, "",
         [signed_in](const std::string& url) {
             auto steps = signed_in(url);
             Step stop{Wait::Signing, nullptr, [](QmlEndToEndTest& t, Interaction* shown) {
                           auto* page = dynamic_cast<QmlPage*>(shown);
                           QQuickItem* button = page ? QmlSignInTest::find(page->pageItem(), "stopButton") : nullptr;
                           if (QmlSignInTest::seen(button))
                               return t.click(button);
                           ADD_FAILURE() << "STOP is offered while the card signs";
                           if (QWindow* keys = QGuiApplication::focusWindow())
                               QTest::keyClick(keys, Qt::Key_Escape);
                       }};
             stop.when = [] { return false; };  // set by the test, which sees the status
             steps.push_back(stop);
             return steps;
         }},
        {"Escape", {{"hang", "C_Sign"}, {"journal", "1"}}, "",
         [](const std::string& url) {
             Step escape{Wait::Signing, nullptr, [](QmlEndToEndTest&, Interaction*) {
                             if (QWindow* keys = QGuiApplication::focusWindow())
                                 QTest::keyClick(keys, Qt::Key_Escape);
                         }};
             return std::deque<Step>{type_address(url), type_pin("123456"), accept_certificate(), escape};
         }},
        {"Back", {}, "",
         [signed_in](const std::string& url) {
             auto steps = signed_in(url);
             steps.push_back(on_desktops([](QmlEndToEndTest& t, Interaction* page) { t.click(t.onPage(page, "backButton")); }));
             return steps;
         }},
        {"Error", {},
         "\n[inject]\nrequest = get-resource-list\nerror = ERR_INTERNAL\nerror-text = The desktops cannot be listed.\n",
         signed_in},
        {"RemovedCard", {}, "",
         [signed_in](const std::string& url) {
             auto steps = signed_in(url);
             steps.push_back(on_desktops([](QmlEndToEndTest& t, Interaction*) {
                 card_test(t).token.card().set("removed", "1");
             }));
             return steps;
         }},
        {"LostBroker", {}, "",
         [signed_in](const std::string& url) {
             auto steps = signed_in(url);
             steps.push_back(on_desktops([](QmlEndToEndTest& t, Interaction* page) {
                 t.world.stop_broker();
                 t.click(t.onPage(page, "cell_Card Desk"));
                 t.click(t.onPage(page, "connectButton"));
             }));
             return steps;
         }},
    };
}

class QmlWayBackTest : public QmlSmartcardEndToEndTest, public ::testing::WithParamInterface<WayBack>
{
public:
    // What the window asks once the user goes on from the address page:
    // the PIN page, or whatever comes instead; empty while nothing has.
    std::string next_asked()
    {
        Interaction* current = presession.current();
        if (current && !current->isFinished())
        {
            if (dynamic_cast<SmartcardPinInteraction_Qml*>(current))
                return "the PIN page";
            if (dynamic_cast<VmListInteraction_Qml*>(current))
                return "the desktop list";
            if (dynamic_cast<BrokerUrlInteraction_Qml*>(current))
                return "the address page";
        }
        if (QmlSignInTest::seen(QmlSignInTest::find(shell(), "modalError")))
            return "an error";
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "cert_fail_interaction" && window->isVisible())
                return "the certificate warning";
        return {};
    }
};
}  // namespace

TEST_P(QmlWayBackTest, TheNextSignInAsksForThePinAgain)
{
    const WayBack& row = GetParam();
    use_test_card_module();
    for (const auto& [key, value] : row.card)
        token.card().set(key, value);
    add_card_identity("Card User", 1, &card_ca());
    world.start_broker(card_scenario(ca_file, "require", BrokerKind::ConnectionManager, row.scenario));
    const std::string url = world.url();
    std::deque<Step> steps = row.steps(url);
    if (std::string(row.name) == "Escape")
        steps.back().when = [this] { return card_called(*this, "C_Sign") && presession.current() != nullptr; };
    if (std::string(row.name) == "StopTheSignature")
        steps.back().when = [this] {
            auto* status = dynamic_cast<StatusInteraction_Qml*>(view->get_status_interaction());
            return card_called(*this, "C_Sign") && status && status->statusVisible() && presession.current() != nullptr;
        };
    // An error may stand in a popup over the address page: it is closed.
    Step error_closed{Wait::Signing, nullptr, [](QmlEndToEndTest& t, Interaction*) {
                          QQuickItem* popup = QmlSignInTest::find(t.shell(), "modalError");
                          if (QmlSignInTest::seen(popup))
                              t.click(QmlSignInTest::find(popup, "popupNext"));
                      }};
    error_closed.when = [this] {
        auto* address = dynamic_cast<BrokerUrlInteraction_Qml*>(presession.current());
        return QmlSignInTest::seen(QmlSignInTest::find(shell(), "modalError")) ||
               (address && !address->isFinished() && address->pageItem());
    };
    steps.push_back(error_closed);
    // The card answers again, is back in its reader, and the user goes on.
    steps.push_back({Wait::Address, nullptr, [url](QmlEndToEndTest& t, Interaction* page) {
                         card_test(t).token.card().erase("hang");
                         card_test(t).token.card().set("removed", "0");
                         t.onPage(page, "addressInput")->setProperty("text", QString::fromStdString(url));
                         t.click(t.onPage(page, "connectButton"));
                     }});
    std::string asked;
    Step next{Wait::Signing, nullptr, [&asked](QmlEndToEndTest& t, Interaction*) {
                  asked = static_cast<QmlWayBackTest&>(t).next_asked();
                  t.view->getMainWindow()->close();
              }};
    next.when = [this] { return !next_asked().empty(); };
    steps.push_back(next);
    const Outcome outcome = run(steps);
    EXPECT_EQ(steps_left(), 0u) << "the last page reached was " << (seen_pages().empty() ? "" : seen_pages().back());
    EXPECT_EQ(asked, "the PIN page");
    EXPECT_FALSE(outcome.handed_out);
}

INSTANTIATE_TEST_SUITE_P(Roads, QmlWayBackTest, ::testing::ValuesIn(ways_back()),
                         [](const ::testing::TestParamInfo<WayBack>& info) { return std::string(info.param.name); });
