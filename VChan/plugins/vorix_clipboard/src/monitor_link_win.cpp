// The server half on a Windows host: the administrator's redirect direction,
// the monitor program that reaches the user's clipboard, the pipe to it, and
// the forwarding between that pipe and the channel.
#include <windows.h>

#include <userenv.h>
#include <wtsapi32.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "clipboard_instance.h"
#include "clipboard_send.h"
#include "monitor_link.h"
#include "monitor_link_win.h"
#include "monitor_pipe_record.h"
#include "pipe_security_win.h"

// The function that launches the monitor and the periods in milliseconds, all replaceable at run
// time. Each is loaded again where it is used, so a change made while the monitor thread runs
// counts from its next retry or poll.
std::atomic<halv_clipboard_monitor_starter> g_halv_clipboard_monitor_starter{start_clipboard_monitor};
std::atomic<uint32_t> g_halv_clipboard_monitor_retry_ms{500};
std::atomic<uint32_t> g_halv_clipboard_monitor_poll_ms{50};
std::atomic<uint32_t> g_halv_clipboard_monitor_exit_wait_ms{1000};

namespace {

constexpr char kPolicyKey[] = "SOFTWARE\\Policies\\Halvane\\Vorix\\vorix_admin_defaults";
constexpr char kPolicyValue[] = "vorix.server_clipboard_state";
constexpr wchar_t kAgentKey[] = L"SOFTWARE\\Halvane\\VorixAgent";
constexpr wchar_t kServerPathValue[] = L"VorixServerPath";
constexpr wchar_t kMonitorFile[] = L"\\vorix_clipboard_monitor.exe";
constexpr DWORD kPathUnits = MAX_PATH;
constexpr DWORD kPipeBufferBytes = 0x10000000;

// The pipe to the monitor. The monitor thread opens and closes it; the RX
// thread writes client data into it. Writes and the close go under one lock
// so that a record and its data bytes are never split or cut off.
std::mutex g_pipe_lock;
// Null while no monitor is connected, which write_to_monitor and the forwarding of formats test
// for. The stopping thread clears it only after the monitor thread was terminated.
HANDLE g_hPipe = nullptr;

// Exit sets it so that the thread's sleeps end at once.
HANDLE g_wake = nullptr;
// The pipe while the thread waits for the monitor to connect; exit cancels
// that wait. A connection of exit's own would not do: a host agent running as
// "SYSTEM" makes the pipe for the session's user alone, so its own process
// is refused. The handle is set and cleared under the lock and closed only
// once cleared, so a cancel never reaches a handle that means something else.
std::mutex g_waiting_lock;
HANDLE g_waiting_pipe = nullptr;
wchar_t g_pipe_name[64] = {};

// The object attribute the RX thread keeps for the data that follows it.
sHALV_CLPBD_PIPE_RECORD g_forward_record{};

// The log is UTF-8; paths, user and format names are UTF-16 here.
std::string utf8(const wchar_t *text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // With a length of -1 the count includes the terminator, so an empty text gives 1 and a
    // failure 0; both yield an empty string. The last byte written is that terminator, hence the
    // shorter resize below.
    if (bytes <= 1) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes) - 1);
    return out;
}

DWORD host_session_id() {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return 0;
    return session;
}

bool direction_lets_monitor_send(const halv_clipboard_instance *instance) {
    const uint32_t direction = instance->direction.load();
    return direction == HALV_CLIPBOARD_DIRECTION_BOTH || direction == HALV_CLIPBOARD_DIRECTION_AGENT_TO_CLIENT;
}

// Goes on after a partial write: of 100 bytes with 60 written, 40 remain at cursor + 60. A write
// of zero bytes counts as a failure, since the loop would otherwise never end. A size of 0
// succeeds without a call.
bool write_all(HANDLE pipe, const void *bytes, uint32_t size) {
    const auto *cursor = static_cast<const unsigned char *>(bytes);
    while (size != 0) {
        DWORD written = 0;
        if (!WriteFile(pipe, cursor, size, &written, nullptr) || written == 0) return false;
        cursor += written;
        size -= written;
    }
    return true;
}

bool read_all(HANDLE pipe, void *bytes, uint32_t size) {
    auto *cursor = static_cast<unsigned char *>(bytes);
    while (size != 0) {
        DWORD read = 0;
        if (!ReadFile(pipe, cursor, size, &read, nullptr) || read == 0) return false;
        cursor += read;
        size -= read;
    }
    return true;
}

