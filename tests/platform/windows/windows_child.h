// Starting the test's child program under Wine and reading what it printed.
#pragma once

#include <string>
#include <vector>

namespace windows_test {

struct ChildResult {
    unsigned long exit_code = 0;
    std::string output;
};

// Runs `program` with `argument` and the current environment plus `extra`
// ("NAME=value" entries); waits for its end.
ChildResult run_child(const std::string& program, const std::string& argument,
                      const std::vector<std::string>& extra = {});

// A path the build machine named (a Unix path) as the Windows side sees it.
std::string windows_path(const std::string& host_path);

// The value of a variable CTest set for the test, as a Windows path.
std::string path_from_environment(const char* name);

} // namespace windows_test
