/*
 * Runs the client without windows, passing harness requests to whichever listeners are registered.
 * The constructor builds the application and the sign-in view before it starts the server, and the
 * destructor takes them down in the opposite order. Requests arrive on the server thread while the
 * client changes handlers and flags on its own, so those are atomics or sit behind a lock. Window
 * operations are reduced to a printed line, a flag or nothing.
 */
#include "session_base/view/impls/testView/View_Test.h"

#include <cstdio>

#include <QApplication>

#include "Tools/testview_client/InSessionListener.h"
#include "Tools/testview_client/PreSessionListener.h"
#include "Tools/testview_client/testviewcmd.pb.h"
#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"
#include "session_base/view/impls/testView/InSessionView_Test.h"
#include "session_base/view/impls/testView/ResponseStatus.h"
#include "session_base/view/impls/testView/StatusInteraction_Test.h"
#include "session_base/view/impls/testView/TestUIServer.h"

View_Test::View_Test(const std::string& port, int& argc, char** argv, std::string locale,
                     const PreSessionViewMakerTest& presession)
    : View_Test(port, argc, argv, std::move(locale), default_test_server_config(), presession)
{
}

View_Test::View_Test(const std::string& port, int& argc, char** argv, std::string, TestServerConfig config,
                     const PreSessionViewMakerTest& presession)
    : QObject(nullptr), View("Test Client")
{
    // Qt keeps the reference to argc, so the caller's argc and argv must outlive the application.
    m_application = std::make_shared<QApplication>(argc, argv);
    if (presession)
        m_pre_session = presession(*this);
    // Without a sign-in view the listener is null, and sign-in requests then get an empty answer.
    AddPreSessionRequestHandler(m_pre_session.listener);
    // Comes last because requests can arrive as soon as the server runs, and they need the handler
    // and the view in place.
    TestUIServer::startTestUiServer(this, port, std::move(config));
}

View_Test::~View_Test()
{
    // No request may reach this view, or the message library shut down
    // after it, once the client ends.
    TestUIServer::stopTestUiServer();
    // The raw handler pointer is cleared before the entry behind it is released, so it never
    // dangles. The application goes last, after the objects made while it existed.
    AddPreSessionRequestHandler(nullptr);
    m_pre_session = PreSessionViewEntryTest();
    m_status_interaction.reset();
    m_application.reset();
}

std::string View_Test::ui_type() const
{
    return "test";
}

bool View_Test::set_language(const std::string&)
{
    return false;
}

PreSessionView* View_Test::get_the_presession_view() const
{
    return m_pre_session.view.get();
}

// The view stays owned by m_pre_session until destruction, so releasing it frees nothing; the call
// only checks that the caller hands back the view it was given.
void View_Test::release_the_presession_view(PreSessionView& view) const
{
    if (&view != m_pre_session.view.get())
        internal_error("release_the_presession_view", __LINE__, InternalErrorCause::OwnCode);
}

InSessionView* View_Test::get_new_insession_view_instance() const
{
    return new InSessionView_Test(const_cast<View_Test*>(this));
}

// Made on first use, under the lock so that two threads cannot each create one. The caller gets a
// plain pointer that is valid only until the destructor resets the owner.
StatusInteraction* View_Test::get_status_interaction() const
{
    std::lock_guard<std::mutex> guard(m_status_lock);
    if (!m_status_interaction)
        m_status_interaction = std::make_shared<StatusInteraction_Test>();
    return m_status_interaction.get();
}

SessionEvents* View_Test::sessionEvents()
{
    return &m_session_events;
}

void View_Test::show_status_window()
{
    std::printf("Show status window\n");
    // When stdout is a pipe it is buffered in blocks; flushing lets a reader see the line at once.
    std::fflush(stdout);
}

void View_Test::close_status_window()
{
    std::printf("Close status window\n");
    std::fflush(stdout);
}

