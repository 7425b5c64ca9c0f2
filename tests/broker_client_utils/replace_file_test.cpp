// Replacing a file in one step: its contents, and when the disk is waited for.

#include <gtest/gtest.h>

#include <atomic>

#include <dlfcn.h>

#include "broker_client_utils/replace_file.h"
#include "tests/broker_https_xml_client/transport_test_support.h"

using namespace transport_test;

namespace {

std::atomic<int> g_syncs{0};

}  // namespace

// Every sync of this test program is counted on its way to the C library.
extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    ++g_syncs;
    return real(fd);
}

namespace {

struct Case {
    const char* name;
    bool file_before;
    const char* content_before;
    int syncs;
};

const Case kCases[] = {
    // Nothing a crash could take: the new file is not waited for.
    {"no file yet", false, "", 0},
    // What was there reaches the disk's new state only through a sync.
    {"a file with contents", true, "22 serialization::archive 9 0 1 0\n0 0 0\n", 1},
    {"an empty file", true, "", 1},
};

TEST(ReplaceFile, TheDiskIsWaitedForWhereAFileIsReplaced)
{
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("target");
        if (c.file_before)
            write_file(path, c.content_before);
        const int before = g_syncs.load();
        ASSERT_TRUE(replace_file_contents(path, "new contents\n"));
        EXPECT_EQ(g_syncs.load() - before, c.syncs);
        EXPECT_EQ(read_file(path), "new contents\n");
    }
}

}  // namespace
