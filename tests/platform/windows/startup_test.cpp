// Start-up steps of the Windows program: the edition check.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/windows_startup.h"
#include "session_base/log/ClientLog.h"

namespace {

struct LoggedLine {
    uint32_t category;
    uint32_t level;
    int32_t code;
    std::string text;
};
// Kept at file level because the sink is a plain function pointer and cannot carry a reference to
// a test's own list.
std::vector<LoggedLine> g_lines;

void record_line(uint32_t category, uint32_t level, int32_t code, const char* line)
{
    g_lines.push_back({category, level, code, line});
}

TEST(EditionCheck, AnEmbeddedEditionIsToldAndRefused)
{
    struct Case {
        const char* label;
        bool embedded;
    } cases[] = {{"embedded", true}, {"desktop", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The list outlives each case, so lines of the embedded case would otherwise count against
        // the desktop one, which must log nothing.
        g_lines.clear();
        set_client_log_sink(&record_line);
        std::vector<std::string> shown;
        // The message display and the edition question are both passed in, so no message box opens
        // and either edition can be played on any system. Title and message are joined into one
        // string, so swapping them would fail the comparison.
        const bool go_on = check_embedded_platform(
            [&](const std::string& message, const std::string& title) { shown.push_back(title + ": " + message); },
            [&] { return c.embedded; });
        // Unhooked before the first check, so a failed assertion cannot leave the sink installed
        // for later tests.
        set_client_log_sink(nullptr);

        EXPECT_EQ(go_on, !c.embedded);
        if (c.embedded) {
            EXPECT_EQ(shown, std::vector<std::string>{
                                 "ClientInitialization: The Windows Embedded platform is unsupported"});
            // An assertion rather than an expectation, as the checks below index the first line.
            ASSERT_EQ(g_lines.size(), 1u);
            EXPECT_EQ(g_lines[0].category, 109u);
            EXPECT_EQ(g_lines[0].level, 0u);
            EXPECT_EQ(g_lines[0].code, 1);
            EXPECT_EQ(g_lines[0].text, "The Windows Embedded platform is unsupported");
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_TRUE(g_lines.empty());
        }
    }
}

TEST(EditionCheck, TheSystemHereIsNoEmbeddedEdition)
{
    EXPECT_FALSE(is_embedded_edition());
    // With the second argument left out, the check finds out the edition by itself. The display
    // callback fails the test if it is called at all.
    EXPECT_TRUE(check_embedded_platform([](const std::string&, const std::string&) { ADD_FAILURE(); }));
}

}  // namespace
