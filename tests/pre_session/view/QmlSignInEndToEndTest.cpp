// The QML sign-in view with the real controller, broker clients and HTTPS
// transport against the scripted broker program on 127.0.0.1. A timer plays
// the user: it waits for the page or dialog of its next step to be shown and
// waiting, then types and clicks on it as a person would.
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>

#include "QmlViewTestSupport.h"
#include "SignInWorld.h"
#include "pre_session/controller/DefaultDependencies.h"
#include "pre_session/controller/IPreSessionController.h"
#include "pre_session/controller/PreSessionController.h"
#include "pre_session/controller/PreSessionOptions.h"
#include "pre_session/view/qml/BrokerUrlInteraction_Qml.h"
#include "pre_session/view/qml/ConnectionManagerInteraction_Qml.h"
#include "pre_session/view/qml/DomainLoginInteraction_Qml.h"
#include "pre_session/view/qml/PasswordChangeInteraction_Qml.h"
#include "pre_session/view/qml/VmListInteraction_Qml.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "tests/fixtures/broker/ScenarioFiles.h"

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
    Disclaimer,
    SevereError,
    Dialog
};

struct Step
{
    Wait wait;
    const char* dialog;  // for Wait::Dialog
    std::function<void(QmlEndToEndTest&, Interaction*)> act;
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
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [this] { look(); });
        user.start(10);
        PervasiveSessionData data;
        data.view = view.get();
        auto controller = std::make_shared<PreSessionController>(data, true, default_presession_dependencies());
        Outcome outcome;
        outcome.result = controller->set_up_session(PreSessionOptions()
                                                        .initLanguage("en_US")
                                                        .initBrokerVersion("2.1")
                                                        .initSecurityMode(Security::MODE_WARN)
                                                        .initShowSavedConnections(saved_connections));
        ConnectionBrokerClient::AltTargets alt;
        ConnectionBrokerClient::GatewayTicket ticket;
        bool usb = false;
        outcome.handed_out = controller->get_session_details(outcome.target, alt, ticket, usb);
        outcome.closing = controller->isViewClosingApplication();
        user.stop();
        return outcome;
    }

    size_t steps_left() const { return m_steps.size(); }

    sign_in_world::SignInWorld world{home.path().toStdString()};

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
            return waiting_page<BrokerUrlInteraction_Qml>();
        case Wait::Saved:
            return waiting_page<ConnectionManagerInteraction_Qml>();
        case Wait::SignIn:
            return waiting_page<DomainLoginInteraction_Qml>();
        case Wait::Password:
            return waiting_page<PasswordChangeInteraction_Qml>();
        case Wait::Desktops:
            return waiting_page<VmListInteraction_Qml>();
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

    void look()
    {
        if (m_steps.empty() || m_acting)
            return;
        // A stalled script ends the sign-in instead of hanging the test.
        if (++m_idle_ticks > 1500)
        {
            auto* current = dynamic_cast<QObject*>(presession.current());
            ADD_FAILURE() << "the user waited in vain; steps left: " << m_steps.size() << ", shown: "
                          << (current ? current->metaObject()->className() : "nothing")
                          << (presession.current() && presession.current()->isFinished() ? " (answered)" : "");
            m_steps.clear();
            view->getMainWindow()->close();
            return;
        }
        Interaction* target = waiting(m_steps.front());
        if (!target)
            return;
        Step step = m_steps.front();
        m_steps.pop_front();
        m_idle_ticks = 0;
        m_acting = true;
        step.act(*this, target);
        m_acting = false;
    }

    std::deque<Step> m_steps;
    int m_idle_ticks = 0;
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
    EXPECT_NE(world.record().find("win-a"), std::string::npos);
    for (const char* secret : {"Wrong-Pa55", "Old-Pa55", "Fresh-Pa55"})
        world.expect_kept_secret(secret);
    warnings.clear();
}

TEST_F(QmlEndToEndTest, KelmPasscodeNextTokenDisclaimerAndTheSecondDesktop)
{
    world.start_broker(scripted_broker::read_scenario_file("kelm_sign_in.scenario") +
                       "\n[inject]\nprotocol = vorix\nrequest = *\nhttp-status = 404\ntimes = 1000\n");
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
}  // namespace