// A record, and the data behind it, in one piece. False when there is no pipe
// or the write failed.
bool write_to_monitor(halv_clipboard_instance *instance, const sHALV_CLPBD_PIPE_RECORD &record,
                      const unsigned char *data, uint32_t size) {
    std::lock_guard<std::mutex> hold(g_pipe_lock);
    if (g_hPipe == nullptr) return false;
    if (write_all(g_hPipe, &record, sizeof record) && (size == 0 || write_all(g_hPipe, data, size))) return true;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                            "Failed to write to the clipboard monitor pipe [%lu]", GetLastError());
    return false;
}

void write_signal(halv_clipboard_instance *instance, uint32_t kind) {
    sHALV_CLPBD_PIPE_RECORD record{};
    record.kind = kind;
    write_to_monitor(instance, record, nullptr, 0);
}

void close_pipe() {
    std::lock_guard<std::mutex> hold(g_pipe_lock);
    if (g_hPipe != nullptr) CloseHandle(g_hPipe);
    g_hPipe = nullptr;
}

// Sleeps the period unless exit wakes the thread first.
void pause(uint32_t ms) { WaitForSingleObject(g_wake, ms); }

// The folder the monitor lives in, with the monitor's file name appended.
bool find_monitor_path(halv_clipboard_instance *instance, wchar_t (&path)[kPathUnits + 1]) {
    std::memset(path, 0, sizeof path);
    bool from_registry = false;
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAgentKey, 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, HALV_CLPBD_RESULT_FAILURE,
                                "clipboard_monitor_thread failed to open registry key error: [%d]",
                                static_cast<int>(result));
    } else {
        DWORD type = 0, bytes = kPathUnits * sizeof(wchar_t);
        result = RegQueryValueExW(key, kServerPathValue, nullptr, &type, reinterpret_cast<BYTE *>(path), &bytes);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS)
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, HALV_CLPBD_RESULT_FAILURE,
                                    "clipboard_monitor_thread failed to get the server path error: [%d]",
                                    static_cast<int>(result));
        else
            from_registry = true;
    }
    if (!from_registry) {
        std::memset(path, 0, sizeof path);
        const DWORD units = GetCurrentDirectoryW(kPathUnits, path);
        // GetCurrentDirectoryW returns 0 on failure and the size it needs when the buffer is too
        // small. Either ends the search, and with it the monitor thread.
        if (units == 0 || units >= kPathUnits) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, HALV_CLPBD_RESULT_FAILURE,
                                    "clipboard_monitor_thread failed to get the current directory [%u]",
                                    static_cast<unsigned>(GetLastError()));
            return false;
        }
    }
    path[kPathUnits - 1] = L'\0';  // a registry string need not be terminated
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "clipboard_monitor_thread monitor path [%s]",
                            utf8(path).c_str());
    // The registry value names a file in the folder, so its last component is cut: C:\A\server.exe
    // becomes C:\A, and the monitor's name is appended to that. The current directory is a folder
    // already and stays whole.
    if (from_registry) {
        wchar_t *last = std::wcsrchr(path, L'\\');
        if (last != nullptr && last != path) *last = L'\0';
    }
    // A cut path would name some other program.
    if (std::wcslen(path) + std::wcslen(kMonitorFile) >= kPathUnits) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, HALV_CLPBD_RESULT_FAILURE,
                                "clipboard_monitor_thread monitor path is longer than %u units",
                                static_cast<unsigned>(kPathUnits - 1));
        return false;
    }
    // The appended name is 28 units long, so a folder of up to 231 units passes the check above:
    // 231 + 28 is 259, which leaves the last of the 260 units for the terminator.
    std::wcscat(path, kMonitorFile);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "halvvchan_clipboard_init launching clipboard monitor path [%s]",
                            utf8(path).c_str());
    return true;
}

// Nobody logged on yet (no user token) is worth waiting for; any other
// failure is not.
bool start_monitor_while_alive(halv_clipboard_instance *instance, const wchar_t *path) {
    for (;;) {
        const uint32_t error = g_halv_clipboard_monitor_starter.load()(instance, path);
        if (error == 0) break;
        if (error != ERROR_NO_TOKEN) return false;
        // Alive is checked on both sides of the sleep: before it, so that an exit during the
        // launch attempt is noticed at once, and after it, so that a sleep cut short by exit is
        // not followed by another launch.
        if (!halvvchan_clipboard_is_alive(instance)) return false;
        pause(g_halv_clipboard_monitor_retry_ms.load());
        if (!halvvchan_clipboard_is_alive(instance)) return false;
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "halvvchan_clipboard_init clipboard monitor is running");
    return true;
}

