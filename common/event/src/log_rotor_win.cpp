/*
 * Keeps one current log file per process and moves closed files into the rotation folder. A
 * request through rotor_get_log_handle opens a file when none is open or the period has passed;
 * open_new_file closes the old one, which may start its move, then builds the next name and
 * creates it. The shared Rotor state is changed under its lock, while background moves run without
 * that lock, touch only their own MoveJob and signal an event when done. Handles are refused until
 * rotor_init has run, and again after rotor_shutdown until the next rotor_init.
 */
#include "log_rotor.h"

#include <atomic>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "halv_time.h"

namespace halv_event_internal {

namespace {

constexpr size_t kMaxTokenChars = 256;
// Leaves one of MAX_PATH's 260 characters for the terminator, so folder and name together may have
// 259.
constexpr size_t kMaxNameChars = MAX_PATH - 1;
constexpr uint32_t kMaxUniqueCounter = 100000;
constexpr int kMaxRotatedSuffix = 1000;
constexpr uint32_t kMillisecondsPerMinute = 60000;
const wchar_t kRotateFolder[] = L"C:\\ProgramData\\Halvane\\logs\\ROTATE\\";
const wchar_t kErrorMarkerFile[] = L"C:\\ProgramData\\Halvane\\VorixAgent\\logs\\error_file.txt";

// One move of a closed file into the rotation folder. The rotor keeps the
// moves that may still run, so that a new file of the same name waits until
// the old one has left, and a shut-down waits for all of them.
struct MoveJob {
    std::wstring source;
    std::wstring name;
    // Manual-reset event, set once the move has ended, whether it succeeded or not, so a wait on
    // it also ends after a failed move. Jobs kept in Rotor::moves have a valid one.
    HANDLE done = nullptr;
    DWORD result = 0;
    ~MoveJob() {
        if (done != nullptr) CloseHandle(done);
    }
};

struct Rotor {
    CRITICAL_SECTION lock;
    std::vector<std::wstring> tokens;
    bool unique = false;
    // Set when a token contains "provider" in exactly that case; the move then runs on the closing
    // thread, under the rotor's lock.
    bool synchronous_move = false;
    std::wstring folder;
    std::wstring name;
    HANDLE file = INVALID_HANDLE_VALUE;
    uint32_t opened_tick = 0;
    uint32_t period_minutes = 0;
    // Starts true, so handles are refused before the first rotor_init. Atomic because
    // rotor_get_log_handle also reads it without the lock.
    std::atomic<bool> shut_down{true};
    std::vector<std::shared_ptr<MoveJob>> moves;

