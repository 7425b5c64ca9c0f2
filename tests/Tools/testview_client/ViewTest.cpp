// The test view made by the view factory: its constructor holds the start-up
// until a harness on 127.0.0.1 has sent its start request; afterwards the
// harness sees what the view is asked to show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>

#include "Tools/testview_client/InSessionListener.h"
#include "pre_session/view/PreSessionView.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/ViewFactory.h"
#include "session_base/view/impls/testView/ResponseStatus.h"
#include "session_base/view/impls/testView/TestUIServer.h"
#include "session_base/view/impls/testView/View_Test.h"
#include "tests/Tools/testview_client/HarnessSocket.h"
#include "tests/fixtures/home/temporary_home.h"
#include "tests/fixtures/patience.h"

namespace
{
using TestViewCmd::Request;
using TestViewCmd::Response;

class ScriptedInSession : public InSessionListener
{
public:
    std::shared_ptr<Response> handleInSessionRequest(std::shared_ptr<Request>) override
    {
        return TestViewServer::ResponseStatus::create_response(Response::IN_SESSION_STATUS, nullptr);
    }
};

// A handler whose request (a long key sequence, say) lasts until the session
// has removed it; it notes whether it outlived its request.
class LingeringInSession : public InSessionListener
{
public:
    explicit LingeringInSession(std::shared_future<void> removed, bool& destroyed)
        : m_removed(std::move(removed)), m_destroyed(destroyed)
    {
    }
    ~LingeringInSession() override { m_destroyed = true; }
    std::shared_ptr<Response> handleInSessionRequest(std::shared_ptr<Request>) override
    {
        m_running.set_value();
        halv_test::wait_patiently(m_removed, "the removal, which must not wait for the request");
        EXPECT_FALSE(m_destroyed);
        return TestViewServer::ResponseStatus::create_response(Response::IN_SESSION_STATUS, nullptr);
    }
    std::future<void> running() { return m_running.get_future(); }

private:
    std::shared_future<void> m_removed;
    bool& m_destroyed;
    std::promise<void> m_running;
};

TEST(TestView, FactoryMakesItAndItServesAHarness)
{
    halv_test::TemporaryHome home("view_test_home_");
    SettingsManager settings;
    char program[] = "view_test";
    char* argv[] = {program, nullptr};
    int argc = 1;

    // The harness: waits for the listening port, connects and starts the
    // client, which releases the factory call below.
    std::promise<unsigned short> port_seen;
    auto harness = std::async(std::launch::async, [&] {
        const unsigned short port = TestUIServer::wait_for_bound_port();
        port_seen.set_value(port);
        auto socket = std::make_unique<HarnessSocket>(port);
        const auto started = socket->ask(make_request(1, Request::START_APPLICATION));
        EXPECT_TRUE(started && started->page() == Response::APPLICATION_STARTED);
        return socket;
    });
    std::unique_ptr<View> view(ViewFactory::createView("test:0", "0", "Halvane Vorix Client", argc, argv, "de_DE",
                                                       settings));
    std::unique_ptr<HarnessSocket> socket = harness.get();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(port_seen.get_future().get(), 0);
    EXPECT_TRUE(TestViewServer::is_active());

    EXPECT_EQ(view->ui_type(), "test");
    EXPECT_EQ(view->applicationName(), "Test Client");
    EXPECT_FALSE(view->set_language("fr_FR"));
    EXPECT_EQ(view->get_language(), "en_US");
    EXPECT_EQ(view->get_instance_type(), "testing ui");
    EXPECT_EQ(view->get_status_interaction(), view->get_status_interaction());

    // The status page, shown with a wait cursor, as the harness sees it.
    PreSessionView* pages = view->get_the_presession_view();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->get_status_interaction(), view->get_status_interaction());
    view->get_status_interaction()->set_my_status_text("Connecting", "test");
    view->set_wait_cursor();
    pages->show(view->get_status_interaction());
    auto answer = socket->ask(make_request(2, Request::QUERY_STATUS));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->response_trans_id(), 2);
    EXPECT_EQ(answer->page(), Response::STATUS_MSG);
    EXPECT_EQ(answer->return_args(0), "Connecting");
    EXPECT_EQ(answer->cursor_mode().mode(), Response::CURSOR_WAIT);
    view->restore_cursor();

    // Errors asked of the view land on the one error page.
    view->create_error_interaction("first", "ctx");
    view->create_error_interaction("second", "ctx");
    ErrorInteraction* error = pages->get_error_interaction("third", ErrorInteraction::ERROR_TYPE_ERROR);
    pages->show(error);
    answer = socket->ask(make_request(3, Request::QUERY_STATUS));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::ERROR_MSG);
    EXPECT_EQ(answer->return_args(0), "Error:third");
    EXPECT_EQ(answer->cursor_mode().mode(), Response::CURSOR_DEFAULT);

    // In-session requests reach a handler only while one is registered.
    auto* test_view = dynamic_cast<View_Test*>(view.get());
    ASSERT_NE(test_view, nullptr);
    auto query = std::make_shared<Request>(make_request(4, Request::IN_SESSION_MENU_SELECT));
    EXPECT_FALSE(test_view->ProcessInSessionRequest(query));
    ScriptedInSession in_session;
    test_view->AddInSessionRequestHandler(&in_session);
    EXPECT_TRUE(test_view->ProcessInSessionRequest(query));
    test_view->AddInSessionRequestHandler(nullptr);
    EXPECT_FALSE(test_view->ProcessInSessionRequest(query));

    // The session ends while a request runs: the removal does not wait for
    // it, and the handler lives until the request is answered.
    {
        std::promise<void> removal;
        bool destroyed = false;
        auto lingering = std::make_shared<LingeringInSession>(removal.get_future().share(), destroyed);
        std::future<void> running = lingering->running();
        test_view->AddInSessionRequestHandler(lingering);
        auto request = std::async(std::launch::async, [&] { return test_view->ProcessInSessionRequest(query); });
        running.wait();
        test_view->AddInSessionRequestHandler(nullptr);
        lingering.reset();
        removal.set_value();
        EXPECT_TRUE(request.get());
        EXPECT_TRUE(destroyed);
        EXPECT_FALSE(test_view->ProcessInSessionRequest(query));
    }

    say_goodbye_to_testview_client(view.get());
    answer = socket->ask(make_request(5, Request::QUERY_STATUS));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::GOODBYE);
    say_goodbye_to_testview_client(nullptr);
    EXPECT_EQ(TestViewServer::ResponseStatus::Inspect()->page(), Response::GOODBYE);
    TestViewServer::ResponseStatus::Clear();
}
}  // namespace
