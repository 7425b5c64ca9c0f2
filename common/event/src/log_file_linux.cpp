// Log files on Linux: the folder choice, the unique file name, exclusive
// creation and the cleanup of old files of the same application.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "control_block.h"
#include "halv_event.h"
#include "halv_time.h"
#include "halv_util.h"
#include "log_lock.h"
#include "platform.h"

using namespace halv_event_internal;

namespace {

// Limits both the folder and the full path of an entry in halv_util_clean_files; a longer folder
// is refused, a longer entry skipped.
constexpr size_t kEntryPathSize = 1024;
constexpr int kRandomSuffixLength = 4;  // ".txt" follows the six random characters
constexpr long kSecondsPerDay = 86400;

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// snprintf returns the uncut length without the terminator, so a result equal to `size` already
// means a lost character.
bool fits(int written, size_t size) { return written >= 0 && static_cast<size_t>(written) < size; }

// The name without the random part: folder + app + "_" + UTC time + "_" +
// process id [+ "_{" tag "}"], then "-XXXXXX.txt" for mkostemps.
bool build_log_file_template(char* out, size_t size, const char* folder, const char* app_name,
                             const char* trace_tag) {
    // Folder and application name are joined with nothing between them, so the folder must already
    // end in a separator.
    sHALV_TIME_DATE now{};
    halv_time_get_gmtime_now(&now);
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%4d_%02d_%02dT%02d_%02d_%02dZ", now.year, now.month, now.day, now.hour,
             now.minute, now.second);
    // Printed in hex after a fixed group of four zeros: process 4660 gives "00001234".
    const unsigned process_id = static_cast<unsigned>(getpid());
    int written;
    if (!is_empty(trace_tag))
        written = snprintf(out, size, "%s%s_%s_%04x%04x_{%s}-XXXXXX.txt", folder, app_name, stamp, 0u, process_id,
                           trace_tag);
    else
        written = snprintf(out, size, "%s%s_%s_%04x%04x-XXXXXX.txt", folder, app_name, stamp, 0u, process_id);
    // A cut template would lack the "XXXXXX.txt" ending that mkostemps requires, so it counts as a
    // failure.
    return fits(written, size);
}

}  // namespace

namespace halv_event_internal {

bool platform_log_file_ready(HALV_LOG_FILE opened) { return opened != nullptr; }

// fclose must not be given null; make_current checks that before calling.
void platform_release_log_file(HALV_LOG_FILE log_file) { fclose(log_file); }

}  // namespace halv_event_internal

