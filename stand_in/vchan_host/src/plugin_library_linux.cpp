/*
 * Loads a plug-in through the dynamic loader, looks up its symbols and closes it again, with null
 * standing for no library.
 */
#include <dlfcn.h>

#include "plugin_library.h"

namespace vchan_host {

void *open_plugin_library(const std::string &path, std::string *error) {
    // RTLD_NOW makes an unresolved symbol fail here, not at a later call into the plug-in.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) {
        const char *reason = dlerror();
        *error = reason != nullptr ? reason : "dlopen failed";
    }
    return library;
}

void *find_plugin_symbol(void *library, const char *name) {
    return library != nullptr ? dlsym(library, name) : nullptr;
}

void close_plugin_library(void *library) {
    if (library != nullptr) dlclose(library);
}

}  // namespace vchan_host
