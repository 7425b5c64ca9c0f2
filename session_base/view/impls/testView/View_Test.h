#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>

#include "session_base/view/PreSessionViewHook.h"
#include "session_base/view/View.h"
#include "session_base/view/impls/testView/SessionEvents_Test.h"
#include "session_base/view/impls/testView/TestServerConfig.h"
#include "session_base/view/impls/testView/TestViewServerHost.h"

class QApplication;
class PreSessionListener;
class InSessionListener;

// The view without windows: a test harness drives the client over TCP. Its
// constructor starts the test server and returns only once the harness has
// sent START_APPLICATION.
class View_Test : public QObject, public View, public TestViewServerHost
{
    Q_OBJECT

public:
    // port: "PORT" or "ADDRESS:PORT"; empty for port 4050 on 127.0.0.1.
    // presession makes the sign-in view; without one the view has none.
    View_Test(const std::string& port, int& argc, char** argv, std::string locale,
              const PreSessionViewMakerTest& presession);
    View_Test(const std::string& port, int& argc, char** argv, std::string locale, TestServerConfig config,
              const PreSessionViewMakerTest& presession);
    ~View_Test() override;

    std::string ui_type() const override;
    bool set_language(const std::string& locale) override;
    PreSessionView* get_the_presession_view() const override;
    void release_the_presession_view(PreSessionView& view) const override;
    InSessionView* get_new_insession_view_instance() const override;
    StatusInteraction* get_status_interaction() const override;
    SessionEvents* sessionEvents() override;
    void show_status_window() override;
    void close_status_window() override;
    void set_wait_cursor() override;
    void restore_cursor() override;
    int exec_view() override;
    void exit_view() override;
    void create_error_interaction(const std::string& message, const std::string& context) override;
    void create_error_interaction(const std::string& message1, const std::string& message2,
                                  const std::string& context) override;
    void create_error_interaction_modal(const std::string& message, const std::string& context,
                                        unsigned options) override;
    void create_warning_interaction_modal(const std::string& message, const std::string& context) override;
    std::string get_language() override;
    void processEvents() override;
    QString get_instance_type() override;

    // The handlers the server routes requests to; null removes one.
    void AddPreSessionRequestHandler(PreSessionListener* handler);
    // A request in flight keeps its handler alive after the removal, so that
    // removing never waits for it.
    void AddInSessionRequestHandler(std::shared_ptr<InSessionListener> handler);
    // A handler the caller keeps alive until it has removed it again.
    void AddInSessionRequestHandler(InSessionListener* handler);

    // TestViewServerHost, called on the server thread.
    void set_connected() override;
    bool is_connected() const override;
    bool is_cursor_normal() const override;
    std::shared_ptr<TestViewCmd::Response> ProcessPreSessionRequest(
        std::shared_ptr<TestViewCmd::Request> request) override;
    std::shared_ptr<TestViewCmd::Response> ProcessInSessionRequest(
        std::shared_ptr<TestViewCmd::Request> request) override;

private:
    std::shared_ptr<QApplication> m_application;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_cursor{1};
    std::atomic<PreSessionListener*> m_pre_session_handler{nullptr};
    // Guards only the swap and the copy of the handler, never a request.
    std::mutex m_in_session_lock;
    std::shared_ptr<InSessionListener> m_in_session_handler;
    PreSessionViewEntryTest m_pre_session;
    mutable std::mutex m_status_lock;
    SessionEvents_Test m_session_events{
        [this](std::shared_ptr<InSessionListener> handler) { AddInSessionRequestHandler(std::move(handler)); }};
};

// Publishes GOODBYE for the harness when view is the test view; nothing for
// any other view.
void say_goodbye_to_testview_client(View* view);
