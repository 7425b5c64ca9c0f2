/*
 * Runs sign-in and session phases in turn under the view's event loop. showPreSession(),
 * onPreSessionDone(), showInSession() and onInSessionDone() call each other directly, in that
 * order; only the step back to the next sign-in goes through the event loop. The steps take no
 * arguments and pass their results on in members: the controller, m_details, m_result and
 * m_records. The caller must set the view in the shared data before constructing a SessionManager.
 */
#include "client/SessionManager.h"

#include "client/LoopSteps.h"
#include "in_session/controller/VorixWrapper.h"
#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/view/View.h"

#include <QCoreApplication>
#include <QTimer>

void queue_application_quit()
{
    // Without an application object the call does nothing.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

SessionManager::SessionManager(PervasiveSessionData& data, bool use_state_machine, const PreSessionOptions& options,
                               const ClientOptions& client_options, Services services)
    : m_data(data),
      m_use_state_machine(use_state_machine),
      m_options(options),
      m_client_options(client_options),
      m_services(std::move(services))
{
    m_resources.wrapper = std::make_shared<VorixWrapper>(m_data.view ? m_data.view->sessionEvents() : nullptr);
    m_resources.branding = m_services.branding;
    m_resources.settings = m_services.settings;
    if (m_data.view == nullptr) {
        internal_error("SessionManager", __LINE__, InternalErrorCause::OwnCode);
        return;
    }
    // The steps call each other directly, so the whole first session, not just its sign-in, is
    // over before the constructor returns.
    showPreSession();
}

SessionManager::~SessionManager() = default;

void SessionManager::showPreSession()
{
    ++m_iteration;
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Beginning pre-session.  Iteration %d", m_iteration);
    m_data.view->showPreSessionView(true);
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Pre-session processing begins ------------------------------------");
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "set up session with %s mode",
               m_options.view_windowed ? "Windowed" : "FullScreen");
    // onPreSessionDone() lets the controller go before a session starts. One still held means that
    // a sign-in is under way or that the last one ended the program.
    if (m_controller) {
        internal_error("showPreSession", __LINE__, InternalErrorCause::OwnCode);
        return;
    }
    m_controller = m_services.make_controller(m_data, m_use_state_machine);
    m_result = m_controller->set_up_session(m_options);
    onPreSessionDone();
}

void SessionManager::onPreSessionDone()
{
    if (m_controller->getConnectionResult() == IPreSessionController::RESULT_NO_SESSION) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Pre-session initiated application exit.");
        m_services.quit();
        return;
    }
    // Must come before the reset below: the details are read from the controller.
    m_details = take_session_details(*m_controller);
    // m_options is used again for the next sign-in, so the mode chosen here applies to this
    // session's windows and to that sign-in.
    m_options.initViewWindowed(m_controller->get_viewmode());
    m_data.view->showPreSessionView(false);
    m_controller.reset();
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Pre-session processing complete-----------------------------------");
    showInSession();
}

void SessionManager::showInSession()
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "In-session processing begins -------------------------------------");
    // New records for each session start zeroed, so nothing of the previous session's texts
    // remains in them.
    m_records = std::make_unique<SessionRecords>();
    std::string failure;
    if (!m_records->fill(m_details.target, m_details.alt_targets, m_details.ticket, failure)) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "failed to launch the session - %s", failure.c_str());
        // Ends the phase as a finished session would, so a bad detail from the broker leads back
        // to the sign-in page.
        onInSessionDone();
        return;
    }
    runInSession(m_result);
    onInSessionDone();
}

void SessionManager::onInSessionDone()
{
    // Freed only here, after runInSession() has returned, because the session phase works on these
    // records.
    m_records.reset();
    if (m_application_closing || m_client_options.quit_after_disconnect) {
        m_services.quit();
        return;
    }
    // Posted rather than called, so that the current steps return first; a direct call would nest
    // each session inside the one before. After the first session it also lets the constructor
    // finish.
    QTimer::singleShot(0, this, &SessionManager::showPreSession);
}

void SessionManager::runInSession(int result)
{
    const InSessionOutcome outcome = run_in_session_phase(
        m_services.make_in_session, m_resources, m_data, m_client_options,
        in_session_window_options(m_client_options, m_options.view_windowed, m_details.title), *m_records,
        result == IPreSessionController::RESULT_BROKER_SESSION, m_details.usb_permitted);
    m_application_closing = outcome.application_closing;
    m_data.disconnect_reason = outcome.disconnect_cause;
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
               "In-session processing complete (disconnect=%d)-----------------------------",
               outcome.disconnect_cause);
}
