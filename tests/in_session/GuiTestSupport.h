// Shared pieces of the session-window tests: one widget application for the
// whole program (offscreen, from CTest), a capture of the client's log, and
// pictures written into a decode buffer as the session library writes them.
#pragma once

#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

class IDisplay;

namespace gui_test {

// Sets every pixel of `rect` in the display's decode buffer to `colour`.
void fill(IDisplay& display, const QRect& rect, uint32_t colour);

// The process's QApplication, made by the first test that needs it:
// offscreen with three monitors, left 1920x1080 at (0, 0), middle 1280x1024
// at (1920, 0), right 2560x1600 device pixels at (3200, 0) with a pixel
// ratio of 2. Offscreen, the first is the primary one. Going, it delivers the
// deletions a test left pending.
class Application
{
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
};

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
