#include "client/SessionLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <cstring>
#include <vector>

const char* const kSessionLibraryFile = "libvorix_client.so";

namespace {

SessionLibraryCalls g_calls;
bool g_open = false;

// Where the loader found the library, for a message about that file.
std::string found_path(void* library, const std::string& file)
{
    link_map* found = nullptr;
    return dlinfo(library, RTLD_DI_LINKMAP, &found) == 0 && found != nullptr && found->l_name != nullptr &&
                   found->l_name[0] != '\0'
               ? std::string(found->l_name)
               : file;
}

std::string loader_reason()
{
    const char* reason = dlerror();
    return reason != nullptr ? reason : "no reason given";
}

// The loader ends its words with the system's own text for the error it met;
// a file it did not find ends with that of ENOENT, in the same language.
SessionLibraryProblem::Kind kind_of_refusal(const std::string& reason)
{
    const std::string not_found = std::strerror(ENOENT);
    const bool found = reason.size() < not_found.size() ||
                       reason.compare(reason.size() - not_found.size(), not_found.size(), not_found) != 0;
    return found ? SessionLibraryProblem::Kind::NotLoadable : SessionLibraryProblem::Kind::NotFound;
}

// A sanitizer build calls dlopen through the sanitizer's interceptor, and
// the loader then searches the run paths of the interceptor's library, not
// the program's. The program's own search list, as the loader reports it
// (its LD_LIBRARY_PATH, run path and system folders), is tried then: in the
// build tree the program's run path names the stand-in's folder.
void* open_from_program_search_list(const std::string& file)
{
    void* program = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size{};
    if (program == nullptr || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size < sizeof(Dl_serinfo))
        return nullptr;
    std::vector<unsigned char> storage(size.dls_size);
    auto* list = reinterpret_cast<Dl_serinfo*>(storage.data());
    *list = size;
    if (dlinfo(program, RTLD_DI_SERINFO, list) != 0)
        return nullptr;
    for (unsigned i = 0; i < list->dls_cnt; ++i) {
        const std::string path = std::string(list->dls_serpath[i].dls_name) + "/" + file;
        if (void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL))
            return library;
    }
    return nullptr;
}

}  // namespace

bool open_session_library(const std::string& file, SessionLibraryProblem& problem)
{
    if (g_open)
        return true;
    // Global, as a linked library is: what the library itself loads later
    // finds it the way it did then. Never closed: its threads and the
    // callbacks it holds live to the program's end.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        const std::string reason = loader_reason();
        problem = {kind_of_refusal(reason), file, reason};
        if (file.find('/') != std::string::npos || (library = open_from_program_search_list(file)) == nullptr)
            return false;
        problem = {};
    }
    SessionLibraryCalls calls;
    std::string missing;
    // dlsym on the library's handle finds its own definitions first, never
    // the program's forwarding ones of the same names.
#define HALV_SESSION_LIBRARY_LOOKUP(name)                                                                           \
    calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(library, #name));                                    \
    if (calls.name == nullptr)                                                                                      \
        missing += std::string(missing.empty() ? "" : ", ") + #name;
    HALV_SESSION_LIBRARY_CALLS(HALV_SESSION_LIBRARY_LOOKUP)
#undef HALV_SESSION_LIBRARY_LOOKUP
    if (!missing.empty()) {
        problem = {SessionLibraryProblem::Kind::LacksCalls, found_path(library, file), missing};
        return false;
    }
    g_calls = calls;
    g_open = true;
    return true;
}

const SessionLibraryCalls* session_library_calls()
{
    return g_open ? &g_calls : nullptr;
}
