#include "platform/windows/crash_dump.h"

#include <dbghelp.h>
#include <shlobj.h>

#include <atomic>
#include <cwchar>

namespace {

// MiniDumpWriteDump, looked up at crash time: the program does not need the
// helper library to start.
using MiniDumpWriter = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                     PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

std::atomic<bool> g_installed{false};
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

// Everything here runs in a process that has just crashed: fixed buffers,
// no allocation, every failure simply means no dump.
bool write_dump(HANDLE file, EXCEPTION_POINTERS* pointers) {
    HMODULE helper = LoadLibraryW(L"DbgHelp.dll");
    if (helper == nullptr) return false;
    auto writer = reinterpret_cast<MiniDumpWriter>(
        reinterpret_cast<void*>(GetProcAddress(helper, "MiniDumpWriteDump")));
    if (writer == nullptr) return false;
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = GetCurrentThreadId();
    exception.ExceptionPointers = pointers;
    exception.ClientPointers = TRUE;
    return writer(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &exception, nullptr, nullptr) !=
           FALSE;
}

}  // namespace

bool build_crash_dump_path(wchar_t* out, size_t size) {
    if (out == nullptr || size == 0) return false;
    wchar_t folder[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return false;
    SYSTEMTIME now;
    GetSystemTime(&now);
    const int written = _snwprintf(out, size, L"%ls/Halvane/VorixClient/logs/vorix_client_%04d_%02d_%02dT%02d_%02d_%02dZ.dmp",
                                   folder, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        out[0] = L'\0';
        return false;
    }
    return true;
}

LONG WINAPI crash_dump_exception_filter(EXCEPTION_POINTERS* pointers) {
    wchar_t path[MAX_PATH * 2];
    if (!build_crash_dump_path(path, sizeof path / sizeof path[0])) return EXCEPTION_CONTINUE_SEARCH;
    // The log folder is not created here: without it there is no dump.
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return EXCEPTION_CONTINUE_SEARCH;
    write_dump(file, pointers);
    CloseHandle(file);
    return EXCEPTION_CONTINUE_SEARCH;
}

void init_crash_logging() {
    if (g_installed.exchange(true)) return;
    g_previous_filter = SetUnhandledExceptionFilter(crash_dump_exception_filter);
}
