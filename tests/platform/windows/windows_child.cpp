/*
 * Runs a helper program with its standard output on a pipe and returns all it printed together
 * with its exit code. The child shares the parent's standard input and error and gets the parent's
 * environment with the caller's entries added. The remaining functions turn Unix paths, given
 * directly or through an environment variable, into the form the Windows side can open.
 */
#include "windows_child.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace windows_test {

namespace {

// The current environment block with `extra` appended (later entries win).
std::vector<char> environment_with(const std::vector<std::string>& extra)
{
    // A block is a row of NUL-terminated strings closed by one more NUL, so "A=1" and "B=2" take 4
    // + 4 + 1 = 9 bytes. Copying size() + 1 bytes takes each entry's own NUL along.
    std::vector<char> block;
    LPCH current = GetEnvironmentStringsA();
    for (const char* entry = current; *entry != '\0'; entry += strlen(entry) + 1)
        block.insert(block.end(), entry, entry + strlen(entry) + 1);
    FreeEnvironmentStringsA(current);
    for (const std::string& entry : extra)
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back('\0');
    return block;
}

} // namespace

ChildResult run_child(const std::string& program, const std::string& argument,
                      const std::vector<std::string>& extra)
{
    ChildResult result;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
        return result;
    // The pipe was made with both ends inheritable; the child needs only the write end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // The quotes keep a program path with spaces in one piece. The argument is not quoted, so
    // spaces in it separate arguments.
    std::string command = "\"" + program + "\" " + argument;
    std::vector<char> environment = environment_with(extra);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, environment.data(),
                                        nullptr, &startup, &process);
    // The parent's copy must be closed before reading. While it is open the pipe has a writer, and
    // the read loop would never see the end.
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        result.exit_code = ~0ul;
        return result;
    }
    char buffer[4096];
    DWORD got = 0;
    // Reading comes before waiting: a child that prints more than the pipe holds blocks until
    // someone reads, and a wait placed first would never return. The loop ends when the child's
    // write end is closed.
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
        result.output.append(buffer, got);
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exit_code = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

std::string windows_path(const std::string& host_path)
{
    // Wine shows the Unix root as drive Z:, so "/tmp/a.der" becomes "Z:\tmp\a.der". An empty,
    // relative or already Windows-style path passes unchanged.
    if (host_path.empty() || host_path[0] != '/')
        return host_path;
    std::string path = "Z:" + host_path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string path_from_environment(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable gives an empty string, the same as one set to nothing.
    return value == nullptr ? std::string() : windows_path(value);
}

} // namespace windows_test
