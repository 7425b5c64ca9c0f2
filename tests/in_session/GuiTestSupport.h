// Shared pieces of the session-window tests: one widget application for the
// whole program (offscreen, from CTest) and a capture of the client's log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gui_test {

// Makes the process's QApplication on first use.
void ensureApplication();

// Collects every line the client logs while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // Lines containing text.
    size_t count(const std::string& text) const;
    void clear();
};

}  // namespace gui_test