// The name ends in the session number, so session 2 gets a pipe ending in vorixclipboard2. One
// instance is allowed and remote clients are refused. PIPE_WAIT makes connecting and reading
// block, which is why exit has to cancel the connect and serve_pipe peeks before it reads. Failure
// is INVALID_HANDLE_VALUE, not null.
HANDLE create_pipe(halv_pipe_security *security) {
    std::swprintf(g_pipe_name, sizeof g_pipe_name / sizeof g_pipe_name[0], L"\\\\.\\pipe\\vorixclipboard%d",
                  static_cast<int>(security->session_id));
    return CreateNamedPipeW(g_pipe_name, PIPE_ACCESS_DUPLEX,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                            kPipeBufferBytes, kPipeBufferBytes, 1, &security->attributes);
}

// Blocks until the monitor connects or exit cancels the wait.
bool wait_for_monitor(halv_clipboard_instance *instance, HANDLE pipe) {
    {
        std::lock_guard<std::mutex> hold(g_waiting_lock);
        g_waiting_pipe = pipe;
    }
    // Exit clears alive before it cancels, and cancels until the thread has
    // ended: a cancel that comes before the wait begins is followed by another.
    bool connected = false;
    if (halvvchan_clipboard_is_alive(instance)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Waiting for the clipboard monitor to connect...");
        // ERROR_PIPE_CONNECTED means the monitor connected between CreateNamedPipeW and this call,
        // which can happen because it was launched earlier. That counts as connected.
        connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    }
    // Taken before the lock and the logging can overwrite it.
    const DWORD error = GetLastError();
    {
        std::lock_guard<std::mutex> hold(g_waiting_lock);
        g_waiting_pipe = nullptr;
    }
    // Exit wins even over a connection just made: the thread leaves without serving it, and
    // monitor_thread_entry closes the pipe.
    if (!halvvchan_clipboard_is_alive(instance)) {
        if (!connected)
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0,
                                    "Stopped waiting for the clipboard monitor: the plug-in is exiting");
        return false;
    }
    if (!connected)
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, HALV_CLPBD_RESULT_FAILURE,
                                "halvvchan_clipboard_monitor_thread_entry failed to connect named pipe: [%d]",
                                static_cast<int>(error));
    return connected;
}

bool is_rich_text_name(const char16_t *name) {
    static const char16_t kRichText[] = u"Rich Text Format";
    // The bound counts the terminator, so all 17 units must match, and a longer name that merely
    // begins this way fails at the last one. A shorter name differs at its own terminator, so
    // nothing past it is read.
    for (size_t i = 0; i < sizeof kRichText / sizeof kRichText[0]; ++i)
        if (name[i] != kRichText[i]) return false;
    return true;
}

// A peer of version 1 only knows 8-bit and Unicode text, bitmaps and rich text.
bool older_peer_takes(const sHALV_CLPBD_PIPE_RECORD &record) {
    // 1, 8 and 13 are the fixed Windows ids CF_TEXT, CF_DIB and CF_UNICODETEXT. Rich text is a
    // registered format whose id is not fixed, so it is recognised by its name.
    return record.format_id == 1 || record.format_id == 8 || record.format_id == 13 || is_rich_text_name(record.name);
}

// Called with buffer_mutex held and the payload already in the instance's format_buffer, data_size
// and format_id. A peer of version 2 or later first gets the object attribute with the format's
// name; an older one gets the data alone, and only for formats older_peer_takes accepts. Dropping
// a format here keeps the pipe in step, because its bytes have been read already.
void forward_data_to_client(halv_clipboard_instance *instance, const sHALV_CLPBD_PIPE_RECORD &record) {
    if (instance->peer_version.load() >= 2) {
        if (!direction_lets_monitor_send(instance)) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Could not send datagram! Direction:[%d]",
                                    static_cast<int>(instance->direction.load()));
            return;
        }
        send_clipboard_object_attr(instance, record.first, record.second, record.format_id, record.name);
        send_single_clipboard_format(instance);
        return;
    }
    if (!older_peer_takes(record)) return;
    if (!direction_lets_monitor_send(instance)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Could not send datagram! Direction:[%d]",
                                static_cast<int>(instance->direction.load()));
        return;
    }
    send_single_clipboard_format(instance);
}