    Rotor() { InitializeCriticalSection(&lock); }
};

// Never destroyed: threads may still log while the process ends.
Rotor& rotor() {
    static Rotor* instance = new Rotor();
    return *instance;
}

// GetTickCount and QueueUserWorkItem carry the system's calling convention; these wrappers have
// the plain function types that the replaceable pointers hold.
uint32_t system_tick() { return GetTickCount(); }
std::atomic<RotorTickSource> g_tick_source{system_tick};
BOOL system_queue(LPTHREAD_START_ROUTINE work, void* context, ULONG flags) {
    return QueueUserWorkItem(work, context, flags);
}
std::atomic<RotorQueueCall> g_work_queue{system_queue};

class SectionGuard {
public:
    explicit SectionGuard(CRITICAL_SECTION* section) : m_section(section) { EnterCriticalSection(m_section); }
    ~SectionGuard() { LeaveCriticalSection(m_section); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

private:
    CRITICAL_SECTION* m_section;
};

// Gives an empty string when the text needs more than 63 characters. At exactly 63 the print call
// adds no terminator, so the last element is set by hand.
std::wstring formatted(const wchar_t* format, ...) {
    wchar_t text[64];
    va_list args;
    va_start(args, format);
    const int written = _vsnwprintf(text, sizeof text / sizeof text[0] - 1, format, args);
    va_end(args);
    text[sizeof text / sizeof text[0] - 1] = L'\0';
    return written < 0 ? std::wstring() : std::wstring(text);
}

// A token is expanded only when the whole of it matches, in either case; "x%Date" stays as it
// stands. The process id is in upper-case hexadecimal, so process 26 gives "1A".
std::wstring expand_token(const std::wstring& token, uint32_t counter) {
    if (_wcsicmp(token.c_str(), L"%Process") == 0) return formatted(L"%lX", GetCurrentProcessId());
    if (_wcsicmp(token.c_str(), L"%Date") == 0) {
        sHALV_TIME_DATE now{};
        halv_time_get_gmtime_now(&now);
        return formatted(L"%4d_%02d_%02dT%02d_%02d_%02dZ", now.year, now.month, now.day, now.hour, now.minute,
                         now.second);
    }
    if (_wcsicmp(token.c_str(), L"%Time") == 0) {
        sHALV_TIME_DATE now{};
        halv_time_get_time_now(&now);
        return formatted(L"%02d%02d%02d", now.hour, now.minute, now.second);
    }
    if (_wcsicmp(token.c_str(), L"%Unique") == 0) return formatted(L"%u", counter);
    return token;
}

// The tokens joined by "_", the last one by "." (it is the extension). A
// name beyond the system's limit is refused rather than cut.
bool build_file_name(const Rotor& r, uint32_t counter, std::wstring* out) {
    std::wstring name;
    // The tokens "agent", "%Process" and "log" in process 26 give "agent_1A.log"; a single token
    // gets no separator.
    for (size_t i = 0; i < r.tokens.size(); ++i) {
        if (i > 0) name += (i + 1 == r.tokens.size()) ? L"." : L"_";
        name += expand_token(r.tokens[i], counter);
    }
    if (name.empty() || r.folder.size() + name.size() > kMaxNameChars) return false;
    *out = name;
    return true;
}

bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Creates each level in turn, since CreateDirectoryW makes only the last one. For "C:\a\b\" it
// skips "C:", creates "C:\a" and "C:\a\b", and skips the empty part after the final separator. A
// level that already exists counts as success.
bool create_folder_tree(const std::wstring& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != L'\\' && folder[i] != L'/') continue;
        const wchar_t before = folder[i - 1];
        if (before == L'\\' || before == L'/' || before == L':') continue;
        const std::wstring part = folder.substr(0, i);
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

// "YYYY-MM-DD-HH-MM-" + the name with ".log" for its extension; a name
// already taken gets "-1", "-2" and so on before ".log" instead of being
// replaced.
std::wstring rotated_path(const std::wstring& name, const SYSTEMTIME& now, int suffix) {
    // With suffix 2, "agent_1A.txt" becomes the time prefix followed by "agent_1A-2.log"; a name
    // without a dot is kept whole as the stem.
    const size_t dot = name.rfind(L'.');
    std::wstring stem = dot == std::wstring::npos ? name : name.substr(0, dot);
    if (suffix > 0) stem += formatted(L"-%d", suffix);
    return std::wstring(kRotateFolder) +
           formatted(L"%04d-%02d-%02d-%02d-%02d-", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute) + stem +
           L".log";
}

DWORD move_to_rotate_folder(MoveJob* job) {
    create_folder_tree(kRotateFolder);
    SYSTEMTIME now;
    // Read once, so that all attempts share one time prefix and differ only in the suffix.
    GetSystemTime(&now);
    DWORD result = ERROR_ALREADY_EXISTS;
    for (int suffix = 0; suffix < kMaxRotatedSuffix; ++suffix) {
        const std::wstring target = rotated_path(job->name, now, suffix);
        // Without the replace flag a taken target makes the call fail, which is what leads to the
        // next suffix. The copy flag lets the move cross volumes.
        if (MoveFileExW(job->source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
            result = 0;
            break;
        }
        result = GetLastError();
        // Only a taken name is worth another try; any other error would not go away with a new
        // suffix.
        if (result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS) break;
    }
    job->result = result;
    // Comes last, because a waiter may go on to create a new file under the source name as soon as
    // this is set.
    if (job->done != nullptr) SetEvent(job->done);
    return result;
}

DWORD WINAPI move_work_item(void* context) {
    // The context is a heap-allocated shared_ptr, owned by this call once queued. It keeps the job
    // and its event alive even if the rotor has already dropped its own reference.
    auto* job = static_cast<std::shared_ptr<MoveJob>*>(context);
    const DWORD result = move_to_rotate_folder(job->get());
    delete job;
    return result;
}

// The move could not be handed to the thread pool: the file stays in the
// log folder and the marker file tells whoever looks.
void touch_error_marker() {
    HANDLE marker = CreateFileW(kErrorMarkerFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
}

bool job_finished(const std::shared_ptr<MoveJob>& job) { return WaitForSingleObject(job->done, 0) == WAIT_OBJECT_0; }

void forget_finished_moves(Rotor& r) {
    std::vector<std::shared_ptr<MoveJob>> running;
    for (auto& job : r.moves)
        if (!job_finished(job)) running.push_back(job);
    r.moves.swap(running);
}

// An empty source waits for every move. The caller holds the rotor's lock, which cannot deadlock
// because a move never takes it.
void wait_for_moves_of(Rotor& r, const std::wstring& source) {
    for (auto& job : r.moves)
        if (source.empty() || _wcsicmp(job->source.c_str(), source.c_str()) == 0)
            WaitForSingleObject(job->done, INFINITE);
    forget_finished_moves(r);
}

void move_closed_file(Rotor& r) {
    auto job = std::make_shared<MoveJob>();
    job->source = r.folder + r.name;
    job->name = r.name;
    job->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Without an event nobody could wait for a background move, so the move is done here and now.
    if (r.synchronous_move || job->done == nullptr) {
        move_to_rotate_folder(job.get());
        return;
    }
    // Keeps the list from growing with each rotation.
    forget_finished_moves(r);
    auto* context = new std::shared_ptr<MoveJob>(job);
    if (!g_work_queue.load()(move_work_item, context, WT_EXECUTELONGFUNCTION)) {
        // The work item will not run, so its reference has to be freed here.
        delete context;
        touch_error_marker();
        return;
    }
    r.moves.push_back(job);
}

// The caller holds the lock. The handle is closed before the move because the file is opened
// without delete sharing, which would block moving it.
void close_file_locked(Rotor& r) {
    if (r.file == INVALID_HANDLE_VALUE) return;
    CloseHandle(r.file);
    r.file = INVALID_HANDLE_VALUE;
    if (r.period_minutes != 0) move_closed_file(r);
}

bool period_passed(const Rotor& r) {
    if (r.period_minutes == 0 || r.opened_tick == 0) return false;
    // Unsigned difference: a wrap of the tick counter is harmless.
    const uint32_t elapsed = g_tick_source.load()() - r.opened_tick;
    // With a period of 1 minute, 60000 ms elapsed keeps the file and 60001 rotates it.
    return elapsed > r.period_minutes * kMillisecondsPerMinute;
}

DWORD open_new_file(Rotor& r, wchar_t* path, size_t path_size) {
    close_file_locked(r);
    std::wstring name;
    uint32_t counter = 0;
    if (!build_file_name(r, counter, &name)) return ERROR_FILENAME_EXCED_RANGE;
    // Only a template with "%Unique" looks for a free name, counting up from 0; others reuse the
    // name, and CREATE_ALWAYS below empties a file already there.
    while (r.unique && file_exists(r.folder + name) && counter < kMaxUniqueCounter) {
        if (!build_file_name(r, ++counter, &name)) return ERROR_FILENAME_EXCED_RANGE;
    }
    const std::wstring full = r.folder + name;
    // The file of the same name may still be on its way to the rotation
    // folder; creating it now would empty it first.
    wait_for_moves_of(r, full);
    r.name = name;
    HANDLE file = CreateFileW(full.c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Saved at once, since the tick source called next could change the thread's last error.
    const DWORD error = GetLastError();
    r.opened_tick = g_tick_source.load()();
    // A valid handle is success, even when the system notes that it replaced
    // an existing file.
    if (file == INVALID_HANDLE_VALUE) return error != 0 ? error : ERROR_OPEN_FAILED;
    r.file = file;
    if (path != nullptr && path_size > 0) {
        // The path needs room for its terminator as well; one that does not fit is given as an
        // empty string, not cut.
        if (full.size() < path_size)
            wcscpy(path, full.c_str());
        else
            path[0] = L'\0';
    }
    return 0;
}

}  // namespace

int rotor_init(const char* const* tokens, size_t token_count, uint32_t rotation_minutes, const char* folder) {
    Rotor& r = rotor();
    SectionGuard guard(&r.lock);
    // Must precede the resets below: the old file's move still needs the old folder, name, period
    // and move mode.
    close_file_locked(r);
    r.tokens.clear();
    r.unique = false;
    r.synchronous_move = false;
    r.name.clear();
    r.opened_tick = 0;
    r.period_minutes = rotation_minutes;
    for (size_t i = 0; tokens != nullptr && i < token_count && r.tokens.size() < kRotorMaxTokens; ++i) {
        if (tokens[i] == nullptr) continue;
        wchar_t wide[kMaxTokenChars];
        // A token that is invalid UTF-8 or longer than 255 characters is skipped and does not
        // count towards the limit of 20.
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, tokens[i], -1, wide, kMaxTokenChars) <= 0) continue;
        r.tokens.emplace_back(wide);
        if (_wcsicmp(wide, L"%Unique") == 0) r.unique = true;
        if (wcsstr(wide, L"provider") != nullptr) r.synchronous_move = true;
    }
    wchar_t wide_folder[MAX_PATH] = L"";
    if (folder == nullptr || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, folder, -1, wide_folder, MAX_PATH) <= 0)
        wide_folder[0] = L'\0';
    r.folder = wide_folder;
    // Names are appended to the folder directly, so it must end in a separator. An empty folder
    // stays empty, leaving the name relative to the current directory.
    if (!r.folder.empty() && r.folder.back() != L'\\' && r.folder.back() != L'/') r.folder += L'\\';
    if (!r.folder.empty()) create_folder_tree(r.folder);
    r.shut_down.store(false);
    return 0;
}

DWORD rotor_get_log_handle(HANDLE* out, wchar_t* path, size_t path_size) {
    if (out == nullptr) return ERROR_INVALID_PARAMETER;
    *out = INVALID_HANDLE_VALUE;
    Rotor& r = rotor();
    // Checked before the lock so that callers need not wait while a shut-down holds it for running
    // moves, and again under it because a shut-down may have come in between.
    if (r.shut_down.load()) return kRotorNotReady;
    SectionGuard guard(&r.lock);
    if (r.shut_down.load()) return kRotorNotReady;
    if (r.file == INVALID_HANDLE_VALUE || period_passed(r)) {
        const DWORD opened = open_new_file(r, path, path_size);
        if (opened != 0) return opened;
    }
    // The caller's duplicate stays valid when the rotor later closes its own handle.
    if (!DuplicateHandle(GetCurrentProcess(), r.file, GetCurrentProcess(), out, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        *out = INVALID_HANDLE_VALUE;
        return GetLastError();
    }
    return 0;
}

// Leaves the rotor in service: the next handle request opens a new file.
void rotor_close_file() {
    Rotor& r = rotor();
    SectionGuard guard(&r.lock);
    close_file_locked(r);
}

void rotor_shutdown() {
    Rotor& r = rotor();
    SectionGuard guard(&r.lock);
    // Set before closing and waiting, so requests arriving meanwhile are turned away at once.
    r.shut_down.store(true);
    close_file_locked(r);
    wait_for_moves_of(r, std::wstring());
}

bool rotor_has_file() {
    Rotor& r = rotor();
    SectionGuard guard(&r.lock);
    return r.file != INVALID_HANDLE_VALUE;
}

const wchar_t* rotor_rotate_folder() { return kRotateFolder; }

void rotor_set_tick_source(RotorTickSource source) { g_tick_source.store(source != nullptr ? source : system_tick); }

void rotor_set_work_queue(RotorQueueCall call) { g_work_queue.store(call != nullptr ? call : system_queue); }

}  // namespace halv_event_internal
