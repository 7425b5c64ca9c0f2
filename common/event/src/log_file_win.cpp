// Log files on Windows: the folder choice with its registry value, the file
// named from the application, the process, the time and a free counter, and
// the cleanup of old files of the same application.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "control_block.h"
#include "halv_event.h"
#include "halv_time.h"
#include "halv_util.h"
#include "platform.h"

using namespace halv_event_internal;

namespace {

const char* const kVorixKey = "SOFTWARE\\Halvane\\Vorix";
constexpr int kMaxUniqueCounter = 10000;
constexpr ULONGLONG kFileTimeTicksPerSecond = 10000000ull;

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

bool registry_text(const char* key, const char* name, char* out, DWORD size) {
    return RegGetValueA(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, out, &size) ==
               ERROR_SUCCESS &&
           out[0] != '\0';
}

bool usable_folder(char* folder, size_t size) {
    return halv_util_ensure_trailing_sep(folder, size) == 0 && halv_util_create_path(folder) == 0;
}

// app_PID_date_0_counter[_tag].txt, or app[_tag].txt with short names.
bool build_name(char* out, size_t size, const char* folder, const char* app_name, const char* trace_tag,
                bool short_name, int counter) {
    char tag_part[HALV_EVENT_TEXT_LEN + 1] = "";
    if (!is_empty(trace_tag)) snprintf(tag_part, sizeof tag_part, "_%s", trace_tag);
    int written;
    if (short_name) {
        written = snprintf(out, size, "%s%s%s.txt", folder, app_name, tag_part);
    } else {
        sHALV_TIME_DATE now{};
        halv_time_get_gmtime_now(&now);
        written = snprintf(out, size, "%s%s_%lX_%4d_%02d_%02dT%02d_%02d_%02dZ_0_%d%s.txt", folder, app_name,
                           GetCurrentProcessId(), now.year, now.month, now.day, now.hour, now.minute, now.second,
                           counter, tag_part);
    }
    return written > 0 && static_cast<size_t>(written) < size;
}

}  // namespace

namespace halv_event_internal {

void platform_release_log_file(HALV_LOG_FILE log_file) {
    if (log_file != nullptr && log_file != INVALID_HANDLE_VALUE) CloseHandle(static_cast<HANDLE>(log_file));
}

}  // namespace halv_event_internal

extern "C" {

int halv_util_get_log_folder_path(char* out, size_t size, const char* requested_folder) {
    if (out == nullptr || size == 0) return HALV_ERR_NULL_POINTER;
    char folder[HALV_UTIL_PATH_MAX] = "";
    if (halv_util_get_path(folder, sizeof folder, HALV_FOLDER_LOG) != 0) folder[0] = '\0';
    char configured[HALV_UTIL_PATH_MAX] = "";
    char requested[HALV_UTIL_PATH_MAX] = "";
    if (registry_text(kVorixKey, "LogFolder", configured, sizeof configured - 1) &&
        usable_folder(configured, sizeof configured)) {
        copy_text(folder, sizeof folder, configured);
    } else if (!is_empty(requested_folder) && strcpy_s(requested, sizeof requested, requested_folder) == 0 &&
               usable_folder(requested, sizeof requested)) {
        copy_text(folder, sizeof folder, requested);
    }
    copy_text(out, size, folder);
    return HALV_OK;
}

int halv_util_make_log_wildcard(char* out, size_t size, const char* log_folder, const char* app_name) {
    if (out == nullptr || log_folder == nullptr || app_name == nullptr) return HALV_ERR_NULL_POINTER;
    if (size == 0) return HALV_ERR_NO_ROOM;
    const int written = snprintf(out, size, "%s%s*.txt", log_folder, app_name);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        out[0] = '\0';
        return HALV_ERR_NO_ROOM;
    }
    return HALV_OK;
}

int halv_util_open_log_file(char* path_out, size_t size, const char* log_folder, const char* app_name,
                            const char* trace_tag, uint8_t short_file_name, HALV_LOG_FILE* log_file) {
    if (path_out == nullptr || app_name == nullptr || log_file == nullptr) return HALV_ERR_NULL_POINTER;
    *log_file = nullptr;
    if (size == 0) return HALV_ERR_FAILURE;
    path_out[0] = '\0';
    if (is_empty(log_folder)) return HALV_ERR_FAILURE;
    char name[MAX_PATH + 1];
    for (int counter = 0; counter < kMaxUniqueCounter; ++counter) {
        if (!build_name(name, sizeof name, log_folder, app_name, trace_tag, short_file_name != 0, counter))
            return HALV_ERR_FAILURE;
        if (short_file_name == 0 && GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) continue;
        HANDLE file = CreateFileA(name, FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        // A valid handle is success, even when the system says it replaced a file.
        if (file == INVALID_HANDLE_VALUE) return HALV_ERR_FAILURE;
        copy_text(path_out, size, name);
        *log_file = file;
        return HALV_OK;
    }
    return HALV_ERR_FAILURE;
}

int halv_util_clean_files(const char* pattern, uint32_t keep_days) {
    if (pattern == nullptr) return HALV_ERR_NULL_POINTER;
    const char* last_sep = strrchr(pattern, '\\');
    if (last_sep == nullptr) return HALV_ERR_INVALID_PARAM;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return HALV_ERR_INVALID_PARAM;
    FILETIME now_time;
    GetSystemTimeAsFileTime(&now_time);
    const ULONGLONG now = (static_cast<ULONGLONG>(now_time.dwHighDateTime) << 32) | now_time.dwLowDateTime;
    const ULONGLONG cutoff = now - static_cast<ULONGLONG>(keep_days) * 86400ull * kFileTimeTicksPerSecond;
    const int folder_length = static_cast<int>(last_sep - pattern);
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const ULONGLONG written =
            (static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime;
        if (written >= cutoff) continue;
        char path[MAX_PATH + 1];
        if (snprintf(path, sizeof path, "%.*s\\%s", folder_length, pattern, found.cFileName) < MAX_PATH)
            DeleteFileA(path);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return HALV_OK;
}

int halv_event_log_get_fd(void) { return -1; }

}  // extern "C"
