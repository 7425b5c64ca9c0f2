#pragma once

#include <initializer_list>
#include <string>

// The folder holding the program's resource files (such as
// "windows_zones.xml"), ending with "/"; empty when it cannot be found out.
// Looked up beside the program, then in the installed data folder
// (<prefix>/share/vorix_client/ for a program in <prefix>/bin/), then, for a
// program run from a build tree, in that tree's resources folder.
std::string vorix_client_get_resources_path();

// The same search for a program in `program_folder` (ending with "/"). A
// build tree is the nearest folder above the program holding CMakeCache.txt;
// no path of the build is compiled into the program.
std::string resources_folder_for(const std::string& program_folder);

// The first of `candidates` (folders ending with "/") that holds `file`;
// the first candidate when none does; empty for an empty list.
std::string first_folder_holding(const std::string& file,
                                 const std::initializer_list<std::string>& candidates);
