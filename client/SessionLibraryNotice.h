#pragma once

#include <QString>

#include <string>

// What the program tells a user whose machine lacks the session library, or
// has one it cannot use: why (open_session_library's line) and how a site
// installs the library.

// One line for the log and the terminal, in English.
std::string session_library_log_line(const std::string& why);

// The window's text, in the language of the installed catalogue; why is
// shown as it is, for an administrator.
QString session_library_notice(const std::string& why);
