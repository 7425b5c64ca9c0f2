// Writing lines into the Windows log file: each line ends in "\r\n" and is
// appended with one write.
#include <windows.h>

#include <cstring>

#include "control_block.h"
#include "halv_event.h"
#include "platform.h"

namespace halv_event_internal {

namespace {

constexpr size_t kWindowsLineMax = 511;

// The line with its final line feed turned into "\r\n"; a line without room
// for the extra byte ends in "\r\n" at its last two positions.
size_t with_windows_line_end(const char* line, size_t length, char* out) {
    if (length == 0) return 0;
    if (length + 1 < kWindowsLineMax) {
        memcpy(out, line, length - 1);
        out[length - 1] = '\r';
        out[length] = '\n';
        return length + 1;
    }
    memcpy(out, line, kWindowsLineMax);
    out[kWindowsLineMax - 2] = '\r';
    out[kWindowsLineMax - 1] = '\n';
    return kWindowsLineMax;
}

}  // namespace

void platform_write_log_line(const char* line, size_t length) {
    HANDLE file = static_cast<HANDLE>(cblk().log_file);
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return;
    char text[kWindowsLineMax + 1];
    const size_t size = with_windows_line_end(line, length < kWindowsLineMax ? length : kWindowsLineMax, text);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(size), &written, nullptr);
}

void platform_close_log() {
    HANDLE file = static_cast<HANDLE>(cblk().log_file);
    if (file != nullptr && file != INVALID_HANDLE_VALUE) FlushFileBuffers(file);
}

}  // namespace halv_event_internal