// False when the link must end.
bool handle_data_record(halv_clipboard_instance *instance, HANDLE pipe, sHALV_CLPBD_PIPE_RECORD &record) {
    // The monitor's count sizes a buffer and a read; the channel would refuse
    // to send more than this anyway.
    if (record.data_count > HALV_CLIPBOARD_MAX_SIZE) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "Clipboard monitor announced %u bytes, more than %u; closing the pipe",
                                record.data_count, HALV_CLIPBOARD_MAX_SIZE);
        return false;
    }
    // The record arrives as raw bytes from another process, so its name need not be terminated,
    // while is_rich_text_name relies on a terminator to stop.
    record.name[HALV_CLPBD_PIPE_NAME_UNITS - 1] = 0;
    // Held from the sizing of the buffer to the end of the send, because format_buffer, data_size
    // and format_id have to describe the same format throughout. There is no guard object: each
    // return below has to release the mutex by hand.
    vorix_os_mutex_get(&instance->buffer_mutex);
    instance->data_size = record.data_count;
    instance->format_id = record.format_id;
    if (!halvvchan_clipboard_ensure_capacity(record.data_count, instance)) {
        // Back to 0 so that the size does not speak for bytes that were never read. The link ends
        // as well, since the payload still in the pipe would be taken for the next record.
        instance->data_size = 0;
        vorix_os_mutex_put(&instance->buffer_mutex);
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "unable to reallocate memory for [%d] bytes", static_cast<int>(record.data_count));
        return false;
    }
    if (record.data_count != 0 && !read_all(pipe, instance->format_buffer, record.data_count)) {
        instance->data_size = 0;
        vorix_os_mutex_put(&instance->buffer_mutex);
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "Pipe to clipboard monitor is broken [%lu]", GetLastError());
        return false;
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Reading %u bytes into data-buffer...format [%d]",
                            record.data_count, static_cast<int>(record.format_id));
    forward_data_to_client(instance, record);
    vorix_os_mutex_put(&instance->buffer_mutex);
    return true;
}

// False when the link must end.
bool handle_record(halv_clipboard_instance *instance, HANDLE pipe, sHALV_CLPBD_PIPE_RECORD &record) {
    // Only a data record can end the link; a clear or a log record has nothing behind it in the
    // pipe. Unknown kinds are skipped, which keeps the pipe in step as long as they carry no data.
    switch (record.kind) {
    case HALV_CLPBD_PIPE_DATA:
        return handle_data_record(instance, pipe, record);
    case HALV_CLPBD_PIPE_CLEAR:
        if (direction_lets_monitor_send(instance)) send_clear_clipboard_operation(instance);
        return true;
    case HALV_CLPBD_PIPE_LOG:
        // The text is terminated inside the record and goes to the log as an argument of "%s", so
        // percent signs in it are printed and not interpreted.
        record.text[HALV_CLPBD_PIPE_TEXT_BYTES - 1] = '\0';
        halvvchan_clipboard_log(instance, record.first, static_cast<int32_t>(record.second), "%s", record.text);
        return true;
    default:
        return true;
    }
}

// Polls instead of blocking: a ReadFile on an empty pipe would keep the thread from noticing exit,
// and would hold up the RX thread's writes on the same synchronous handle. At most one record is
// handled per period, so at 50 ms ten waiting records take about half a second. The caller closes
// the pipe.
void serve_pipe(halv_clipboard_instance *instance, HANDLE pipe) {
    while (halvvchan_clipboard_is_alive(instance)) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                    "Pipe to clipboard monitor is broken [%d]", static_cast<int>(GetLastError()));
            return;
        }
        // A record is read only once all of it has arrived; a shorter amount stays in the pipe for
        // the next round. The payload behind a data record is not waited for here, since read_all
        // blocks until it is complete.
        if (waiting >= sizeof(sHALV_CLPBD_PIPE_RECORD)) {
            sHALV_CLPBD_PIPE_RECORD record{};
            DWORD read = 0;
            if (ReadFile(pipe, &record, sizeof record, &read, nullptr) && read == sizeof record &&
                !handle_record(instance, pipe, record))
                return;
        }
        pause(g_halv_clipboard_monitor_poll_ms.load());
    }
}

