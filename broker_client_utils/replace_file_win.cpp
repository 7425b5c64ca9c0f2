#include "broker_client_utils/replace_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace {

// Whether a file (or anything else) is at `path` now. Unsure counts as there:
// the caller then takes the careful way.
bool something_at(std::string const& path)
{
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool replace_file_contents(std::string const& path, std::string const& content)
{
    // Only a file that is there has contents a crash could take; a file made
    // for the first time skips the wait for the disk.
    const bool replaces = something_at(path);
    // A name of this process and moment: CREATE_NEW refuses to reuse a file
    // some other writer left.
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%lu.%llu", GetCurrentProcessId(),
                  static_cast<unsigned long long>(GetTickCount64()));
    const std::string temp = path + suffix;
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    size_t written = 0;
    while (ok && written < content.size()) {
        DWORD n = 0;
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(content.size() - written, 1u << 20));
        ok = WriteFile(file, content.data() + written, piece, &n, nullptr) && n > 0;
        written += ok ? n : 0;
    }
    if (replaces)
        ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    const DWORD move = MOVEFILE_REPLACE_EXISTING | (replaces ? MOVEFILE_WRITE_THROUGH : 0);
    ok = ok && MoveFileExA(temp.c_str(), path.c_str(), move);
    if (!ok)
        DeleteFileA(temp.c_str());
    return ok;
}
