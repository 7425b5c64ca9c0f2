/*
 * Loads a plug-in as a DLL, finds its exports and frees it, passing the module handle around as a
 * plain pointer.
 */
#include <windows.h>

#include "plugin_library.h"

namespace vchan_host {

void *open_plugin_library(const std::string &path, std::string *error) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr && error != nullptr)
        *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void *>(library);
}

void *find_plugin_symbol(void *library, const char *name) {
    if (library == nullptr) return nullptr;
    // A name the library does not export gives null too.
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_plugin_library(void *library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace vchan_host
