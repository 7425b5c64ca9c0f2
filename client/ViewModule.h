#pragma once

#include <string>
#include <vector>

// The QML view is not part of the program: it comes with Qt Quick, QML and
// Qt Network, which the widget and test views never use and which would cost
// every start their relocations. It is a module the program loads when the
// QML view is chosen; loading it registers the view's creator with the view
// factory.

// Where the module may be, in order: in the library folder of the prefix the
// program is installed in, then beside the program (a build tree).
std::vector<std::string> view_module_candidates(const std::string& program_folder);

// The folder of the running program.
std::string running_program_folder();

// Loads the first candidate that exists and checks that it registered the
// QML view. False with a line for the user in error (naming the module's
// path) when none exists, it cannot be loaded, or it brings no QML view.
bool load_view_module(const std::vector<std::string>& candidates, std::string& error);
