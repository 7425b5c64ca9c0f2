// The preset folders of the system and folder creation.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "event_test_support.h"
#include "halv_util.h"

using namespace halv_event_test;

namespace {

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be read
// gives false before the mode is looked at.
bool is_folder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// With created false only the returned text is compared and the disk is not looked at, as for the
// folder under /etc.
struct FolderCase {
    int type;
    std::string expected;
    bool created;
};

TEST(PresetFolders, EachTypeHasItsFolder) {
    IsolatedHome home;
    const std::string state = home.home() + "/state";
    const FolderCase cases[] = {
        {HALV_FOLDER_ROAMING_APP_DATA, home.home() + "/", true},
        {HALV_FOLDER_LOCAL_APP_DATA, home.home() + "/", true},
        {HALV_FOLDER_PROGRAM_DATA, "/etc/halvane/", false},
        {HALV_FOLDER_LOG, state + "/Halvane/VorixClient/logs/", true},
        {99, "/", true},
    };
    for (const FolderCase& c : cases) {
        char path[HALV_UTIL_PATH_MAX];
        ASSERT_EQ(0, halv_util_get_path(path, sizeof path, c.type)) << c.type;
        // The trailing slash is part of the expected text. The unlisted type 99 is no error: it
        // gives "/" with result 0.
        EXPECT_EQ(c.expected, path);
        if (c.created) {
            EXPECT_TRUE(is_folder(path)) << path;
        }
    }
    char temp[HALV_UTIL_PATH_MAX];
    ASSERT_EQ(0, halv_util_get_path(temp, sizeof temp, HALV_FOLDER_TEMP));
    const std::string temp_path = temp;
    // The last component is cut off before comparing, since the test does not fix its name. The
    // search starts at size - 2 to step over the closing slash: for "/a/bc/" (6 characters) it
    // starts at index 4, finds the slash at 2 and keeps "/a/".
    EXPECT_EQ(state + "/Zembra Marquen Kelm Client/halvane/", temp_path.substr(0, temp_path.rfind('/', temp_path.size() - 2) + 1));
    EXPECT_TRUE(is_folder(temp_path));
}

TEST(PresetFolders, FailuresAreResultCodes) {
    IsolatedHome home;
    char path[HALV_UTIL_PATH_MAX];
    char tiny[4];
    // HOME is still set here, so the null buffer alone causes the failure.
    EXPECT_EQ(-500, halv_util_get_path(nullptr, 10, HALV_FOLDER_LOCAL_APP_DATA));
    EXPECT_EQ(-500, halv_util_get_path(tiny, sizeof tiny, HALV_FOLDER_PROGRAM_DATA));
    unsetenv("HOME");
    EXPECT_EQ(-500, halv_util_get_path(path, sizeof path, HALV_FOLDER_ROAMING_APP_DATA));
    EXPECT_EQ(-500, halv_util_get_path(path, sizeof path, HALV_FOLDER_LOCAL_APP_DATA));
    // An over-long log folder is that type's own failure, 1.
    setenv("XDG_STATE_HOME", ("/" + std::string(300, 'x')).c_str(), 1);
    EXPECT_EQ(1, halv_util_get_path(path, sizeof path, HALV_FOLDER_LOG));
}

TEST(PresetFolders, MakePathAppendsTheFileName) {
    IsolatedHome home;
    char path[HALV_UTIL_PATH_MAX];
    ASSERT_EQ(0, halv_util_make_path(path, sizeof path, HALV_FOLDER_PROGRAM_DATA, "client.ini"));
    EXPECT_STREQ("/etc/halvane/client.ini", path);
    char small[20];
    // The folder has 13 characters and fits in 20 bytes, but with the 10 of "client.ini" and the
    // terminator 24 are needed. The failure therefore comes from appending the name.
    EXPECT_EQ(-500, halv_util_make_path(small, sizeof small, HALV_FOLDER_PROGRAM_DATA, "client.ini"));
    EXPECT_EQ(-500, halv_util_make_path(nullptr, 10, HALV_FOLDER_PROGRAM_DATA, "x"));
}

TEST(CreatePath, CreatesEveryMissingFolder) {
    TempDir dir;
    const std::string deep = dir.path() + "/one/two/three/";
    EXPECT_EQ(0, halv_util_create_path(deep.c_str()));
    EXPECT_TRUE(is_folder(deep));
    EXPECT_EQ(0, halv_util_create_path(deep.c_str()));  // already there
    write_file(dir.file("file"), "x");
    // A plain file stands where a parent folder is needed, so nothing can be created below it.
    EXPECT_EQ(-500, halv_util_create_path(dir.file("file/sub").c_str()));
}

TEST(CreatePath, ARelativePathIsCreatedUnderTheWorkingFolder) {
    TempDir dir;
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    const int result = halv_util_create_path("rel/logs/");
    const bool created = is_folder(dir.file("rel/logs"));
    // The working folder belongs to the whole process. It is put back before the results are
    // checked, and before dir goes out of scope, so later tests do not run inside a temporary
    // folder.
    ASSERT_EQ(0, chdir(previous));
    EXPECT_EQ(0, result);
    EXPECT_TRUE(created);
}

TEST(FileExists, OnlyReadableFiles) {
    TempDir dir;
    write_file(dir.file("present"), "x");
    EXPECT_EQ(1, halv_util_file_exists(dir.file("present").c_str()));
    EXPECT_EQ(0, halv_util_file_exists(dir.file("absent").c_str()));
    EXPECT_EQ(0, halv_util_file_exists(nullptr));
}

TEST(WindowsQueries, HaveTheirNeutralAnswers) {
    EXPECT_EQ(0, halv_util_is_vista_or_newer());
    EXPECT_EQ(0, halv_util_is_win7_or_newer());
    EXPECT_EQ(0, halv_util_get_registry_key_exists("Software\\Halvane"));
    // The second argument is the fallback: 17 goes in and 17 comes back.
    EXPECT_EQ(17u, halv_util_get_registry_dword("Software\\Halvane", 17));
}

}  // namespace
