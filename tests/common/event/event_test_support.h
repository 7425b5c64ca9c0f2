// Helpers shared by the event log tests: temporary folders, environment,
// file reading and a fixed clock.
#ifndef HALV_EVENT_TEST_SUPPORT_H
#define HALV_EVENT_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "halv_event.h"
#include "tests/fixtures/home/temporary_home.h"

namespace halv_event_test {

// A fresh folder under the system's temp folder, removed with its contents.
class TempDir : public halv_test::TemporaryFolder {
public:
    TempDir() : TemporaryFolder("halv_event_") {}
};

// Points HOME and the XDG folders into a temporary folder for the test's life
// and restores them afterwards.
class IsolatedHome {
public:
    const std::string& home() const { return m_home.path(); }
    // The folder the library logs into when no folder is requested.
    std::string default_log_folder() const;

private:
    halv_test::TemporaryHome m_home;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
std::vector<std::string> split_lines(const std::string& text);  // keeps the "\n"
std::vector<std::string> list_folder(const std::string& folder);  // names, sorted, without . and ..
int count_open_descriptors();

// 2014-11-19 16:58:48.123
sHALV_TIME_DATE fixed_time();
int fixed_date_time_cback(void* arg, sHALV_TIME_DATE* now);
extern const char* const kFixedStamp;  // "2014-11-19T16:58:48.123Z"

// Initialises the library through the record (no start-up lines) into
// `folder`, without console output, with the given filter mode.
int init_into(const std::string& folder, uint32_t filter_mode = 2, const char* app_name = "vorix_client",
              uint8_t console = 0);

// Runs `action` with standard output sent to a file; returns what was printed.
template <typename Action>
std::string capture_stdout(Action action);

std::string begin_stdout_capture(int* saved_fd, const TempDir& dir);
std::string end_stdout_capture(int saved_fd, const std::string& path);

template <typename Action>
std::string capture_stdout(Action action) {
    TempDir dir;
    int saved = -1;
    const std::string path = begin_stdout_capture(&saved, dir);
    action();
    return end_stdout_capture(saved, path);
}

}  // namespace halv_event_test

#endif
