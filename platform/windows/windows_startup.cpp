/*
 * Gives the process a console with its standard streams attached, and tells at start-up whether
 * Windows is an embedded edition, which the client refuses.
 */
#include "platform/windows/windows_startup.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>

#include "session_base/log/ClientLog.h"

namespace {

const SHORT kConsoleColumns = 140;
const SHORT kConsoleLines = 5000;

// Binds one of the runtime's streams to the console device, unbuffered.
bool rebind(FILE* stream, const char* device, const char* mode)
{
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, device, mode, stream) != 0 || reopened == nullptr)
        return false;
    setvbuf(stream, nullptr, _IONBF, 0);
    return true;
}

}  // namespace

bool create_console()
{
    // Fails when the process already has a console, so a second call returns false without
    // touching the streams.
    if (!AllocConsole())
        return false;
    SetConsoleScreenBufferSize(GetStdHandle(STD_OUTPUT_HANDLE), COORD{kConsoleColumns, kConsoleLines});
    // Text mode, as the streams of a console program have.
    const bool out = rebind(stdout, "CONOUT$", "w");
    const bool in = rebind(stdin, "CONIN$", "r");
    const bool err = rebind(stderr, "CONOUT$", "w");
    // All three streams are tried before the results are combined, so false can also mean that the
    // console is open with some of them bound.
    return out && in && err;
}

bool is_embedded_edition()
{
    return IsOS(OS_EMBEDDED) != FALSE;
}

bool check_embedded_platform(const StartupErrorReport& report, const EmbeddedEditionQuery& is_embedded)
{
    // An empty query falls back on the shell's own answer.
    const bool embedded = is_embedded ? is_embedded() : is_embedded_edition();
    if (!embedded)
        return true;
    static const char* const kMessage = "The Windows Embedded platform is unsupported";
    client_log(HALV_EVENT_CAT_CLIENT, kLogCritical, 1, "%s", kMessage);
    if (report)
        report(kMessage, "ClientInitialization");
    return false;
}