// The flag is no counter: after two calls here, a single restore_cursor makes the cursor normal
// again.
void View_Test::set_wait_cursor()
{
    m_cursor.store(0);
}

void View_Test::restore_cursor()
{
    m_cursor.store(1);
}

int View_Test::exec_view()
{
    return m_application->exec();
}

void View_Test::exit_view()
{
    m_application->exit(0);
}

void View_Test::create_error_interaction(const std::string& message, const std::string&)
{
    // The hook is optional; without it the message is dropped.
    if (m_pre_session.showError)
        m_pre_session.showError(message);
}

void View_Test::create_error_interaction(const std::string&, const std::string&, const std::string&) {}

void View_Test::create_error_interaction_modal(const std::string&, const std::string&, unsigned) {}

void View_Test::create_warning_interaction_modal(const std::string&, const std::string&) {}

std::string View_Test::get_language()
{
    return "en_US";
}

void View_Test::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString View_Test::get_instance_type()
{
    return tr("testing ui");
}

void View_Test::AddPreSessionRequestHandler(PreSessionListener* handler)
{
    m_pre_session_handler.store(handler);
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Registering PreSessionRequestHandler %p",
               static_cast<void*>(handler));
}

void View_Test::AddInSessionRequestHandler(std::shared_ptr<InSessionListener> handler)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Registering InSessionRequestHandler %p",
               static_cast<void*>(handler.get()));
    // Declared outside the locked block so that it is destroyed after the lock is released. A
    // listener's destructor that registered a handler again would otherwise deadlock on the same
    // mutex.
    std::shared_ptr<InSessionListener> previous;
    {
        std::lock_guard<std::mutex> guard(m_in_session_lock);
        previous = std::move(m_in_session_handler);
        m_in_session_handler = std::move(handler);
    }
    // previous may be the last owner: it goes outside the lock.
}

void View_Test::AddInSessionRequestHandler(InSessionListener* handler)
{
    // The empty deleter makes a shared pointer that owns nothing, so both kinds of handler take
    // the same path. Copies held by a request do not prolong the listener's life here.
    AddInSessionRequestHandler(std::shared_ptr<InSessionListener>(handler, [](InSessionListener*) {}));
}

void View_Test::set_connected()
{
    m_connected.store(true);
}

bool View_Test::is_connected() const
{
    return m_connected.load();
}

bool View_Test::is_cursor_normal() const
{
    return m_cursor.load() != 0;
}

std::shared_ptr<TestViewCmd::Response> View_Test::ProcessPreSessionRequest(
    std::shared_ptr<TestViewCmd::Request> request)
{
    // Loaded once, so that the null check and the call see the same pointer even if the handler is
    // replaced in between. Nothing here keeps the listener alive, which is why the destructor
    // stops the server before clearing it.
    PreSessionListener* handler = m_pre_session_handler.load();
    if (!handler)
        return std::shared_ptr<TestViewCmd::Response>();
    return handler->handlePreSessionRequest(std::move(request));
}

std::shared_ptr<TestViewCmd::Response> View_Test::ProcessInSessionRequest(
    std::shared_ptr<TestViewCmd::Request> request)
{
    // The copy shares ownership for the length of the call. The call itself runs without the lock,
    // so a slow request does not block a change of handler, and the listener may change handlers
    // itself.
    std::shared_ptr<InSessionListener> handler;
    {
        std::lock_guard<std::mutex> guard(m_in_session_lock);
        handler = m_in_session_handler;
    }
    if (!handler)
        return std::shared_ptr<TestViewCmd::Response>();
    return handler->handleInSessionRequest(std::move(request));
}

void say_goodbye_to_testview_client(View* view)
{
    // A null view fails the cast as well, so it is ignored like any other kind of view.
    if (!dynamic_cast<View_Test*>(view))
        return;
    TestViewServer::ResponseStatus::Set(
        TestViewServer::ResponseStatus::create_response(TestViewCmd::Response::GOODBYE, nullptr), nullptr);
}
