#pragma once

// The product text the program names itself with in its banner and hands
// the toolkit as its only argument.
extern const char* const kProductText;     // "'Linux Halvane Desktop Client '"
extern const char* const kProductVersion;  // "1.4.0"

// Release tag of the session base, the same text as the broker code's.
extern "C" const char* Vorix_Session_Base_SDK_getVersion();

// The start-up line and the build lines that follow it in the log.
void log_banner();

// "--version": the start-up line and the builder line on standard output.
void print_version();

// Interface versions the session library must report.
struct InterfaceVersionGetters
{
    int (*connection)();
    int (*keyboard)();
    int (*display)();
    int (*cursor)();
    int (*mouse)();
};
InterfaceVersionGetters session_library_version_getters();

// Logs the versions of the libraries in use and checks the session library's
// interface versions. A mismatch is an internal error, which ends the
// process; false when the error report returned instead.
bool verify_api_versions(const InterfaceVersionGetters& getters = session_library_version_getters());
