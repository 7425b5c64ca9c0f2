// Folders and paths on Linux: the preset folders follow the XDG base
// directories, with $HOME winning over the user database.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halv_event.h"
#include "halv_util.h"
#include "util_paths.h"

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr size_t kMaxPathText = HALV_UTIL_PATH_MAX - 1;
constexpr size_t kMaxCreatablePath = 258;
const char* const kPresetPathsFile = "/tmp/vorix_client_paths.txt";
const char* const kUserLogsBaseName = "Zembra Marquen Kelm Client";
const char* const kUnknownUserLogsBase = "~/.local/state/Zembra Marquen Kelm Client";
const char* const kLogFolderSuffix = "Halvane/VorixClient/logs/";
const char* const kUnknownLogFolderSuffix = "Halvane/Unknown/VorixClient/Logs/";
const char* const kProgramDataFolder = "/etc/halvane/";
constexpr int kLogFolderFailure = 1;

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The user database entry of the current user, thread-safe; false when none.
bool user_entry(struct passwd* entry, char* buffer, size_t size) {
    struct passwd* found = nullptr;
    return getpwuid_r(getuid(), entry, buffer, size, &found) == 0 && found != nullptr;
}

// Builds a path in a fixed buffer. A part that does not fit is left out whole and clears `ok`;
// later appends then do nothing, so callers can chain appends and test `ok` once at the end.
struct PathText {
    char text[HALV_UTIL_PATH_MAX] = "";
    bool ok = true;

    void append(const char* part) {
        if (!ok) return;
        const size_t used = strlen(text);
        const size_t length = strlen(part);
        // Equality fails too, because the terminator needs the last byte.
        if (used + length >= sizeof text) {
            ok = false;
            return;
        }
        memcpy(text + used, part, length + 1);
    }
    void append_separator() {
        const size_t used = strlen(text);
        if (used == 0 || text[used - 1] != '/') append("/");
    }
};

// The user's home: $HOME when set, else the user database.
bool home_folder(char* out, size_t size) {
    const char* home = getenv("HOME");
    struct passwd entry {};
    // entry.pw_dir points into this buffer, so the buffer has to live until the text is copied out
    // below.
    char buffer[4096];
    if (is_empty(home)) {
        if (!user_entry(&entry, buffer, sizeof buffer) || is_empty(entry.pw_dir)) return false;
        home = entry.pw_dir;
    }
    // snprintf returns the length the full text needs, so a value of `size` or more means it was
    // cut, and a cut path counts as failure.
    return snprintf(out, size, "%s", home) < static_cast<int>(size);
}

// ${XDG_STATE_HOME:-$HOME/.local/state}; a relative XDG value is ignored.
bool state_home(char* out, size_t size) {
    const char* xdg = getenv("XDG_STATE_HOME");
    if (!is_empty(xdg) && xdg[0] == '/') return snprintf(out, size, "%s", xdg) < static_cast<int>(size);
    char home[1024];
    if (!home_folder(home, sizeof home)) return false;
    const size_t length = strlen(home);
    // Avoids a doubled slash when the home folder already ends in one, as for "/".
    const char* separator = (length > 0 && home[length - 1] == '/') ? "" : "/";
    return snprintf(out, size, "%s%s.local/state", home, separator) < static_cast<int>(size);
}

void user_logs_base(PathText& path) {
    char state[1024];
    if (state_home(state, sizeof state)) {
        path.append(state);
        path.append_separator();
        path.append(kUserLogsBaseName);
    } else {
        path.append(kUnknownUserLogsBase);
    }
}

// Always yields a name: "anonymous" when the user has no database entry, "unknown" when the entry
// has an empty name.
void login_name(char* out, size_t size) {
    struct passwd entry {};
    char buffer[4096];
    const bool found = user_entry(&entry, buffer, sizeof buffer);
    const char* name = !found ? "anonymous" : (is_empty(entry.pw_name) ? "unknown" : entry.pw_name);
    snprintf(out, size, "%s", name);
}

// Returns false when the folder text cannot be formed.
bool compose_folder(int folder_type, PathText& path) {
    path.text[0] = '\0';
    switch (folder_type) {
    // The temporary folder is not /tmp but a folder per login name below the user's state folder.
    case HALV_FOLDER_TEMP: {
        char user[256];
        login_name(user, sizeof user);
        user_logs_base(path);
        path.append_separator();
        path.append("halvane/");
        path.append(user);
        path.append_separator();
        return path.ok;
    }
    case HALV_FOLDER_ROAMING_APP_DATA:
    case HALV_FOLDER_LOCAL_APP_DATA: {
        // Both types give $HOME itself with a trailing slash. Unlike home_folder, this does not
        // turn to the user database, so it fails when HOME is unset or empty.
        const char* home = getenv("HOME");
        if (is_empty(home)) return false;
        path.append(home);
        path.append_separator();
        return path.ok;
    }
    case HALV_FOLDER_PROGRAM_DATA:
        path.append(kProgramDataFolder);
        return path.ok;
    case HALV_FOLDER_LOG: {
        char state[1024];
        if (state_home(state, sizeof state)) {
            path.append(state);
            path.append_separator();
            path.append(kLogFolderSuffix);
        } else {
            user_logs_base(path);
            path.append_separator();
            path.append(kUnknownLogFolderSuffix);
        }
        return path.ok;
    }
    default:
        // An unknown folder type succeeds with the root folder.
        path.append("/");
        return true;
    }
}

}  // namespace

