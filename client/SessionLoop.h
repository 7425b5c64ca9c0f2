#pragma once

#include "client/ClientOptions.h"
#include "in_session/controller/IInSessionManager.h"
#include "client/LoopSteps.h"
#include "client/SessionRecords.h"
#include "pre_session/controller/IPreSessionController.h"

#include <functional>
#include <memory>
#include <string>

class PervasiveSessionData;
class SettingsManager;
class View;

using PreSessionControllerMaker =
    std::function<std::shared_ptr<IPreSessionController>(PervasiveSessionData& data, bool use_state_machine)>;

// Everything the loop reaches outside itself; tests hand in fakes.
struct SessionLoopServices
{
    PreSessionControllerMaker make_controller;
    InSessionManagerFactory make_in_session;
    InSessionControllerFactory make_old_in_session;
    // Shared by every session phase of the run.
    InSessionResources in_session_resources;
    // Opens a fresh log file for the next session; false when that failed.
    std::function<bool()> restart_log;
    // Waits the given number of seconds before the next sign-in.
    std::function<void(int seconds)> wait_seconds;
};

// Alternates sign-in and session phases until the command line or the user
// ends the program.
class SessionLoop
{
public:
    SessionLoop(const ClientOptions& options, const SignInChoices& choices, const std::string& application_name,
                bool windowed, SettingsManager& settings, PervasiveSessionData& data, View* view,
                SessionLoopServices services);

    // 0 after a normal end, -1 when a log restart failed.
    int run();

private:
    enum class Next { Continue, Stop, Fail };

    Next run_iteration();
    int run_sign_in();
    void run_hand_over(int result);
    void run_in_session(SessionRecords& records, int result);
    void run_old_in_session(SessionRecords& records, int result);
    void wait_before_next_sign_in();
    Next decide_next();

    const ClientOptions m_options;
    const SignInChoices m_choices;
    const std::string m_application_name;
    SettingsManager& m_settings;
    PervasiveSessionData& m_data;
    View* m_view;
    SessionLoopServices m_services;

    int m_iteration = 0;
    bool m_first_iteration = true;
    bool m_application_exit = false;
    int m_repetitions_left;
    bool m_windowed;
    std::string m_server_address;
    std::string m_desktop;
    std::string m_password;

    // What the last sign-in produced.
    SessionDetails m_details;
};