// Runs the link from start to end: find the monitor, launch it, create the pipe, wait for the
// connection, serve it. Each step needs the one before, and a failure ends the thread. The monitor
// is launched before its pipe exists. A link that has ended is not set up again by this thread.
void *monitor_thread_entry(void *argument) {
    auto *instance = static_cast<halv_clipboard_instance *>(argument);
    wchar_t path[kPathUnits + 1];
    if (find_monitor_path(instance, path) && start_monitor_while_alive(instance, path)) {
        halv_pipe_security *security = create_pipe_security(host_session_id());
        HANDLE pipe = security != nullptr ? create_pipe(security) : INVALID_HANDLE_VALUE;
        if (security == nullptr) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, HALV_CLPBD_RESULT_FAILURE,
                                    "halvvchan_clipboard_monitor_thread_entry failed to create security descriptor [%d]",
                                    static_cast<int>(GetLastError()));
        } else if (pipe == INVALID_HANDLE_VALUE) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, HALV_CLPBD_RESULT_FAILURE,
                                    "halvvchan_clipboard_monitor_thread_entry failed to create named pipe: [%d]",
                                    static_cast<int>(GetLastError()));
        } else if (wait_for_monitor(instance, pipe)) {
            {
                std::lock_guard<std::mutex> hold(g_pipe_lock);
                g_hPipe = pipe;
            }
            // From here on g_hPipe owns the handle and close_pipe closes it. Clearing the local
            // keeps the CloseHandle at the end from closing it a second time; that one is for a
            // pipe no monitor was served on.
            pipe = INVALID_HANDLE_VALUE;
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0,
                                    "halvvchan_clipboard_monitor_thread_entry named pipe connected!");
            write_signal(instance, HALV_CLPBD_PIPE_START);
            serve_pipe(instance, g_hPipe);
            write_signal(instance, HALV_CLPBD_PIPE_STOP);
            close_pipe();
        }
        if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
        free_pipe_security(security);
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Exiting clipboard monitor thread...");
    return nullptr;
}

}  // namespace

// Launches the monitor and returns 0, or the Windows error of the step that failed.
// start_monitor_while_alive retries on ERROR_NO_TOKEN alone, so the codes have to be passed on
// unchanged. Under the account name SYSTEM the launch uses the session user's token; under any
// other name the monitor runs as the caller.
uint32_t start_clipboard_monitor(halv_clipboard_instance *instance, const wchar_t *path) {
    wchar_t user[128] = {};
    DWORD units = 128;
    if (!GetUserNameW(user, &units)) {
        const DWORD error = GetLastError();
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, HALV_CLPBD_RESULT_FAILURE,
                                "start_clipboard_monitor unable to get user name err: [%d]", static_cast<int>(error));
        return error;
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "start_clipboard_monitor user name: [%s]",
                            utf8(user).c_str());
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
        const DWORD error = GetLastError();
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "start_clipboard_monitor ProcessIdToSessionId failed err: [%d]",
                                static_cast<int>(error));
        return error;
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "start_clipboard_monitor session_id [%d]",
                            static_cast<int>(session));
    // An array rather than a literal, because lpDesktop points to writable text. A clipboard
    // belongs to a window station, so the monitor has to start in winsta0, the interactive one, to
    // reach the user's.
    wchar_t desktop[] = L"winsta0\\default";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop;
    PROCESS_INFORMATION process{};
    const DWORD flags = CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT;
    BOOL created = FALSE;
    if (std::wcscmp(user, L"SYSTEM") == 0) {
        // A service: the monitor runs as the user logged on in the session.
        HANDLE token = nullptr;
        if (!WTSQueryUserToken(session, &token)) {
            const DWORD error = GetLastError();
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, HALV_CLPBD_RESULT_FAILURE,
                                    "start_clipboard_monitor WTSQueryUserToken failed err: [%d]",
                                    static_cast<int>(error));
            return error;
        }
        void *environment = nullptr;
        if (!CreateEnvironmentBlock(&environment, token, FALSE)) {
            const DWORD error = GetLastError();
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                    "start_clipboard_monitor Failed creating environment block for "
                                    "vorix_clipboard_monitor [%d]",
                                    static_cast<int>(error));
            CloseHandle(token);
            return error;
        }
        created = CreateProcessAsUserW(token, path, nullptr, nullptr, nullptr, FALSE, flags, environment, nullptr,
                                       &startup, &process);
        // Saved because the clean-up calls may overwrite it, then set again so that the common
        // failure branch below reads the launch error whichever way the process was started.
        const DWORD error = GetLastError();
        DestroyEnvironmentBlock(environment);
        CloseHandle(token);
        SetLastError(error);
    } else {
        created = CreateProcessW(path, nullptr, nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &process);
    }
    if (!created) {
        const DWORD error = GetLastError();
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "start_clipboard_monitor Failed to create vorix_clipboard_monitor error %u",
                                static_cast<unsigned>(error));
        return error;
    }
    // Closing these handles does not end the monitor, which runs on by itself.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "start_clipboard_monitor exit");
    return 0;
}

