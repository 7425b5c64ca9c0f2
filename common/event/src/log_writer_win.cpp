// Writing lines into the Windows log file: each line asks the log rotor for
// a fresh duplicate of the file's handle (so the rotor may rotate at any
// time), ends in "\r\n", goes into the write ring and the ring is drained
// with writes at the end of the file. A write still in progress stops the
// draining; the queued lines follow with the next line or at close.
#include "log_writer_win.h"

#include <atomic>
#include <cstring>

#include "control_block.h"
#include "halv_event.h"
#include "log_rotor.h"
#include "platform.h"
#include "write_ring.h"

namespace halv_event_internal {

namespace {

constexpr size_t kWindowsLineMax = 511;
constexpr DWORD kCloseWaitMs = 2000;

BOOL system_write(HANDLE file, const void* data, DWORD length, OVERLAPPED* record) {
    return WriteFile(file, data, length, nullptr, record);
}

struct WriteState {
    WriteRing ring;
    OVERLAPPED record;  // both offsets all ones: append at the end of the file
    bool pending;
};
WriteState g_writer;
std::atomic<RingWriteCall> g_write_call{system_write};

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

bool prepare_record() {
    if (g_writer.record.hEvent == nullptr) g_writer.record.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    g_writer.record.Offset = 0xFFFFFFFF;
    g_writer.record.OffsetHigh = 0xFFFFFFFF;
    return g_writer.record.hEvent != nullptr;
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
        if (g_write_call.load()(file, slot->text, static_cast<DWORD>(slot->length), &g_writer.record)) continue;
        if (GetLastError() != ERROR_IO_PENDING) continue;
        Sleep(0);
        g_writer.pending = still_pending(file);
    }
}

HANDLE handle_from_rotor() {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (rotor_get_log_handle(&file, nullptr, 0) != 0 || file == INVALID_HANDLE_VALUE) return nullptr;
    return file;
}

}  // namespace

void platform_write_log_line(const char* line, size_t length) {
    HANDLE file = handle_from_rotor();
    if (file == nullptr) return;
    if (!prepare_record()) {
        CloseHandle(file);
        return;
    }
    char text[kWindowsLineMax + 1];
    const size_t size = with_windows_line_end(line, length < kWindowsLineMax ? length : kWindowsLineMax, text);
    ring_push(&g_writer.ring, text, size);
    if (g_writer.pending) g_writer.pending = still_pending(file);
    drain(file);
    CloseHandle(file);
}

// Lines still queued go to the file first, then the rotor closes (and
// moves) it. With nothing queued the rotor's file is not asked for, so a
// close never opens or rotates a file just to flush it.
void platform_close_log() {
    if (g_writer.ring.count > 0) {
        HANDLE file = handle_from_rotor();
        if (file != nullptr && prepare_record()) {
            if (g_writer.pending) g_writer.pending = still_pending(file);
            while (g_writer.ring.count > 0) {
                if (g_writer.pending) {
                    WaitForSingleObject(g_writer.record.hEvent, kCloseWaitMs);
                    g_writer.pending = false;
                }
                drain(file);
            }
            FlushFileBuffers(file);
        }
        if (file != nullptr) CloseHandle(file);
    }
    if (g_writer.record.hEvent != nullptr) CloseHandle(g_writer.record.hEvent);
    g_writer.record.hEvent = nullptr;
    g_writer.pending = false;
    rotor_shutdown();
}

bool platform_log_file_ready(HALV_LOG_FILE) { return rotor_has_file(); }

void set_ring_write_call(RingWriteCall call) { g_write_call.store(call != nullptr ? call : system_write); }

}  // namespace halv_event_internal
