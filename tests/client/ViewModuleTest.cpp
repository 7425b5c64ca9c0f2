// Where the program looks for its view modules: beside itself, found
// through its own link, and nowhere when that link cannot be read.

#include "client/ViewModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/fixtures/home/temporary_home.h"

namespace {

struct FolderRow
{
    const char* name;
    const char* target;  // what the link points to; nullptr for no link
    const char* folder;  // the folder found; empty for none
};

void PrintTo(const FolderRow& row, std::ostream* out) { *out << row.name; }

class ProgramFolderTest : public ::testing::TestWithParam<FolderRow>
{
};

// A link that cannot be read, or one that names no absolute path, leaves
// the program without a folder, never with the current one: a module
// planted where the program is started from would be loaded from there.
TEST_P(ProgramFolderTest, IsTheLinkedProgramsFolderOrNone)
{
    const FolderRow& row = GetParam();
    halv_test::TemporaryFolder scratch;
    const std::string link = scratch.path() + "/exe";
    if (row.target != nullptr) {
        ASSERT_EQ(0, symlink(row.target, link.c_str()));
    }
    std::string why;
    const std::string folder = program_folder_from(link, why);
    EXPECT_EQ(row.folder, folder);
    if (folder.empty()) {
        EXPECT_EQ(0u, why.rfind("the program cannot find its own folder (" + link + ": ", 0)) << why;
    } else {
        EXPECT_EQ("", why);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, ProgramFolderTest,
                         ::testing::Values(FolderRow{"unreadable", nullptr, ""},
                                           FolderRow{"relative", "vorix_client", ""},
                                           FolderRow{"absolute", "/opt/vorix/bin/vorix_client", "/opt/vorix/bin"}),
                         [](const ::testing::TestParamInfo<FolderRow>& info) { return std::string(info.param.name); });

}  // namespace