bool halvvchan_clipboard_monitor_serves(const halv_clipboard_instance *instance) {
    return instance->server_flag != 0;
}

// Replaces the instance's direction only when a DWORD was read. A missing key or value, or one of
// another type, leaves the direction as it was.
void halvvchan_clipboard_read_direction_policy(halv_clipboard_instance *instance) {
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Unable to open registry key: [%s] error code: [%ld]",
                                kPolicyKey, static_cast<long>(opened));
    } else {
        DWORD type = 0, value = 0, bytes = sizeof value;
        const LONG read =
            RegQueryValueExA(key, kPolicyValue, nullptr, &type, reinterpret_cast<BYTE *>(&value), &bytes);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof value) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0,
                                    "Unable to read registry value [%s] error code: [%ld]!", kPolicyValue,
                                    static_cast<long>(read));
        } else {
            // 0 to 3 are taken as they are. The comparison is signed, so 0xFFFFFFFF becomes -1 and
            // is refused just as 4 is; both give HALV_CLIPBOARD_DIRECTION_BOTH.
            int32_t direction = static_cast<int32_t>(value);
            if (direction < 0 || direction > 3) {
                halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0,
                                        "Registry entry [%s] contains an invalid value: [%d]. Reverting to default.",
                                        kPolicyValue, static_cast<int>(direction));
                direction = HALV_CLIPBOARD_DIRECTION_BOTH;
            }
            instance->direction = static_cast<uint32_t>(direction);
        }
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Clipboard redirect direction: [%d]",
                            static_cast<int>(instance->direction.load()));
}

bool halvvchan_clipboard_monitor_start_thread(halv_clipboard_instance *instance) {
    // A manual-reset event: once exit has set it, each later pause returns at once too. It is
    // created once and kept, so a new start has to reset it, or the new thread's sleeps would end
    // immediately and its polling would spin.
    if (g_wake == nullptr) g_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_wake == nullptr) return false;
    ResetEvent(g_wake);
    g_forward_record = sHALV_CLPBD_PIPE_RECORD{};
    return vorix_os_thread_create(&instance->listener_thread, monitor_thread_entry, instance) == VORIX_OS_OK;
}

// Ends a wait for the monitor's connection, if the thread is in one.
static void cancel_connect_wait() {
    std::lock_guard<std::mutex> hold(g_waiting_lock);
    // CancelIoEx reaches I/O that another thread of the process began on the handle; CancelIo
    // would only cancel the calling thread's own.
    if (g_waiting_pipe != nullptr) CancelIoEx(g_waiting_pipe, nullptr);
}

// Waits up to `wait_ms` for the thread, cancelling its wait for the monitor
// every few milliseconds; true once it has ended.
static bool release_and_wait(halv_clipboard_instance *instance, uint32_t wait_ms) {
    constexpr uint32_t kStepMs = 10;
    const uint64_t start = GetTickCount64();
    for (;;) {
        // Cancelled anew each round, because a cancel that comes before ConnectNamedPipe has begun
        // finds nothing to end. The last step is cut to the time left: with a limit of 1000 ms and
        // 996 spent it is 4 ms. A limit of 0 still gives one cancel and one check.
        cancel_connect_wait();
        const uint64_t spent = GetTickCount64() - start;
        const uint32_t left = spent >= wait_ms ? 0 : wait_ms - static_cast<uint32_t>(spent);
        const uint32_t step = left < kStepMs ? left : kStepMs;
        if (vorix_os_thread_exit_wait(instance->listener_thread, step) == VORIX_OS_OK) return true;
        if (left == 0) return false;
    }
}

