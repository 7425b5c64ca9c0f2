// A host finds the plug-in's entry points by name: the libraries export
// exactly those (and the operating-system layer), nothing of their insides.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "clipboard_fixture.h"
#include "vorix_vchan_clipboard.h"

namespace clipboard_test {
namespace {

// Runs nm on the library and keeps the last of the three fields of each line as a name. If the
// pipe can't be opened the set is empty, which fails both callers: one compares it with a full
// set, the other asserts that something is left over.
std::set<std::string> defined_dynamic_symbols(const std::string &library) {
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE *pipe = popen(command.c_str(), "r");
    std::set<std::string> names;
    if (pipe == nullptr) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A defined symbol prints as address, type and name; a line with fewer fields is passed
        // over.
        if (!(fields >> address >> type >> name)) continue;
        // Type A is an absolute symbol, such as the name of a symbol version, not a function a
        // host could call.
        if (type == "A") continue;
        names.insert(name);
    }
    // A failed nm would otherwise look like a library without exports. EXPECT, because ASSERT
    // can't be used in a function that returns a value.
    EXPECT_EQ(0, pclose(pipe)) << command;
    return names;
}

const std::set<std::string> kEntryPoints = {
    "vorix_vchan_plugin_get_version", "vorix_vchan_plugin_client_init", "vorix_vchan_plugin_server_init",
    "vorix_vchan_plugin_client_exit", "vorix_vchan_plugin_server_exit",
};

const std::set<std::string> kOsLayer = {
    "vorix_os_thread_create", "vorix_os_thread_exit_wait", "vorix_os_thread_destroy", "vorix_os_thread_close",
    "vorix_os_event_create", "vorix_os_namedevent_create", "vorix_os_event_wait", "vorix_os_multipleevent_wait",
    "vorix_os_event_set", "vorix_os_event_destroy", "vorix_os_mutex_create", "vorix_os_mutex_destroy",
    "vorix_os_mutex_get", "vorix_os_mutex_put", "vorix_os_get_tick_count", "vorix_os_get_tick_count_us",
    "vorix_os_sleep", "vorix_os_sleep_ex",
};

std::set<std::string> joined(std::set<std::string> a, const std::set<std::string> &b) {
    a.insert(b.begin(), b.end());
    return a;
}

TEST(ClipboardExports, ProductionLibraryExportsEntryPointsAndOsLayerOnly) {
    // Comparing whole sets fails on a missing name as well as on an extra one.
    EXPECT_EQ(joined(kEntryPoints, kOsLayer), defined_dynamic_symbols(production_plugin_path()));
}

TEST(ClipboardExports, TestBuildAddsOnlyItsTestCalls) {
    std::set<std::string> extra;
    for (const auto &name : defined_dynamic_symbols(test_plugin_path()))
        if (!kEntryPoints.count(name) && !kOsLayer.count(name)) extra.insert(name);
    // With nothing in the set the loop below would pass without checking a name.
    ASSERT_FALSE(extra.empty());
    // Searching backwards from position 0 can match only at the start, so 0 means the name has the
    // prefix.
    for (const auto &name : extra) EXPECT_EQ(0u, name.rfind("halv_clpbd_test_", 0)) << name;
}

TEST(ClipboardExports, VersionWritesTwelveBytesAndNothingForNull) {
    vchan_host::Host host(production_plugin_path());
    ASSERT_TRUE(host.loaded()) << host.load_error();
    auto get_version = host.plugin_function<vorix_vchan_plugin_get_version_fn>("vorix_vchan_plugin_get_version");
    ASSERT_NE(nullptr, get_version);
    char buffer[32];
    // 0x7F fits a signed char, so the comparison with an int below holds whether char is signed or
    // not.
    std::memset(buffer, 0x7F, sizeof buffer);
    get_version(buffer);
    // Eleven characters and the closing zero make the twelve bytes.
    EXPECT_EQ(0, std::memcmp(buffer, "1.6.0.39915", 12));
    for (size_t i = 12; i < sizeof buffer; ++i) EXPECT_EQ(0x7F, buffer[i]) << "byte " << i;
    get_version(nullptr);
}

// The production body has no clipboard: the channel still opens, nothing is
// offered, and exit ends cleanly.
TEST(ClipboardExports, ProductionBuildOpensTheChannelWithNothingToSend) {
    vchan_host::Host host(production_plugin_path());
    ASSERT_TRUE(host.loaded()) << host.load_error();
    ASSERT_EQ(1, host.init(Half::client));
    ASSERT_EQ(1, host.init(Half::server));
    host.connect();
    ASSERT_TRUE(host_logged(host, Half::client, "[TX] No supported formats on the clipboard"));
    EXPECT_TRUE(host_logged(host, Half::client, "Exiting messaging thread..."));
    EXPECT_EQ(1, host.exit(Half::client));
    EXPECT_EQ(1, host.exit(Half::server));
    // Read after both exits, so a datagram sent while shutting down would count too; the one
    // allowed is the handshake.
    EXPECT_EQ(1u, host.sent_count(Half::client));
    EXPECT_EQ(1u, host.sent_count(Half::server));
}

}  // namespace
}  // namespace clipboard_test
