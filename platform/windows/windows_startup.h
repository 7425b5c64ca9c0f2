#pragma once

#include <functional>
#include <string>

// Start-up steps of the Windows program that need no toolkit.

// Opens a console for the process (the "text" user-interface type): 140
// columns by 5000 lines of scroll-back, with the runtime's standard output,
// input and error bound to it, unbuffered. False when no console could be
// made; the streams are then left as they were.
bool create_console();

// Shows an error to the user: message and title.
using StartupErrorReport = std::function<void(const std::string& message, const std::string& title)>;
// Asks the system whether it is an embedded edition.
using EmbeddedEditionQuery = std::function<bool()>;

// True on the editions the client serves. On a Windows Embedded edition it
// logs and reports "The Windows Embedded platform is unsupported" (title
// "ClientInitialization") and returns false: the program then ends.
bool check_embedded_platform(const StartupErrorReport& report, const EmbeddedEditionQuery& is_embedded = {});

// The shell's answer to "is this an embedded edition".
bool is_embedded_edition();