extern "C" {

// The default folder is looked up first and replaced only if the requested one can be copied,
// given its separator and created. HALV_OK is returned even when neither worked and `out` is
// empty, which halv_util_open_log_file later refuses.
int halv_util_get_log_folder_path(char* out, size_t size, const char* requested_folder) {
    if (out == nullptr || size == 0) return HALV_ERR_NULL_POINTER;
    char folder[HALV_UTIL_PATH_MAX] = "";
    if (halv_util_get_path(folder, sizeof folder, HALV_FOLDER_LOG) != HALV_OK) folder[0] = '\0';

    if (!is_empty(requested_folder)) {
        char requested[HALV_UTIL_PATH_MAX] = "";
        // Works on a copy because the separator is added in place and the caller's text is const.
        if (strcpy_s(requested, sizeof requested, requested_folder) == 0 &&
            halv_util_ensure_trailing_sep(requested, sizeof requested) == HALV_OK &&
            halv_util_create_path(requested) == HALV_OK) {
            copy_text(folder, sizeof folder, requested);
        }
    }
    copy_text(out, size, folder);
    return HALV_OK;
}

// "/var/log/" and "app" give "/var/log/app*.txt*"; the last star also takes in names that go on
// after ".txt".
int halv_util_make_log_wildcard(char* out, size_t size, const char* log_folder, const char* app_name) {
    if (out == nullptr || log_folder == nullptr || app_name == nullptr) return HALV_ERR_NULL_POINTER;
    if (size == 0) return HALV_ERR_NO_ROOM;
    if (!fits(snprintf(out, size, "%s%s*.txt*", log_folder, app_name), size)) {
        // A cut pattern could match other files in a later cleanup, so none is handed out.
        out[0] = '\0';
        return HALV_ERR_NO_ROOM;
    }
    return HALV_OK;
}

// `path_out` first holds the template and then, once the file is created, its real name.
int halv_util_open_log_file(char* path_out, size_t size, const char* log_folder, const char* app_name,
                            const char* trace_tag, uint8_t short_file_name, HALV_LOG_FILE* log_file) {
    (void)short_file_name;
    if (path_out == nullptr || app_name == nullptr || log_file == nullptr) return HALV_ERR_NULL_POINTER;
    *log_file = nullptr;
    if (size == 0) return HALV_ERR_FAILURE;
    path_out[0] = '\0';
    // Without a folder the name would land in whatever the working folder is.
    if (is_empty(log_folder)) return HALV_ERR_FAILURE;
    if (!build_log_file_template(path_out, size, log_folder, app_name, trace_tag)) return HALV_ERR_FAILURE;

    // Fills in the six characters in place and creates the file exclusively, so processes starting
    // in the same second get separate files. O_CLOEXEC keeps the descriptor out of programs
    // started later through exec.
    const int fd = mkostemps(path_out, kRandomSuffixLength, O_CLOEXEC);
    if (fd < 0) return HALV_ERR_FAILURE;
    *log_file = fdopen(fd, "w+");
    // Without a stream nothing else would close the descriptor. The result is still HALV_OK, so
    // callers must look at `*log_file` as well.
    if (*log_file == nullptr) close(fd);
    return HALV_OK;
}

int halv_util_clean_files(const char* pattern, uint32_t keep_days) {
    if (pattern == nullptr) return HALV_ERR_NULL_POINTER;
    const char* last_sep = strrchr(pattern, '/');
    if (last_sep == nullptr) return HALV_ERR_INVALID_PARAM;

    char folder[kEntryPathSize];
    // The slash itself is left out. A pattern directly under the root, such as "/app*.txt*", gives
    // length 0; "/" is then opened, and the entry paths still come out as "/name".
    const size_t folder_length = static_cast<size_t>(last_sep - pattern);
    if (folder_length >= sizeof folder) return HALV_ERR_INVALID_PARAM;
    memcpy(folder, pattern, folder_length);
    folder[folder_length] = '\0';

    DIR* directory = opendir(folder_length == 0 ? "/" : folder);
    if (directory == nullptr) return HALV_ERR_INVALID_PARAM;

    // Seven days put the cutoff 604800 seconds back; with 0 every matching file last changed
    // before the current second is old enough.
    const time_t cutoff = time(nullptr) - static_cast<time_t>(keep_days) * kSecondsPerDay;
    while (const struct dirent* entry = readdir(directory)) {
        char entry_path[kEntryPathSize];
        if (!fits(snprintf(entry_path, sizeof entry_path, "%s/%s", folder, entry->d_name), sizeof entry_path))
            continue;
        struct stat status {};
        // lstat judges a symbolic link by its own time, not by that of its target.
        if (lstat(entry_path, &status) != 0) continue;  // unknown age: keep it
        // The whole path is matched: FNM_PATHNAME keeps a star from crossing a slash, and
        // FNM_PERIOD keeps it from matching the leading dot of a hidden file.
        if (fnmatch(pattern, entry_path, FNM_PATHNAME | FNM_PERIOD) != 0) continue;
        // unlink does not remove directories, so one whose name matches stays; a failed removal
        // does not stop the loop.
        if (status.st_mtime < cutoff) unlink(entry_path);
    }
    closedir(directory);
    return HALV_OK;
}

// Returns -1 while no file is current. The descriptor still belongs to the stream: the caller must
// not close it, and it ends when the stream is closed on a change of log file.
int halv_event_log_get_fd(void) {
    LogLockGuard lock;
    FILE* log_file = cblk().log_file;
    return log_file != nullptr ? fileno(log_file) : -1;
}

}  // extern "C"
