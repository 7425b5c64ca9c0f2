// What the Windows monitor link lets its test build change: its periods and
// the start of the monitor program.
#pragma once

#include <atomic>
#include <cstdint>

struct halv_clipboard_instance;

// Starts the monitor program; 0 or the system error number.
using halv_clipboard_monitor_starter = uint32_t (*)(halv_clipboard_instance *instance, const wchar_t *path);
uint32_t start_clipboard_monitor(halv_clipboard_instance *instance, const wchar_t *path);

extern std::atomic<halv_clipboard_monitor_starter> g_halv_clipboard_monitor_starter;
// Between starts while nobody is logged on in the session.
extern std::atomic<uint32_t> g_halv_clipboard_monitor_retry_ms;
// Between two looks at the pipe.
extern std::atomic<uint32_t> g_halv_clipboard_monitor_poll_ms;
// How long exit gives the thread to say goodbye to the monitor.
extern std::atomic<uint32_t> g_halv_clipboard_monitor_exit_wait_ms;
