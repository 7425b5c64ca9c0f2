// Folders and paths on Windows: the shell's special folders and the registry.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "halv_event.h"
#include "halv_util.h"
#include "util_paths.h"
#include "wide_text.h"

namespace {

const char* const kLogFolderSuffix = "Halvane\\VorixClient\\logs\\";
const char* const kPresetPathsFile = "vorix_client_paths.txt";

// Paths leave the system calls as wide strings and reach callers as UTF-8,
// whatever the user's code page: a folder such as "C:\\Users\\José\\..." has
// one spelling throughout the library.
bool special_folder(int csidl, char* out, size_t size) {
    wchar_t path[MAX_PATH] = L"";
    // CSIDL_FLAG_CREATE makes the shell create the folder when it is missing.
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) return false;
    const size_t length = wcslen(path);
    // The shell returns the folder without a trailing separator, so there must be room for a
    // backslash and the terminator.
    if (length + 1 >= MAX_PATH) return false;
    path[length] = L'\\';
    path[length + 1] = L'\0';
    return halv_util_convert_utf8_string_from_wide(path, out, size) > 0;
}

bool temp_folder(char* out, size_t size) {
    wchar_t path[MAX_PATH + 1] = L"";
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    // When the buffer is too small, GetTempPathW returns the size it needs, so a length above
    // MAX_PATH is a failure. The path it returns already ends in a backslash, so none is added.
    return length > 0 && length <= MAX_PATH && halv_util_convert_utf8_string_from_wide(path, out, size) > 0;
}

bool compose_folder(int folder_type, char* out, size_t size) {
    switch (folder_type) {
        case HALV_FOLDER_TEMP:
            return temp_folder(out, size);
        case HALV_FOLDER_ROAMING_APP_DATA:
            return special_folder(CSIDL_APPDATA, out, size);
        case HALV_FOLDER_LOCAL_APP_DATA:
            return special_folder(CSIDL_LOCAL_APPDATA, out, size);
        case HALV_FOLDER_PROGRAM_DATA:
            return special_folder(CSIDL_COMMON_APPDATA, out, size);
        case HALV_FOLDER_LOG:
            // The log folder lies below the local application data; the suffix brings its own
            // trailing backslash. The shell creates only the base, and halv_util_get_path creates
            // the rest.
            return special_folder(CSIDL_LOCAL_APPDATA, out, size) && strcat_s(out, size, kLogFolderSuffix) == 0;
        default:
            return false;
    }
}

}  // namespace

namespace halv_event_internal {

void dump_preset_paths_to(const char* file_path) {
    // The UTF-8 path is widened so that names outside the user's code page open correctly. The
    // wide copy belongs to this function and is freed as soon as the file has been opened.
    wchar_t* wide_path = halv_util_create_wide_string_from_utf8(file_path);
    if (wide_path == nullptr) return;
    FILE* file = _wfopen(wide_path, L"w");
    free(wide_path);
    if (file == nullptr) return;
    write_preset_path_lines(file);
    fclose(file);
}

}  // namespace halv_event_internal

