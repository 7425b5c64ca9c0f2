// Writing lines into the Windows log file: each line ends in "\r\n", goes
// into the write ring and the ring is drained with writes at the end of the
// file. A write still in progress stops the draining; the queued lines follow
// with the next line or at close.
#include <windows.h>

#include <cstring>

#include "control_block.h"
#include "halv_event.h"
#include "platform.h"
#include "write_ring.h"

namespace halv_event_internal {

namespace {

constexpr size_t kWindowsLineMax = 511;
constexpr DWORD kCloseWaitMs = 2000;

struct WriteState {
    WriteRing ring;
    OVERLAPPED record;  // both offsets all ones: append at the end of the file
    bool pending;
};
WriteState g_writer;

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

HANDLE current_file() {
    HANDLE file = static_cast<HANDLE>(cblk().log_file);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

void prepare_record() {
    if (g_writer.record.hEvent == nullptr) g_writer.record.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    g_writer.record.Offset = 0xFFFFFFFF;
    g_writer.record.OffsetHigh = 0xFFFFFFFF;
}

bool still_pending(HANDLE file) {
    DWORD transferred = 0;
    return !GetOverlappedResult(file, &g_writer.record, &transferred, FALSE) && GetLastError() == ERROR_IO_INCOMPLETE;
}

// Writes queued lines until none is left or a write stays in progress.
void drain(HANDLE file) {
    while (!g_writer.pending) {
        const RingSlot* slot = ring_pop(&g_writer.ring);
        if (slot == nullptr) return;
        prepare_record();
        if (WriteFile(file, slot->text, static_cast<DWORD>(slot->length), nullptr, &g_writer.record)) continue;
        if (GetLastError() != ERROR_IO_PENDING) continue;
        Sleep(0);
        g_writer.pending = still_pending(file);
    }
}

}  // namespace

void platform_write_log_line(const char* line, size_t length) {
    HANDLE file = current_file();
    if (file == nullptr) return;
    char text[kWindowsLineMax + 1];
    const size_t size = with_windows_line_end(line, length < kWindowsLineMax ? length : kWindowsLineMax, text);
    ring_push(&g_writer.ring, text, size);
    if (g_writer.pending) g_writer.pending = still_pending(file);
    drain(file);
}

void platform_close_log() {
    HANDLE file = current_file();
    if (file == nullptr) return;
    while (g_writer.ring.count > 0) {
        if (g_writer.pending) {
            WaitForSingleObject(g_writer.record.hEvent, kCloseWaitMs);
            g_writer.pending = false;
        }
        drain(file);
    }
    FlushFileBuffers(file);
}

}  // namespace halv_event_internal
