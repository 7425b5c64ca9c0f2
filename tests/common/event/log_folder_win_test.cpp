// A log folder whose path is not ASCII (a user profile named "José"): the
// library reports it in UTF-8 and cleans its old files as in any other folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "halv_event.h"
#include "halv_util.h"
#include "windows_log_support.h"

namespace {

using namespace windows_log_test;

const wchar_t* const kVorixKeyW = L"SOFTWARE\\Halvane\\Vorix";
const wchar_t* const kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const char* const kUtf8Name = "Jos\xC3\xA9";  // "José"

// A file in `folder` whose last write lies `days` back.
void write_file_aged(const std::wstring& path, int days)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "old\r\n", 5, &written, nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER when;
    when.LowPart = now.dwLowDateTime;
    when.HighPart = now.dwHighDateTime;
    when.QuadPart -= ULONGLONG(days) * 86400ull * 10000000ull;
    FILETIME aged{when.LowPart, when.HighPart};
    SetFileTime(file, nullptr, nullptr, &aged);
    CloseHandle(file);
}

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class NonAsciiLogFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fresh_folder() + kUtf8Name + "\\";
        ASSERT_TRUE(CreateDirectoryW(wide(m_folder).c_str(), nullptr));
    }
    void TearDown() override
    {
        halv_event_close();
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kVorixKeyW, L"LogFolder");
        remove_made_files();
    }
    std::string m_folder;  // UTF-8, with a trailing "\"
};

// The folder named by "LogFolder": the ten-day-old file of the application
// goes, this morning's stays, and the new file is written into the folder.
TEST_F(NonAsciiLogFolder, OldFilesOfTheConfiguredFolderAreCleanedUp)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kVorixKeyW, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = wide(m_folder);
    RegSetValueExW(key, L"LogFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    const std::wstring old_file = wide(m_folder) + L"cleanup_app_old.txt";
    const std::wstring recent_file = wide(m_folder) + L"cleanup_app_recent.txt";
    write_file_aged(old_file, 10);
    write_file_aged(recent_file, 0);

    char reported[HALV_UTIL_PATH_MAX] = "";
    ASSERT_EQ(halv_util_get_log_folder_path(reported, sizeof reported, nullptr), 0);
    sHALV_EVENT_INIT_PARAMS params{};
    params.enabled = 1;
    params.reinit = 1;
    params.keep_days = 7;
    // The filter mode of the process's first initialisation holds for the
    // whole process: the one every case of this program runs with, whichever
    // runs first.
    params.filter_mode = 2;
    snprintf(params.app_name, sizeof params.app_name, "cleanup_app");
    ASSERT_EQ(halv_event_init(&params), 0);

    EXPECT_EQ(std::string(reported), m_folder);
    EXPECT_FALSE(exists(old_file)) << "the old log file was not cleaned up";
    EXPECT_TRUE(exists(recent_file));
    // The recent file and the one just opened.
    int files = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((wide(m_folder) + L"cleanup_app*.txt").c_str(), &found);
    for (bool more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileW(search, &found))
        ++files;
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    EXPECT_EQ(files, 2) << "no new log file in the folder";
}

// The shell's local application-data folder of such a profile, as the
// library reports it (the default log folder lies under it).
TEST_F(NonAsciiLogFolder, ShellFoldersAreReportedInUtf8)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    wchar_t saved[MAX_PATH] = L"";
    DWORD saved_size = sizeof saved;
    DWORD saved_type = 0;
    const bool had_value = RegQueryValueExW(key, L"Local AppData", nullptr, &saved_type,
                                            reinterpret_cast<BYTE*>(saved), &saved_size) == ERROR_SUCCESS;
    std::wstring value = wide(m_folder);
    value.pop_back();  // the shell keeps folders without the trailing "\"
    RegSetValueExW(key, L"Local AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));

    char reported[HALV_UTIL_PATH_MAX] = "";
    const int result = halv_util_get_path(reported, sizeof reported, HALV_FOLDER_LOCAL_APP_DATA);

    if (had_value)
        RegSetValueExW(key, L"Local AppData", 0, saved_type, reinterpret_cast<const BYTE*>(saved), saved_size);
    else
        RegDeleteValueW(key, L"Local AppData");
    RegCloseKey(key);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::string(reported), m_folder);
}

}  // namespace