namespace halv_event_internal {

void dump_preset_paths_to(const char* file_path) {
    // Never follow a link planted at the fixed name, never write into a
    // device or pipe, and keep the file private to the user.
    const int fd = open(file_path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    // O_NONBLOCK makes the open of a pipe without a reader fail at once instead of waiting for
    // one.
    if (fd < 0) return;
    struct stat status {};
    // Truncation waits until the descriptor is known to be a regular file, which is why the open
    // has no O_TRUNC. The mode given to open applies only to a file it creates, so fchmod sets it
    // on one that already existed.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0) {
        close(fd);
        return;
    }
    FILE* file = fdopen(fd, "w");
    // Once fdopen succeeds the stream owns the descriptor and fclose closes both; only on failure
    // must it be closed here.
    if (file == nullptr) {
        close(fd);
        return;
    }
    write_preset_path_lines(file);
    fclose(file);
}

}  // namespace halv_event_internal

extern "C" {

int halv_util_ensure_trailing_sep(char* path, size_t size) {
    if (path == nullptr) return HALV_OK;
    if (size == 0) return HALV_ERR_FAILURE;
    const size_t length = strnlen(path, size);
    // No terminator within `size` bytes, so the text has no known end and is left alone.
    if (length == size) return HALV_ERR_FAILURE;
    if (length > 0 && path[length - 1] == '/') return HALV_OK;
    // The slash and the terminator both need room: "/tmp" fits in 6 bytes but not in 5. An empty
    // path becomes "/".
    if (length + 1 >= size) return HALV_ERR_FAILURE;
    path[length] = '/';
    path[length + 1] = '\0';
    return HALV_OK;
}

// Creates every missing folder along the path. A relative path is created
// relative to the working folder.
int halv_util_create_path(const char* path) {
    if (path == nullptr) return HALV_ERR_FAILURE;
    char partial[kMaxCreatablePath + 2];
    const size_t length = strlen(path);
    // An empty path, or one longer than the limit, returns success with nothing created.
    if (length == 0 || length > kMaxCreatablePath) return HALV_OK;
    memcpy(partial, path, length + 1);
    // Cuts the path at each slash in turn and creates that prefix: "/a/b" makes "/a" and then
    // "/a/b". Starting at 1 skips the root slash, and running up to `length` makes the terminator
    // close the last folder.
    for (size_t i = 1; i <= length; ++i) {
        if (partial[i] != '/' && partial[i] != '\0') continue;
        // A doubled or trailing slash adds no new folder name, so that prefix has already been
        // handled.
        if (partial[i - 1] == '/') continue;
        const char saved = partial[i];
        partial[i] = '\0';
        // An existing entry is accepted, which also covers another process creating the folder at
        // the same moment.
        if (mkdir(partial, kFolderMode) != 0 && errno != EEXIST) return HALV_ERR_FAILURE;
        partial[i] = saved;
    }
    return HALV_OK;
}

int halv_util_get_path(char* out, size_t size, int folder_type) {
    // A log folder whose text cannot be formed has its own failure code; a missing or too small
    // buffer gives HALV_ERR_FAILURE for each type.
    const int failure = folder_type == HALV_FOLDER_LOG ? kLogFolderFailure : HALV_ERR_FAILURE;
    PathText path;
    if (!compose_folder(folder_type, path)) return failure;
    const size_t length = strlen(path.text);
    if (out == nullptr || size == 0 || size <= length) return HALV_ERR_FAILURE;
    if (length > kMaxPathText) {
        out[0] = '\0';
        return failure;
    }
    memcpy(out, path.text, length + 1);
    // Only these two types are created on request. The result is not checked, so HALV_OK means the
    // path was formed, not that the folder exists.
    if (folder_type == HALV_FOLDER_TEMP || folder_type == HALV_FOLDER_LOG) halv_util_create_path(out);
    return HALV_OK;
}

int halv_util_make_path(char* out, size_t size, int folder_type, const char* file_name) {
    if (out == nullptr) return HALV_ERR_FAILURE;
    const size_t name_length = file_name != nullptr ? strlen(file_name) : 0;
    // Must come before the subtraction below, which would wrap to a huge size for a longer name.
    if (name_length >= size) return HALV_ERR_FAILURE;
    // The folder gets the buffer less the name's length, so the name is sure to fit behind it:
    // with 20 bytes and an 8-character name, the folder may take 11 characters plus the
    // terminator.
    if (halv_util_get_path(out, size - name_length, folder_type) != HALV_OK) return HALV_ERR_FAILURE;
    if (file_name != nullptr && strcat_s(out, size, file_name) != 0) return HALV_ERR_FAILURE;
    return HALV_OK;
}

// The test is whether the file can be opened for reading, so one the user may not read counts as
// absent.
int halv_util_file_exists(const char* path) {
    if (path == nullptr) return 0;
    FILE* file = fopen(path, "r");
    if (file == nullptr) return 0;
    fclose(file);
    return 1;
}

void halv_util_dump_preset_paths(void) { halv_event_internal::dump_preset_paths_to(kPresetPathsFile); }

int halv_util_is_vista_or_newer(void) { return 0; }
int halv_util_is_win7_or_newer(void) { return 0; }
int halv_util_get_registry_key_exists(const char* key) {
    (void)key;
    return 0;
}
uint32_t halv_util_get_registry_dword(const char* key, uint32_t default_value) {
    (void)key;
    return default_value;
}

}  // extern "C"
