// Path helpers every system shares; folders and files are the system's own
// (util_paths_<system>.cpp).
#include "util_paths.h"

#include <cstring>

#include "halv_event.h"
#include "halv_util.h"

namespace halv_event_internal {

void write_preset_path_lines(FILE* file) {
    static const struct {
        int type;
        const char* format;
    } kLines[] = {
        {HALV_FOLDER_TEMP, "FOLDER_TEMP is '%s'\n"},
        {HALV_FOLDER_ROAMING_APP_DATA, "FOLDER_ROAMING_APP_DATA is '%s'\n"},
        {HALV_FOLDER_LOCAL_APP_DATA, "FOLDER_LOCAL_APP_DATA is '%s'\n"},
        {HALV_FOLDER_PROGRAM_DATA, "FOLDER_PROGRAM_DATA is '%s'\n"},
    };
    for (const auto& line : kLines) {
        char path[HALV_UTIL_PATH_MAX] = "";
        // A folder that cannot be found still gets its line, with an empty path between the
        // quotes.
        if (halv_util_get_path(path, sizeof path, line.type) != HALV_OK) path[0] = '\0';
        fprintf(file, line.format, path);
    }
}

}  // namespace halv_event_internal

extern "C" {

// Returns a pointer into argv just past the prefix, so nothing is to be freed: prefix "--port="
// finds "80" in "--port=80". The first match wins, and the scan includes argv[0]. An argument
// equal to the prefix gives an empty string, not null.
char* halv_util_get_command_arg(int argc, char** argv, const char* prefix) {
    if (argv == nullptr || prefix == nullptr) return nullptr;
    const size_t length = strlen(prefix);
    for (int i = 0; i < argc; ++i) {
        if (argv[i] != nullptr && strncmp(argv[i], prefix, length) == 0) return argv[i] + length;
    }
    return nullptr;
}

}  // extern "C"
