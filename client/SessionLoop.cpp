/*
 * Runs the client as a blocking loop: each iteration signs in, hands the resulting session over,
 * waits if asked to, and decides whether to go round again. run_sign_in() leaves its results in
 * m_details and m_windowed, from which run_hand_over() fills the records and starts the current or
 * the old session phase. m_application_exit carries a wish to end from either phase to
 * decide_next(). Address, desktop and password are working copies of the options, since they may
 * be cleared between iterations while m_options stays constant.
 */
#include "client/SessionLoop.h"

#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/View.h"

SessionLoop::SessionLoop(const ClientOptions& options, const SignInChoices& choices,
                         const std::string& application_name, bool windowed, SettingsManager& settings,
                         PervasiveSessionData& data, View* view, SessionLoopServices services)
    : m_options(options),
      m_choices(choices),
      m_application_name(application_name),
      m_settings(settings),
      m_data(data),
      m_view(view),
      m_services(std::move(services)),
      m_repetitions_left(options.repeat_sessions.value_or(0)),
      m_windowed(windowed),
      m_server_address(options.server_address()),
      m_desktop(options.desktop),
      m_password(options.password)
{
}

int SessionLoop::run()
{
    for (;;) {
        const Next next = run_iteration();
        if (next == Next::Stop)
            return 0;
        if (next == Next::Fail)
            return -1;
    }
}

SessionLoop::Next SessionLoop::run_iteration()
{
    ++m_iteration;
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Beginning pre-session.  Iteration %d", m_iteration);
    if (m_view == nullptr)
        internal_error("main", __LINE__, InternalErrorCause::OwnCode);
    // Set before run_sign_in(), which makes the sign-in controller from the same m_data.
    m_data.view = m_view;
    m_view->showPreSessionView(true);

    // The first iteration writes to the log run_client() opened. Later ones get a fresh log unless
    // a single one was asked for, and a failed restart ends the run before any sign-in.
    if (!m_first_iteration && !m_options.use_single_logfile) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_OK, "Closing existing log and creating a new one for the current session....");
        if (!m_services.restart_log())
            return Next::Fail;
    }

    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Pre-session processing begins ------------------------------------");
    const int result = run_sign_in();
    // Cleared only after run_sign_in() has built its options from it. With remember_credential and
    // repeat_sessions 2, the counter reads 2, 1 and 0 here, so the password serves three sign-ins
    // and goes after the last. Without repeat_sessions the counter is 0 and the first sign-in
    // clears it.
    if (!(m_repetitions_left >= 1 && m_options.remember_credential))
        m_password.clear();
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Pre-session processing complete-----------------------------------");

    if (result != IPreSessionController::RESULT_NO_SESSION)
        run_hand_over(result);

    wait_before_next_sign_in();
    const Next next = decide_next();
    if (next != Next::Continue)
        return next;

    // The next sign-in takes its window mode from the stored window state, not from the mode the
    // last session ran in.
    int width = 0;
    int height = 0;
    bool maximised = false;
    m_settings.readWindowSize(width, height, maximised);
    m_windowed = !maximised;
    m_first_iteration = false;

    // Tested after decide_next() has allowed another round, so it also limits a run with
    // repeat_sessions to one iteration.
    if (m_options.quit_after_disconnect) {
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_OK,
                   "Specified command line option prevents reentry from in-session back into pre-session");
        return Next::Stop;
    }
    return Next::Continue;
}

int SessionLoop::run_sign_in()
{
    // Held only for this call: what the session needs is copied into m_details before the
    // controller is let go.
    std::shared_ptr<IPreSessionController> controller =
        m_services.make_controller(m_data, !m_options.no_state_machine);
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "set up session with %s mode", m_windowed ? "Windowed" : "FullScreen");
    const PreSessionOptions options =
        build_pre_session_options(m_options, m_choices, m_server_address, m_password, m_desktop, m_windowed);

    const int result = controller->set_up_session(options);
    if (result == IPreSessionController::RESULT_NO_SESSION) {
        m_application_exit = true;
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Pre-session initiated application exit.");
    } else {
        m_details = take_session_details(*controller);
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Session details: USB remoting is %spermitted.",
                   m_details.usb_permitted ? "" : "not ");
        // The mode the sign-in ended with replaces the one it was started with, and the session
        // phase opens its windows by it.
        m_windowed = controller->get_viewmode();
    }
    m_view->showPreSessionView(false);
    return result;
}

