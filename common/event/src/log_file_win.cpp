// Log files on Windows: the folder choice with its registry values, the
// template the log rotor names files from, and the cleanup of old files of
// the same application.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "control_block.h"
#include "halv_event.h"
#include "halv_time.h"
#include "halv_util.h"
#include "log_rotor.h"
#include "platform.h"
#include "wide_text.h"

using namespace halv_event_internal;

namespace {

const char* const kVorixKey = "SOFTWARE\\Halvane\\Vorix";
const char* const kAgentKey = "SOFTWARE\\Halvane\\VorixAgent";
// The session number the client's own files carry.
const char* const kSessionToken = "0";
constexpr unsigned long kMaxRotationMinutes = 71582;  // the period in milliseconds fits 32 bits
constexpr size_t kRotorPathChars = 255;
constexpr uint32_t kLibraryCategory = 99;
constexpr ULONGLONG kFileTimeTicksPerSecond = 10000000ull;

bool is_empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Plain and expandable strings alike: asking for plain strings lets the
// system expand an expandable one (asking for both without RRF_NOEXPAND is
// refused as an invalid parameter, and the value would never be read).
// The value is read wide and handed on as UTF-8, as every path of the library is.
bool registry_text(const char* key, const char* name, char* out, DWORD size) {
    wchar_t wide_key[MAX_PATH];
    wchar_t wide_name[MAX_PATH];
    wchar_t value[HALV_UTIL_PATH_MAX] = L"";
    DWORD value_size = sizeof value - sizeof(wchar_t);
    if (MultiByteToWideChar(CP_UTF8, 0, key, -1, wide_key, MAX_PATH) <= 0 ||
        MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_name, MAX_PATH) <= 0)
        return false;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wide_key, wide_name, RRF_RT_REG_SZ, nullptr, value, &value_size) !=
            ERROR_SUCCESS ||
        value[0] == L'\0')
        return false;
    return halv_util_convert_utf8_string_from_wide(value, out, size) > 0;
}

bool usable_folder(char* folder, size_t size) {
    return halv_util_ensure_trailing_sep(folder, size) == HALV_OK && halv_util_create_path(folder) == HALV_OK;
}

// Rotation period in minutes from the agent's key: decimal text, as a plain
// or expandable string; missing or unreadable means no rotation.
uint32_t rotation_minutes() {
    char text[32] = "";
    if (!registry_text(kAgentKey, "VorixLogRotationTime", text, sizeof text - 1)) return 0;
    char* end = nullptr;
    const unsigned long minutes = strtoul(text, &end, 10);
    return (end == text || minutes > kMaxRotationMinutes) ? 0 : static_cast<uint32_t>(minutes);
}

ULONGLONG file_time_value(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Deletes the files matching `pattern` (folder, "\\", wildcard) last written
// more than `keep_days` ago.
int clean_matching_files(const wchar_t* pattern, uint32_t keep_days) {
    const wchar_t* last_sep = wcsrchr(pattern, L'\\');
    if (last_sep == nullptr) return HALV_ERR_INVALID_PARAM;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return HALV_ERR_INVALID_PARAM;
    FILETIME now_time;
    GetSystemTimeAsFileTime(&now_time);
    const ULONGLONG now = file_time_value(now_time);
    const ULONGLONG age = static_cast<ULONGLONG>(keep_days) * 86400ull * kFileTimeTicksPerSecond;
    const ULONGLONG cutoff = age < now ? now - age : 0;
    const std::wstring folder(pattern, static_cast<size_t>(last_sep - pattern));
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (file_time_value(found.ftLastWriteTime) >= cutoff) continue;
        DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return HALV_OK;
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
    if (halv_util_get_path(folder, sizeof folder, HALV_FOLDER_LOG) != HALV_OK) folder[0] = '\0';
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
    // The rotor keeps the file; a handle value handed out here would be closed
    // at once and could name another object later.
    *log_file = nullptr;
    if (size == 0) return HALV_OK;
    path_out[0] = '\0';
    if (log_folder == nullptr) log_folder = "";
    const bool tagged = !is_empty(trace_tag);
    char fixed_name[HALV_UTIL_PATH_MAX] = "";
    if (registry_text(kVorixKey, "LogFilename", fixed_name, sizeof fixed_name - 1)) {
        if (tagged)
            snprintf(path_out, size, "%s%s%s_%s.txt", log_folder, app_name, fixed_name, trace_tag);
        else
            snprintf(path_out, size, "%s%s%s.txt", log_folder, app_name, fixed_name);
    }

    const char* tokens[8];
    size_t count = 0;
    tokens[count++] = app_name;
    if (short_file_name == 0) {
        tokens[count++] = "%Process";
        tokens[count++] = "%Date";
        tokens[count++] = kSessionToken;
        tokens[count++] = "%Unique";
    }
    if (tagged) tokens[count++] = trace_tag;
    tokens[count++] = "txt";
    rotor_init(tokens, count, rotation_minutes(), log_folder);

    HANDLE duplicate = INVALID_HANDLE_VALUE;
    wchar_t opened_path[kRotorPathChars] = L"";
    if (rotor_get_log_handle(&duplicate, opened_path, kRotorPathChars) != 0) return HALV_OK;
    if (halv_util_convert_utf8_string_from_wide(opened_path, path_out, size) == 0)
        mHALV_EVENT_LOG_MESSAGE(kLibraryCategory, 1, HALV_ERR_FAILURE,
                                "%s: Unable to extract logging file name from log rotor.  <file_name> will not be set.",
                                "halv_util_open_log_file");
    CloseHandle(duplicate);
    return HALV_OK;
}

int halv_util_clean_files(const char* pattern, uint32_t keep_days) {
    if (pattern == nullptr) return HALV_ERR_NULL_POINTER;
    wchar_t* wide_pattern = halv_util_create_wide_string_from_utf8(pattern);
    if (wide_pattern == nullptr) return HALV_ERR_INVALID_PARAM;
    const int result = clean_matching_files(wide_pattern, keep_days);
    free(wide_pattern);
    return result;
}

int halv_event_log_get_fd(void) { return -1; }

}  // extern "C"
