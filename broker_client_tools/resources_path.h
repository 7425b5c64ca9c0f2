#pragma once

#include <initializer_list>
#include <string>

// The folder holding the program's resource files (such as
// "windows_zones.xml"), ending with "/"; empty when it cannot be found out.
// Looked up beside the program, then in the installed data folder
// (<prefix>/share/vorix_client/ for a program in <prefix>/bin/), then in the
// build tree's resources folder.
std::string vorix_client_get_resources_path();

// The first of `candidates` (folders ending with "/") that holds `file`;
// the first candidate when none does; empty for an empty list.
std::string first_folder_holding(const std::string& file,
                                 const std::initializer_list<std::string>& candidates);
