// What the Windows log tests share: fresh folders, registry values that are
// removed again, a tick the test moves by hand, and reading the files back.
#ifndef HALV_TESTS_WINDOWS_LOG_SUPPORT_H
#define HALV_TESTS_WINDOWS_LOG_SUPPORT_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "halv_event.h"

namespace windows_log_test {

// Where the rotor moves closed files, shared by every run.
const std::string kRotateFolder = "C:\\ProgramData\\Halvane\\logs\\ROTATE\\";

// UTF-8 as UTF-16, for the wide calls.
std::wstring wide(const std::string& utf8);

// A new empty folder under the temporary folder, with a trailing "\".
std::string fresh_folder();

// A name no earlier run of this program used, so that files in shared
// folders (the rotation folder) are this run's own.
std::string run_unique_name(const char* stem);

// Removes every folder fresh_folder made, with what is in it, and the files
// of the rotation folder whose names hold a name run_unique_name gave: the
// temporary folder is Wine's own, in the prefix every run shares.
void remove_made_files();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// Names of the files in `folder` matching the wildcard `pattern`, sorted.
std::vector<std::string> files_matching(const std::string& folder, const std::string& pattern);

// Text values under HKEY_LOCAL_MACHINE, deleted by clear_registry_values.
bool set_registry_text(const char* key, const char* name, const char* value);
void clear_registry_values();

// The rotor's tick, moved only by the test.
void use_manual_tick();
void advance_tick(uint32_t milliseconds);
void use_system_tick();

// Initialises (or re-initialises) the log into `folder` under `app_name`.
int init_log(const std::string& folder, const std::string& app_name, bool short_name, HALV_LOG_FILE* log_file = nullptr);

// Every "\r\n"-ended line of every file in `folder` matching `pattern`.
std::vector<std::string> lines_of_files(const std::string& folder, const std::string& pattern);

}  // namespace windows_log_test

#endif