extern "C" {

int halv_util_ensure_trailing_sep(char* path, size_t size) {
    if (path == nullptr) return HALV_OK;
    if (size == 0) return HALV_ERR_FAILURE;
    const size_t length = strnlen(path, size);
    if (length == size) return HALV_ERR_FAILURE;
    // Both separators count as an ending, but the one added is a backslash. "C:\logs" has 7
    // characters and so needs 9 bytes.
    if (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/')) return HALV_OK;
    if (length + 1 >= size) return HALV_ERR_FAILURE;
    path[length] = '\\';
    path[length + 1] = '\0';
    return HALV_OK;
}

int halv_util_create_path(const char* path) {
    if (path == nullptr) return HALV_ERR_FAILURE;
    char partial[MAX_PATH + 1];
    const size_t length = strlen(path);
    // An empty path, or one too long for the buffer, returns success with nothing created.
    if (length == 0 || length >= sizeof partial) return HALV_OK;
    memcpy(partial, path, length + 1);
    for (size_t i = 1; i <= length; ++i) {
        const bool separator = partial[i] == '\\' || partial[i] == '/';
        if (!separator && partial[i] != '\0') continue;
        // Skips doubled separators and the one after a drive colon, since "C:" is not a folder to
        // create: "C:\a\b" makes "C:\a" and then "C:\a\b".
        if (partial[i - 1] == '\\' || partial[i - 1] == '/' || partial[i - 1] == ':') continue;
        const char saved = partial[i];
        partial[i] = '\0';
        wchar_t* wide_partial = halv_util_create_wide_string_from_utf8(partial);
        if (wide_partial == nullptr) return HALV_ERR_FAILURE;
        // GetLastError must be read before free or another call can change it. A folder that
        // already exists counts as made.
        const bool made = CreateDirectoryW(wide_partial, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
        free(wide_partial);
        if (!made) return HALV_ERR_FAILURE;
        partial[i] = saved;
    }
    return HALV_OK;
}

int halv_util_get_path(char* out, size_t size, int folder_type) {
    if (out == nullptr || size == 0) return HALV_ERR_FAILURE;
    char path[HALV_UTIL_PATH_MAX] = "";
    // The path is composed in a local buffer first, so `out` is unchanged when the folder cannot
    // be found or does not fit.
    if (!compose_folder(folder_type, path, sizeof path) || strlen(path) >= size) return HALV_ERR_FAILURE;
    memcpy(out, path, strlen(path) + 1);
    // The other application folders were already created by the shell call. The result is ignored,
    // so success does not show that the log folder could be made.
    if (folder_type == HALV_FOLDER_LOG) halv_util_create_path(out);
    return HALV_OK;
}

int halv_util_make_path(char* out, size_t size, int folder_type, const char* file_name) {
    if (out == nullptr) return HALV_ERR_FAILURE;
    const size_t name_length = file_name != nullptr ? strlen(file_name) : 0;
    // Keeps the subtraction below from wrapping; the folder is then given only the room that the
    // file name leaves.
    if (name_length >= size) return HALV_ERR_FAILURE;
    if (halv_util_get_path(out, size - name_length, folder_type) != HALV_OK) return HALV_ERR_FAILURE;
    if (file_name != nullptr && strcat_s(out, size, file_name) != 0) return HALV_ERR_FAILURE;
    return HALV_OK;
}

int halv_util_file_exists(const char* path) {
    if (path == nullptr) return 0;
    wchar_t* wide_path = halv_util_create_wide_string_from_utf8(path);
    if (wide_path == nullptr) return 0;
    // Asks for attributes without opening anything, so folders count as existing, and so does a
    // file held open by another program.
    const bool exists = GetFileAttributesW(wide_path) != INVALID_FILE_ATTRIBUTES;
    free(wide_path);
    return exists ? 1 : 0;
}

void halv_util_dump_preset_paths(void) {
    char path[HALV_UTIL_PATH_MAX];
    // When the temporary folder's path cannot be formed, nothing is written and the caller is not
    // told.
    if (halv_util_make_path(path, sizeof path, HALV_FOLDER_TEMP, kPresetPathsFile) == HALV_OK)
        halv_event_internal::dump_preset_paths_to(path);
}

int halv_util_is_vista_or_newer(void) { return 1; }
int halv_util_is_win7_or_newer(void) { return 1; }

int halv_util_get_registry_key_exists(const char* key) {
    HKEY handle;
    // The null test comes first, so RegOpenKeyExA never sees a null key, which it would treat as
    // the root itself. A handle exists only after success, so the early return has nothing to
    // close.
    if (key == nullptr || RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return 0;
    RegCloseKey(handle);
    return 1;
}

uint32_t halv_util_get_registry_dword(const char* key, uint32_t default_value) {
    if (key == nullptr) return default_value;
    // The part after the last backslash is the value's name and the rest is its key:
    // "SOFTWARE\App\Level" reads the value "Level" in "SOFTWARE\App". Text without a backslash
    // gives the default.
    const char* last = strrchr(key, '\\');
    if (last == nullptr) return default_value;
    char subkey[HALV_UTIL_PATH_MAX];
    snprintf(subkey, sizeof subkey, "%.*s", static_cast<int>(last - key), key);
    DWORD value = 0, size = sizeof value;
    // RRF_RT_REG_DWORD rejects a value of another type, so that case returns the default just as a
    // missing value does.
    if (RegGetValueA(HKEY_LOCAL_MACHINE, subkey, last + 1, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return default_value;
    return value;
}

}  // extern "C"
