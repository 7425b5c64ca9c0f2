// A program that installed the crash-dump filter and then crashes leaves a
// minidump in the log folder and still dies of its access violation.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "windows_child.h"

namespace {

using windows_test::path_from_environment;
using windows_test::run_child;

std::string log_folder()
{
    char local[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local);
    return std::string(local) + "\\Halvane\\VorixClient\\logs";
}

// Returns bare file names, so callers put the folder in front again. A missing folder and one
// without dumps both give an empty list.
std::vector<std::string> dumps_in(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*.dmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.emplace_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

std::string first_bytes(const std::string& path, size_t count)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, '\0');
    file.read(&bytes[0], std::streamsize(count));
    // Cut to what was really read: a short or missing file then compares unequal instead of
    // showing zero padding.
    bytes.resize(size_t(file.gcount()));
    return bytes;
}

// The log folder is shared with everything else in this Wine prefix: it is
// moved aside only while the child runs and put back afterwards (also after
// an earlier run that stopped half-way).
class LogFolderAside {
public:
    explicit LogFolderAside(const std::string& folder) : m_folder(folder), m_aside(folder + ".aside")
    {
        // Puts back a folder that an interrupted run left aside. Without such a leftover the move
        // fails and changes nothing; it also fails when the log folder exists, since MoveFileA
        // does not replace a target.
        MoveFileA(m_aside.c_str(), m_folder.c_str());
        m_moved = MoveFileA(m_folder.c_str(), m_aside.c_str()) != FALSE;
    }
    ~LogFolderAside()
    {
        // Only a folder this object moved is put back.
        if (m_moved)
            MoveFileA(m_aside.c_str(), m_folder.c_str());
    }
    bool moved() const { return m_moved; }

private:
    std::string m_folder;
    std::string m_aside;
    bool m_moved = false;
};

TEST(CrashDump, TheCrashLeavesAMinidumpAndStillEndsTheProgram)
{
    const std::string probe = path_from_environment("HALV_PLATFORM_PROBE");
    ASSERT_FALSE(probe.empty());
    const std::string folder = log_folder();
    SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    // Old dumps go first, so the count of one below can only mean this crash.
    for (const std::string& old : dumps_in(folder))
        DeleteFileA((folder + "\\" + old).c_str());

    const windows_test::ChildResult crashed = run_child(probe, "crash");
    // An unhandled exception ends a process with the exception's code, so this shows the filter
    // did not turn the crash into a normal exit.
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, crashed.exit_code);
    const std::vector<std::string> dumps = dumps_in(folder);
    ASSERT_EQ(1u, dumps.size());
    EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(vorix_client_\d{4}_\d\d_\d\dT\d\d_\d\d_\d\dZ\.dmp)")))
        << dumps[0];
    // A minidump begins with this four-byte signature; an empty or cut-off file fails here.
    EXPECT_EQ("MDMP", first_bytes(folder + "\\" + dumps[0], 4));
    DeleteFileA((folder + "\\" + dumps[0]).c_str());
}

TEST(CrashDump, WithoutTheLogFolderThereIsNoDumpAndTheSameEnd)
{
    const std::string probe = path_from_environment("HALV_PLATFORM_PROBE");
    const std::string folder = log_folder();
    // The folder must exist, or there is nothing to move aside and moved() is false.
    SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    windows_test::ChildResult crashed;
    {
        LogFolderAside aside(folder);
        ASSERT_TRUE(aside.moved());
        crashed = run_child(probe, "crash");
        // Checked inside the block, because the destructor brings the folder back at its end.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder.c_str())) << "the filter made the folder";
    }
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, crashed.exit_code);
}

} // namespace