// Two waits can hold the thread: a pause, which g_wake ends, and the wait for a connection, which
// release_and_wait cancels. A thread stuck elsewhere, such as in a pipe read, is terminated after
// the time limit.
void halvvchan_clipboard_monitor_stop_thread(halv_clipboard_instance *instance) {
    if (!instance->listener_running) return;
    SetEvent(g_wake);
    const uint32_t wait_ms = g_halv_clipboard_monitor_exit_wait_ms.load();
    if (!release_and_wait(instance, wait_ms)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "Clipboard monitor thread did not end within %u ms; terminating it", wait_ms);
        vorix_os_thread_destroy(instance->listener_thread);
        // The thread may have died holding the lock; then the handle stays.
        if (g_pipe_lock.try_lock()) {
            // The terminated thread can no longer close the pipe, so it happens here. With the
            // handle cleared, a later write_to_monitor returns false.
            if (g_hPipe != nullptr) CloseHandle(g_hPipe);
            g_hPipe = nullptr;
            g_pipe_lock.unlock();
        }
    }
    vorix_os_thread_close(instance->listener_thread);
    instance->listener_running = false;
}

bool halvvchan_clipboard_monitor_forward_clear(halv_clipboard_instance *instance) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[RX] CLEAR_CLIPBOARD [%d]",
                            static_cast<int>(instance->self_change_counter.load()));
    write_signal(instance, HALV_CLPBD_PIPE_CLEAR);
    return true;
}

// Joins two channel messages into one pipe record: an object attribute fills g_forward_record, and
// the clip data that follows completes and sends it. Each path returns true, also when the message
// was ignored or no monitor is connected.
bool halvvchan_clipboard_monitor_forward_format(halv_clipboard_instance *instance,
                                                const sHALV_CLPBD_PACKET_HEADER &header, const unsigned char *body,
                                                uint32_t size) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[RX] ADD_FORMAT_TO_CLIPBOARD packet type [%d]",
                            static_cast<int>(header.packet_type));
    if (header.packet_type == HALV_CLIPBOARD_PACKET_OBJECT_ATTR) {
        // A short body has no name to read; the name is cut to fit and ends.
        if (size < HALV_CLIPBOARD_OBJECT_ATTR_SIZE) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                    "[RX] Ignored an object attribute of %u bytes", size);
            return true;
        }
        g_forward_record.first = halvvchan_clipboard_get_u32(body);
        g_forward_record.second = halvvchan_clipboard_get_u32(body + 4);
        g_forward_record.format_id = halvvchan_clipboard_get_u32(body + 8);
        // The name starts at offset 12, behind three 32-bit numbers, with the low byte of each
        // unit first: 0x52 0x00 gives 0x0052, the letter R.
        for (uint32_t i = 0; i < HALV_CLPBD_PIPE_NAME_UNITS; ++i)
            g_forward_record.name[i] = static_cast<char16_t>(body[12 + 2 * i] | body[13 + 2 * i] << 8);
        g_forward_record.name[HALV_CLPBD_PIPE_NAME_UNITS - 1] = 0;
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0,
                                "[RX] ADD_FORMAT_TO_CLIPBOARD object format [%d] name [%s]",
                                static_cast<int>(g_forward_record.format_id),
                                utf8(reinterpret_cast<const wchar_t *>(g_forward_record.name)).c_str());
        return true;
    }
    if (header.packet_type != HALV_CLIPBOARD_PACKET_CLIP_DATA) return true;
    {
        // This check is here for the log line, since write_to_monitor says nothing when there is
        // no pipe. The lock is released again before that call, which takes it itself and would
        // deadlock on a std::mutex already held; it also repeats the check, in case the pipe
        // closed in between.
        std::lock_guard<std::mutex> hold(g_pipe_lock);
        if (g_hPipe == nullptr) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                    "[RX] HALV_CLIPBOARD_PACKET_CLIP_DATA g_hPipe == NULL");
            return true;
        }
    }
    g_forward_record.kind = HALV_CLPBD_PIPE_DATA;
    // The id from the data message replaces the attribute's; first, second and the name stay as
    // the attribute set them.
    g_forward_record.format_id = header.format_id;
    g_forward_record.data_count = size;
    write_to_monitor(instance, g_forward_record, body, size);
    // Cleared so that a format that comes without an attribute of its own does not go out under
    // the previous one's name.
    g_forward_record = sHALV_CLPBD_PIPE_RECORD{};
    return true;
}
