// Loading a plug-in library, kept apart so that another platform's host can
// bring its own body.
#pragma once

#include <string>

namespace vchan_host {

void *open_plugin_library(const std::string &path, std::string *error);
void *find_plugin_symbol(void *library, const char *name);
void close_plugin_library(void *library);

}  // namespace vchan_host
