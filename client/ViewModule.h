#pragma once

#include <string>
#include <vector>

// The QML view and the test view are not part of the program. The QML view
// comes with Qt Quick, QML and Qt Network, the test view with the harness's
// messages (protobuf) and the session windows' test handler; the other views
// never use them, and they would cost every start their relocations and
// resident pages. Each is a module the program loads when that view is
// chosen; loading it registers the view's creator with the view factory.

// The file name of the module that brings the views of a creator kind
// (ViewFactory::creatorKindOf); empty for a kind built into the program.
std::string view_module_name(const std::string& creator_kind);

// Where the module may be, in order: in the library folder of the prefix the
// program is installed in, then beside the program (a build tree).
std::vector<std::string> view_module_candidates(const std::string& program_folder, const std::string& module_name);

// The folder of the program whose link (/proc/self/exe) is given; empty,
// with the reason in why, when the link cannot be read. A program that does
// not know its folder looks for no module: the current folder is no place
// to load code from.
std::string program_folder_from(const std::string& self_link, std::string& why);

// The folder of the running program, as program_folder_from reads it.
std::string running_program_folder(std::string& why);

// Loads the first candidate that exists and checks that it registered the
// view of creator_kind. False with a line for the user in error (naming the
// module's path) when none exists, it cannot be loaded, or it brings no such
// view.
bool load_view_module(const std::string& creator_kind, const std::vector<std::string>& candidates,
                      std::string& error);
