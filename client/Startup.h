#pragma once

#include "in_session/controller/IInSessionManager.h"
#include "client/SessionLibraryProblem.h"
#include "client/SessionLoop.h"

#include <functional>
#include <string>

// Parts of the program that a build (or a test) may replace.
struct ClientServices
{
    PreSessionControllerMaker make_controller;
    InSessionManagerFactory make_in_session;
    InSessionControllerFactory make_old_in_session;
    std::function<std::string()> application_name;
    // Loads the session library, for a program that does not link it: false
    // with what is wrong in problem. Empty when the library is linked.
    std::function<bool(SessionLibraryProblem& problem)> open_session_library;
};

// The services of this build: the sign-in controller when it is built in,
// otherwise the placeholder; the minimal in-session phase.
ClientServices default_client_services();

// The whole program from start-up to shutdown. Returns the exit status: 0
// after a normal end (and after "--version" without the session library), 1
// after "--help", 4 when the session library cannot be loaded (once the user
// was told), -1 when the log cannot be opened, the
// command line cannot be parsed or the log filter cannot be set.
int run_client(int argc, char** argv, const ClientServices& services);

// Writes the option table as "--help" shows it.
void print_help();
