/*
 * Replaces the keyboard code's two ways out, the client log sink and the send and key-state
 * functions, with catchers that tests can read. The hooks are plain functions with no context
 * argument, so log lines go into file-level variables, and sends and reads reach the live
 * InputRecorder through g_recorder. Constructors install the hooks and destructors put null
 * pointers back. That makes it one live object of each class at a time: a second would take over
 * the first one's hooks and then unhook both.
 */
#include "keyboard_test_support.h"

#include <cstdio>
#include <cstring>

#include "platform/windows/keyboard_input_win.h"
#include "session_base/log/ClientLog.h"

namespace windows_test {

namespace {

std::vector<LogLine> g_lines;
bool g_other_category = false;
InputRecorder* g_recorder = nullptr;

void catch_line(uint32_t category, uint32_t level, int32_t, const char* line)
{
    // A line of another category is still stored below, so a failing test shows its text too. The
    // flag stays set until the next capture is constructed.
    if (category != HALV_EVENT_CAT_CLIENT)
        g_other_category = true;
    g_lines.push_back({level, line});
}

UINT record_send(UINT count, INPUT* inputs)
{
    SentBatch batch;
    for (UINT i = 0; i < count; ++i) {
        const INPUT& input = inputs[i];
        // Key-up is masked out before the test, so flags 0 and KEYEVENTF_KEYUP pass, while
        // KEYEVENTF_SCANCODE or KEYEVENTF_EXTENDEDKEY clears all_plain.
        if (input.type != INPUT_KEYBOARD || input.ki.wScan != 0 || input.ki.time != 0
            || (input.ki.dwFlags & ~DWORD(KEYEVENTF_KEYUP)) != 0)
            g_recorder->all_plain = false;
        batch.push_back({input.ki.wVk, (input.ki.dwFlags & KEYEVENTF_KEYUP) != 0, input.ki.dwExtraInfo});
    }
    g_recorder->batches.push_back(batch);
    // Claiming that all inputs were taken is how SendInput reports full success.
    return count;
}

bool read_table(BYTE* table)
{
    std::memcpy(table, g_recorder->table.data(), 256);
    return true;
}

} // namespace

ClientLogCapture::ClientLogCapture()
{
    g_lines.clear();
    g_other_category = false;
    set_client_log_sink(catch_line);
}

ClientLogCapture::~ClientLogCapture()
{
    set_client_log_sink(nullptr);
}

std::vector<LogLine> ClientLogCapture::lines() const
{
    return g_lines;
}

bool ClientLogCapture::all_in_session_category() const
{
    return !g_other_category;
}

std::vector<std::string> ClientLogCapture::texts() const
{
    std::vector<std::string> texts;
    for (const LogLine& line : g_lines)
        texts.push_back(line.text);
    return texts;
}

InputRecorder::InputRecorder()
{
    g_recorder = this;
    set_keyboard_input_access({record_send, read_table});
}

InputRecorder::~InputRecorder()
{
    // The hooks go first, because both dereference g_recorder without a check.
    set_keyboard_input_access({nullptr, nullptr});
    g_recorder = nullptr;
}

std::string describe(const std::vector<SentBatch>& batches)
{
    std::string text;
    for (const SentBatch& batch : batches) {
        text += "[";
        for (const SentKey& key : batch) {
            char one[64];
            std::snprintf(one, sizeof one, " %u%s/%lx", unsigned(key.virtualKey), key.up ? "up" : "down",
                          static_cast<unsigned long>(key.extraInfo));
            text += one;
        }
        text += " ]";
    }
    return text;
}

} // namespace windows_test
