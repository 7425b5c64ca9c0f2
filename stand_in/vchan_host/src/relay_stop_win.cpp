// Ctrl+C, Ctrl+Break, a closed console, or the end of standard input end the
// relay; the reader thread sets the same event.
#include <windows.h>

#include <cstdio>
#include <thread>

#include "relay_stop.h"

namespace vchan_host {

namespace {

HANDLE g_stop = nullptr;

BOOL WINAPI on_console_event(DWORD) {
    SetEvent(g_stop);
    return TRUE;
}

}  // namespace

void prepare_relay_stop() {
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // Whoever started the relay may hold its input open and close it to end it.
    std::thread([] {
        while (std::fgetc(stdin) != EOF) {
        }
        SetEvent(g_stop);
    }).detach();
}

void request_relay_stop() { SetEvent(g_stop); }

void wait_for_relay_stop() { WaitForSingleObject(g_stop, INFINITE); }

// The relay on Windows waits for its peer as before.
bool wait_for_connection_or_stop(int) { return true; }

}  // namespace vchan_host
