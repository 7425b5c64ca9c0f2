// Stand-in for the clipboard monitor a Windows host runs in the user's
// session. It connects to the pipe of its own session, expects the start
// record, plays its script, and writes one journal line per record it
// receives:
//   START | STOP | CLEAR | KIND <n>
//   DATA count=<n> index=<n> format=<n> name=<name or -> bytes=<hex>
//   BROKEN (the pipe broke) | UNEXPECTED <kind> (the first record was not START)
// It ends on STOP, on a broken pipe, or at an END step of its script.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "monitor_script.h"
#include "pipe_record.h"

namespace clipboard_monitor {
namespace {

// More than the plug-in ever forwards; a larger count is journalled and ends the run.
constexpr uint32_t kLargestData = 0x1400000;

std::mutex g_journal_lock;
FILE *g_journal = nullptr;

void journal(const std::string &line) {
    std::lock_guard<std::mutex> hold(g_journal_lock);
    FILE *out = g_journal != nullptr ? g_journal : stderr;
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool read_all(HANDLE pipe, uint8_t *bytes, size_t size) {
    while (size != 0) {
        DWORD read = 0;
        if (!ReadFile(pipe, bytes, static_cast<DWORD>(size), &read, nullptr) || read == 0) return false;
        bytes += read;
        size -= read;
    }
    return true;
}

bool write_all(HANDLE pipe, const Bytes &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(pipe, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr))
            return false;
        done += written;
    }
    return true;
}

std::string hex(const Bytes &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

HANDLE connect_to_plugin(const std::wstring &name) {
    // The plug-in makes its pipe only after it has started this program.
    for (int attempt = 0; attempt < 6000; ++attempt) {
        HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return pipe;
        if (GetLastError() == ERROR_PIPE_BUSY)
            WaitNamedPipeW(name.c_str(), 1000);
        else
            Sleep(10);
    }
    return INVALID_HANDLE_VALUE;
}

// Journals what the plug-in sends until STOP or a broken pipe.
void read_records(HANDLE pipe) {
    uint8_t bytes[kRecordSize];
    for (;;) {
        if (!read_all(pipe, bytes, sizeof bytes)) {
            journal("BROKEN");
            return;
        }
        const PipeRecord record = decode(bytes);
        if (record.kind == kStop) {
            journal("STOP");
            return;
        }
        if (record.kind == kClear) {
            journal("CLEAR");
        } else if (record.kind == kData) {
            if (record.data_count > kLargestData) {
                journal("DATA count of " + std::to_string(record.data_count) + " bytes");
                return;
            }
            Bytes data(record.data_count);
            if (!data.empty() && !read_all(pipe, data.data(), data.size())) {
                journal("BROKEN");
                return;
            }
            const std::string name = name_of(record);
            journal("DATA count=" + std::to_string(record.first) + " index=" + std::to_string(record.second) +
                    " format=" + std::to_string(record.format_id) + " name=" + (name.empty() ? "-" : name) +
                    " bytes=" + hex(data));
        } else {
            journal("KIND " + std::to_string(record.kind));
        }
    }
}

void wait_for_go(const std::string &script) {
    const std::string go = script + ".go";
    while (GetFileAttributesA(go.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(5);
}

int run() {
    const std::string journal_path = env("HALV_CLIPBOARD_MONITOR_JOURNAL");
    if (!journal_path.empty()) g_journal = std::fopen(journal_path.c_str(), "a");
    const std::string script = env("HALV_CLIPBOARD_MONITOR_SCRIPT");
    std::string error;
    const std::vector<Step> steps = script.empty() ? std::vector<Step>{} : read_script(script, &error);
    if (!error.empty()) {
        journal("SCRIPT " + error);
        return 2;
    }
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
    const std::wstring name = L"\\\\.\\pipe\\vorixclipboard" + std::to_wstring(session);
    HANDLE pipe = connect_to_plugin(name);
    if (pipe == INVALID_HANDLE_VALUE) {
        journal("NO PIPE");
        return 2;
    }
    uint8_t first[kRecordSize];
    if (!read_all(pipe, first, sizeof first)) {
        journal("BROKEN");
        return 0;
    }
    const PipeRecord start = decode(first);
    if (start.kind != kStart) {
        journal("UNEXPECTED " + std::to_string(start.kind));
        return 3;
    }
    journal("START");
    std::thread reader(read_records, pipe);
    for (const Step &step : steps) {
        if (step.kind == Step::Kind::go) {
            wait_for_go(script);
        } else if (step.kind == Step::Kind::end) {
            journal("END");
            std::fflush(nullptr);
            ExitProcess(0);
        } else if (!write_all(pipe, step.bytes)) {
            break;
        }
    }
    reader.join();
    CloseHandle(pipe);
    return 0;
}

}  // namespace
}  // namespace clipboard_monitor

int main() { return clipboard_monitor::run(); }
