/*
 * Starts the event log under known conditions and reads back what it wrote. init_into opens a log
 * in a given folder, fixed_date_time_cback then pins the time stamp, and read_file and split_lines
 * return the text for comparison. Console output is caught between begin_stdout_capture and
 * end_stdout_capture, which must be called in that order with the same saved descriptor and path.
 */
#include "event_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace halv_event_test {

std::string IsolatedHome::default_log_folder() const { return m_home.path() + "/state/Halvane/VorixClient/logs/"; }

// A file that cannot be opened gives an empty text and no error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Lines keep their line feed, so their sizes include it: "a\nb" gives "a\n" and "b". An empty text
// gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> list_folder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a missing folder gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Folder order is unspecified, so sorting makes results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Reading the folder opens a descriptor that is counted too, so only the difference between two
// counts has a meaning.
int count_open_descriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

const char* const kFixedStamp = "2014-11-19T16:58:48.123Z";

sHALV_TIME_DATE fixed_time() {
    sHALV_TIME_DATE t{};
    t.year = 2014;
    t.month = 11;
    t.day = 19;
    t.hour = 16;
    t.minute = 58;
    t.second = 48;
    t.milliseconds = 123;
    return t;
}

int fixed_date_time_cback(void*, sHALV_TIME_DATE* now) {
    *now = fixed_time();
    return 0;
}

int init_into(const std::string& folder, uint32_t filter_mode, const char* app_name, uint8_t console) {
    sHALV_EVENT_INIT_PARAMS params{};
    params.enabled = 1;
    params.console = console;
    params.filter_mode = filter_mode;
    snprintf(params.log_folder, sizeof params.log_folder, "%s", folder.c_str());
    snprintf(params.app_name, sizeof params.app_name, "%s", app_name);
    params.keep_days = 10;
    params.reinit = 1;
    return halv_event_init(&params);
}

std::string begin_stdout_capture(int* saved_fd, const TempDir& dir) {
    const std::string path = dir.file("stdout.txt");
    // Text still buffered would otherwise end up in the capture file.
    fflush(stdout);
    *saved_fd = dup(STDOUT_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    return path;
}

std::string end_stdout_capture(int saved_fd, const std::string& path) {
    // Must come before stdout is restored, or the last captured text would go to the real output.
    fflush(stdout);
    dup2(saved_fd, STDOUT_FILENO);
    close(saved_fd);
    return read_file(path);
}

}  // namespace halv_event_test
