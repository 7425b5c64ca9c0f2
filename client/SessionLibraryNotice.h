#pragma once

#include <QString>

#include <string>

#include "client/SessionLibraryProblem.h"

// What the program tells a user whose machine lacks the session library, or
// has one it cannot use: why and how a site installs the library.

// One line for the log and the terminal, in English.
std::string session_library_log_line(const SessionLibraryProblem& problem);

// The window's text, in the language of the installed catalogue, the line
// of details too; the loader's own words, where they are needed, are shown
// as the system gave them, for an administrator.
QString session_library_notice(const SessionLibraryProblem& problem);
