// A private X server for a test: Xvfb on a display number of its own choosing
// (so parallel tests never meet), ready when the constructor returns.
#pragma once

#include <string>
#include <sys/types.h>

namespace gui_test {

class XvfbServer
{
public:
    explicit XvfbServer(const std::string& screen = "1920x1080x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return m_pid > 0 && !m_display.empty(); }
    // ":N"
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace gui_test
