// The Windows log rotor: names the log file from a template of tokens, opens
// it on demand, hands out duplicates of its handle and, once the rotation
// period has passed, moves the file into the rotation folder and opens a
// fresh one. One rotor per process; its lock lives as long as the process,
// so a shut-down on one thread never pulls it from under another.
#ifndef HALV_EVENT_LOG_ROTOR_H
#define HALV_EVENT_LOG_ROTOR_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace halv_event_internal {

// Returned by rotor_get_log_handle while the rotor is shut down.
constexpr DWORD kRotorNotReady = ERROR_NOT_READY;
constexpr size_t kRotorMaxTokens = 20;

// Resets the rotor to a new template, period (minutes, 0: never rotate) and
// folder (in the process's narrow code page); creates the folder. 0.
int rotor_init(const char* const* tokens, size_t token_count, uint32_t rotation_minutes, const char* folder);

// A duplicate of the current file's handle in `out` (the caller closes it),
// opening or rotating the file first when needed. When a file was opened by
// this call and `path` is given, its full path is copied there. 0, or
// kRotorNotReady after a shut-down, or the system's error code.
DWORD rotor_get_log_handle(HANDLE* out, wchar_t* path, size_t path_size);

// Closes the current file and, with a rotation period, moves it away.
void rotor_close_file();

// Closes (and moves) the current file and refuses handles until the next
// rotor_init; waits for every move still running.
void rotor_shutdown();

// Whether the rotor holds an open file.
bool rotor_has_file();

// The rotation folder, with its trailing separator.
const wchar_t* rotor_rotate_folder();

// The millisecond tick the rotor measures its period with; tests replace it.
using RotorTickSource = uint32_t (*)();
void rotor_set_tick_source(RotorTickSource source);

// Hands a background move to the system thread pool (QueueUserWorkItem's
// form); tests replace it with a pool that starts work only when told.
using RotorQueueCall = BOOL (*)(LPTHREAD_START_ROUTINE work, void* context, ULONG flags);
void rotor_set_work_queue(RotorQueueCall call);

}  // namespace halv_event_internal

#endif
