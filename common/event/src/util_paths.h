// Internal path helpers shared with tests.
#ifndef HALV_EVENT_UTIL_PATHS_H
#define HALV_EVENT_UTIL_PATHS_H

#include <cstdio>

namespace halv_event_internal {

// The preset folder lines, each system's folders filled in.
void write_preset_path_lines(FILE* file);

// Writes the preset folder lines to `file_path`: created private (0600),
// never through a symbolic link and only as a regular file.
void dump_preset_paths_to(const char* file_path);

}  // namespace halv_event_internal

#endif
