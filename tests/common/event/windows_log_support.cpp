/*
 * Gives the log tests temporary folders, registry values, a tick moved by hand, and ways to start
 * the log and read its files. What a test makes outside its process is noted in file-level lists,
 * and remove_made_files and clear_registry_values work through those lists and empty them. A
 * typical path runs from fresh_folder and run_unique_name through init_log to lines_of_files. The
 * lists have no lock, so the helpers that fill or clear them belong on one thread, whereas the
 * tick is atomic and may be read from another.
 */
#include "windows_log_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "log_rotor.h"

namespace windows_log_test {

namespace {

// The value carries over from test to test, since use_manual_tick does not reset it. Tests should
// rely on differences, not on the starting 1000.
std::atomic<uint32_t> g_manual_tick{1000};
uint32_t manual_tick() { return g_manual_tick.load(); }

struct RegistryValue {
    std::string key;
    std::string name;
};
std::vector<RegistryValue> g_set_values;

// What the tests made outside their process, removed by remove_made_files:
// the temporary folders, and the names whose files the rotor moved into
// the shared rotation folder.
std::vector<std::string> g_made_folders;
std::vector<std::string> g_unique_names;

// Wide names throughout: a test makes folders with names outside the code page.
void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Following these two entries would recurse into the same folder or climb to its
            // parent. The continue jumps to the loop condition, so the search still moves on.
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Only an empty folder can be removed, so this comes after its contents are gone and the
    // search handle is closed.
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::wstring wide(const std::string& utf8) {
    // With length -1 the count includes the terminator: "ab" gives 3. The terminator is written
    // into the string and then dropped by pop_back, which leaves 2.
    std::wstring out(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], int(out.size()));
    out.pop_back();
    return out;
}

std::string fresh_folder() {
    char base[MAX_PATH + 1];
    GetTempPathA(sizeof base, base);
    char name[MAX_PATH + 1];
    // The 0 makes Windows choose an unused name and create a file with it. That file has to go
    // before a folder can take the name.
    GetTempFileNameA(base, "hev", 0, name);
    DeleteFileA(name);
    CreateDirectoryA(name, nullptr);
    // Noted without the trailing backslash, because remove_tree adds its own separator.
    g_made_folders.push_back(name);
    return std::string(name) + "\\";
}

void remove_made_files() {
    for (const std::string& folder : g_made_folders) remove_tree(wide(folder));
    g_made_folders.clear();
    for (const std::string& name : g_unique_names)
        for (const std::string& file : files_matching(kRotateFolder, "*" + name + "*"))
            DeleteFileA((kRotateFolder + file).c_str());
    g_unique_names.clear();
}

std::string run_unique_name(const char* stem) {
    static int serial = 0;
    char name[64];
    // Process id, tick and serial follow the stem: "app", 0x1a4, 0x5f10 and 1 give "app1a45f101".
    // The serial separates calls within one tick. The buffer cuts at 63 characters, so a long stem
    // would lose it.
    snprintf(name, sizeof name, "%s%lx%llx%d", stem, GetCurrentProcessId(),
             static_cast<unsigned long long>(GetTickCount64()), ++serial);
    g_unique_names.push_back(name);
    return name;
}

std::string read_file(const std::string& path) {
    // Binary mode keeps "\r\n" as it is in the file, which lines_of_files depends on. A file that
    // cannot be opened reads as empty text.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

std::vector<std::string> files_matching(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    // Folder and pattern are simply joined, so the folder must end in a backslash. No match and a
    // missing folder both give an empty list.
    HANDLE search = FindFirstFileA((folder + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

bool set_registry_text(const char* key, const char* name, const char* value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // Noted before the value is written, so the cleanup covers it even if the write reports a
    // failure.
    g_set_values.push_back({key, name});
    // The size of a REG_SZ value counts its terminator, hence the + 1.
    const LSTATUS status = RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                          static_cast<DWORD>(strlen(value) + 1));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

void clear_registry_values() {
    // Deletes the values only; keys that set_registry_text created stay behind, empty or not.
    for (const RegistryValue& value : g_set_values) RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, value.key.c_str(), value.name.c_str());
    g_set_values.clear();
}

void use_manual_tick() { halv_event_internal::rotor_set_tick_source(manual_tick); }
void advance_tick(uint32_t milliseconds) { g_manual_tick += milliseconds; }
void use_system_tick() { halv_event_internal::rotor_set_tick_source(nullptr); }

int init_log(const std::string& folder, const std::string& app_name, bool short_name, HALV_LOG_FILE* log_file) {
    sHALV_EVENT_INIT_PARAMS params{};
    params.enabled = 1;
    params.filter_mode = 2;
    params.reinit = 1;
    params.short_file_name = short_name ? 1 : 0;
    snprintf(params.log_folder, sizeof params.log_folder, "%s", folder.c_str());
    snprintf(params.app_name, sizeof params.app_name, "%s", app_name.c_str());
    const int result = halv_event_init(&params);
    // Copied out whatever the result is, so a caller should look at the return value first.
    if (log_file != nullptr) *log_file = params.log_file;
    return result;
}

std::vector<std::string> lines_of_files(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> lines;
    for (const std::string& name : files_matching(folder, pattern)) {
        const std::string text = read_file(folder + name);
        size_t start = 0;
        // Only ended lines count: "a\r\nb\r\nc" gives "a" and "b", and the unfinished "c" is left
        // out. The + 2 below steps over the line end.
        for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
    }
    return lines;
}

}  // namespace windows_log_test