void SessionLoop::run_hand_over(int result)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "In-session processing begins -------------------------------------");
    // Lives on the stack until the session phase returns, as that phase works on these records and
    // does not own them.
    SessionRecords records;
    std::string failure;
    if (!records.fill(m_details.target, m_details.alt_targets, m_details.ticket, failure)) {
        // The details came from the broker: a bad one must not end the
        // program, and a half-filled record must never reach the library.
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "failed to launch the session - %s", failure.c_str());
        // m_application_exit is left as it was, so without repeat_sessions or
        // quit_after_disconnect the user comes back to the sign-in page.
        return;
    }
    if (m_application_exit)
        return;
    if (m_options.use_old_in_session)
        run_old_in_session(records, result);
    else
        run_in_session(records, result);
}

void SessionLoop::run_in_session(SessionRecords& records, int result)
{
    const InSessionOutcome outcome = run_in_session_phase(
        m_services.make_in_session, m_services.in_session_resources, m_data, m_options,
        in_session_window_options(m_options, m_windowed, m_details.title), records,
        result == IPreSessionController::RESULT_BROKER_SESSION, m_details.usb_permitted);
    // Without repeat_sessions this flag makes decide_next() stop. The disconnect cause goes into
    // the shared m_data, which the next sign-in controller is made with.
    m_application_exit = outcome.application_closing;
    m_data.disconnect_reason = outcome.disconnect_cause;
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
               "In-session processing complete (disconnect=%d)-----------------------------",
               outcome.disconnect_cause);
}

void SessionLoop::run_old_in_session(SessionRecords& records, int result)
{
    std::shared_ptr<IInSessionController> controller = m_services.make_old_in_session(m_services.in_session_resources, m_data, m_application_name);
    controller->initialize(m_options.usb_wblist, m_options.disable_usb);
    // Gives no outcome to this loop: m_application_exit and the disconnect reason keep their
    // values, so closing a session here does not end the program by itself.
    controller->run_session(records.target(), records.alt_targets(), records.ticket(), m_options.log_level,
                            m_options.use_smartcard, m_windowed, m_options.multimonitor, m_details.title,
                            result == IPreSessionController::RESULT_BROKER_SESSION);
    controller.reset();
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "In-session processing complete -----------------------------------");
}

void SessionLoop::wait_before_next_sign_in()
{
    // Zero means no wait and no log line; a negative delay is logged but not waited for. The wait
    // comes before decide_next(), so it also passes ahead of a stop.
    if (m_options.session_delay == 0)
        return;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Waiting %ds", m_options.session_delay);
    if (m_options.session_delay > 0)
        m_services.wait_seconds(m_options.session_delay);
}

SessionLoop::Next SessionLoop::decide_next()
{
    // Without repeat_sessions the user decides: the loop goes on until m_application_exit is set.
    // Address and desktop are cleared so that the next sign-in does not start from the command
    // line's values again.
    if (!m_options.repeat_sessions) {
        if (m_application_exit)
            return Next::Stop;
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Resetting states before going back to PreSession.");
        m_server_address.clear();
        m_desktop.clear();
        return Next::Continue;
    }
    // Counts the rounds still to come, not the one just done: repeat_sessions 2 gives three
    // iterations, and 0 gives one. Address and desktop are kept, so each round starts from the
    // same values.
    if (m_repetitions_left <= 0)
        return Next::Stop;
    --m_repetitions_left;
    return Next::Continue;
}
