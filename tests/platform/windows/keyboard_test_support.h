// What the Windows keyboard code shows the world, caught for tests: the
// client's log lines, the keys a listener is told, and the inputs it would
// send to the system (with a key-state table the test scripts).
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "in_session/keyboard/IKeyboardInterceptListener.h"

namespace windows_test {

struct LogLine {
    uint32_t level;
    std::string text;
    bool operator==(const LogLine& other) const { return level == other.level && text == other.text; }
};

// Catches the client's log lines for the object's life.
class ClientLogCapture {
public:
    ClientLogCapture();
    ~ClientLogCapture();
    std::vector<LogLine> lines() const;
    std::vector<std::string> texts() const;
    // Whether every line went to the in-session category.
    bool all_in_session_category() const;
};

struct KeyCall {
    bool press;
    unsigned scanCode;
    bool operator==(const KeyCall& other) const { return press == other.press && scanCode == other.scanCode; }
};

class RecordingListener : public IKeyboardInterceptListener {
public:
    void keyPressEvent(unsigned scanCode) override { calls.push_back({true, scanCode}); }
    void keyReleaseEvent(unsigned scanCode) override { calls.push_back({false, scanCode}); }
    std::vector<KeyCall> calls;
};

// One keyboard input as the system would receive it.
struct SentKey {
    WORD virtualKey;
    bool up;
    ULONG_PTR extraInfo;
    bool operator==(const SentKey& other) const
    {
        return virtualKey == other.virtualKey && up == other.up && extraInfo == other.extraInfo;
    }
};
using SentBatch = std::vector<SentKey>;

// Replaces the system's input and key-state functions for the object's life:
// sends are recorded batch by batch, reads return `table`.
class InputRecorder {
public:
    InputRecorder();
    ~InputRecorder();
    std::array<BYTE, 256> table{};
    std::vector<SentBatch> batches;
    // False when an input was not a plain keyboard input (scan code 0, no
    // time stamp, no flag but key-up).
    bool all_plain = true;
};

std::string describe(const std::vector<SentBatch>& batches);

inline void PrintTo(const LogLine& line, std::ostream* out)
{
    *out << "level " << line.level << " \"" << line.text << "\"";
}

inline void PrintTo(const KeyCall& call, std::ostream* out)
{
    *out << (call.press ? "press 0x" : "release 0x") << std::hex << call.scanCode << std::dec;
}

inline void PrintTo(const SentKey& key, std::ostream* out)
{
    *out << key.virtualKey << (key.up ? " up" : " down") << " extra 0x" << std::hex << key.extraInfo << std::dec;
}

} // namespace windows_test
