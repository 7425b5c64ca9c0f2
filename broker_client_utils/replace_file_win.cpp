#include "broker_client_utils/replace_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

bool replace_file_contents(std::string const& path, std::string const& content)
{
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
    ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok)
        DeleteFileA(temp.c_str());
    return ok;
}
