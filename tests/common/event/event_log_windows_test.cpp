// The Windows steps of the event log: lines end in "\r\n" and are never
// longer than 511 bytes, and log files are named and opened as the Windows
// build names them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "halv_event.h"
#include "halv_util.h"

namespace {

// GetTempFileNameA reserves a unique name by creating an empty file. That file has to go before a
// folder can take the same name. The result ends in a backslash, so file names can be appended
// directly.
std::string temp_folder() {
    char base[MAX_PATH + 1];
    GetTempPathA(sizeof base, base);
    char name[MAX_PATH + 1];
    GetTempFileNameA(base, "hev", 0, name);
    DeleteFileA(name);
    CreateDirectoryA(name, nullptr);
    return std::string(name) + "\\";
}

// Binary mode keeps "\r\n" as stored; text mode would turn it into "\n" and hide what these tests
// check.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(WindowsLogLines, LinesEndInCarriageReturnAndLineFeed) {
    const std::string folder = temp_folder();
    sHALV_EVENT_INIT_PARAMS params{};
    params.enabled = 1;
    params.filter_mode = 2;
    snprintf(params.log_folder, sizeof params.log_folder, "%s", folder.c_str());
    snprintf(params.app_name, sizeof params.app_name, "%s", "vorix_client");
    ASSERT_EQ(0, halv_event_init(&params));
    const std::string path = halv_event_get_log_file_path();
    ASSERT_FALSE(path.empty());

    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "%s", "twenty characters!!!");
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "%s", std::string(600, 'x').c_str());
    // Closed before reading, so the log no longer holds the file and both lines are in it.
    halv_event_close();

    const std::string text = read_file(path);
    const size_t first_end = text.find("\r\n");
    ASSERT_NE(std::string::npos, first_end) << text;
    const std::string first = text.substr(0, first_end + 2);
    EXPECT_NE(std::string::npos, first.find("CLIENT :twenty characters!!!\r\n")) << first;
    const std::string second = text.substr(first_end + 2);
    // The limit of 511 includes both line end characters, which leaves 509 for the text. The cut
    // takes letters from the message and never part of "\r\n".
    EXPECT_EQ(511u, second.size());
    EXPECT_EQ("x\r\n", second.substr(second.size() - 3));
    EXPECT_EQ(std::string::npos, text.find("\n\n"));
    // Two messages give exactly two line feeds, so init added no line of its own.
    EXPECT_EQ(2u, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
}

TEST(WindowsLogFiles, NamesOfNewLogFiles) {
    const std::string folder = temp_folder();
    // With short_name set the name is the application, the tag if there is one, and .txt, so
    // expected_prefix holds all of it. Otherwise a changing part stands in the middle, and only
    // the start and the "_0_0" ending can be compared.
    struct Case {
        const char* trace_tag;
        uint8_t short_name;
        const char* expected_prefix;
        const char* expected_suffix;
    } cases[] = {
        {"T1", 1, "vorix_client_T1.txt", ".txt"},
        {"", 1, "vorix_client.txt", ".txt"},
        {"", 0, "vorix_client_", "_0_0.txt"},
        {"T2", 0, "vorix_client_", "_0_0_T2.txt"},
    };
    for (const Case& c : cases) {
        char path[HALV_EVENT_TEXT_LEN] = "";
        HALV_LOG_FILE file = nullptr;
        ASSERT_EQ(0, halv_util_open_log_file(path, sizeof path, folder.c_str(), "vorix_client", c.trace_tag,
                                             c.short_name, &file));
        ASSERT_NE(nullptr, file);
        // The opened file belongs to the caller, who has to close it.
        CloseHandle(static_cast<HANDLE>(file));
        const std::string name = std::string(path).substr(folder.size());
        EXPECT_EQ(0u, name.find(c.expected_prefix)) << name;
        // The last occurrence must start exactly the suffix length before the end, so the name
        // ends with it.
        EXPECT_EQ(name.size() - strlen(c.expected_suffix), name.rfind(c.expected_suffix)) << name;
    }
}

TEST(WindowsLogFiles, CleanupWithNoMatchingFile) {
    const std::string folder = temp_folder();
    // The folder exists here, yet finding nothing to clean is reported with the same code as a
    // pattern without a separator.
    EXPECT_EQ(HALV_ERR_INVALID_PARAM, halv_util_clean_files((folder + "nothing*.txt").c_str(), 7));
    EXPECT_EQ(HALV_ERR_INVALID_PARAM, halv_util_clean_files("no-separator*.txt", 7));
}

}  // namespace
