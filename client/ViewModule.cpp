/*
 * Finds and loads the shared library behind a view that is not built in. The creator kind gives a
 * file name, the program's folder gives the paths to try, and load_view_module opens the first
 * that exists, then asks ViewFactory whether the creator is there. Failures come back as text in a
 * reference parameter.
 */
#include "client/ViewModule.h"

#include "session_base/view/ViewFactory.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

std::string view_module_name(const std::string& creator_kind)
{
    if (creator_kind == ViewFactory::kQmlKind)
        return HALV_QML_VIEW_MODULE_NAME;
    if (creator_kind == "test")
        return HALV_TEST_VIEW_MODULE_NAME;
    return std::string();
}

std::vector<std::string> view_module_candidates(const std::string& program_folder, const std::string& module_name)
{
    const std::filesystem::path folder(program_folder);
    return {(folder / HALV_VIEW_MODULE_FROM_PROGRAM / module_name).lexically_normal().string(),
            (folder / module_name).string()};
}

std::string program_folder_from(const std::string& self_link, std::string& why)
{
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink(self_link, failed);
    // A relative target would depend on the current folder, so it is refused like an unreadable
    // link. The two cases differ only in the reason given.
    if (failed || !program.is_absolute()) {
        why = "the program cannot find its own folder (" + self_link + ": " +
              (failed ? failed.message() : "not an absolute path") + ")";
        return std::string();
    }
    return program.parent_path().string();
}

std::string running_program_folder(std::string& why)
{
    return program_folder_from("/proc/self/exe", why);
}

bool load_view_module(const std::string& creator_kind, const std::vector<std::string>& candidates,
                      std::string& error)
{
    const std::string whose = "the " + creator_kind + " view's module";
    for (const std::string& path : candidates) {
        std::error_code failed;
        // A path that cannot be examined counts as absent, because exists returns false on an
        // error, and the next one is tried.
        if (!std::filesystem::exists(path, failed))
            continue;
        // Every symbol bound now: a module that does not fit the program is
        // refused here, not when a page first calls into it. Never closed:
        // the view factory holds its creator to the end.
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
            // Reading dlerror clears it, so the result is kept. A file that exists but does not
            // load ends the search, and later candidates are not tried.
            const char* reason = dlerror();
            error = whose + " " + path + " cannot be loaded: " + (reason != nullptr ? reason : "");
            return false;
        }
        // A successful dlopen proves only that the file is a loadable library, not that it brought
        // this view.
        if (!ViewFactory::hasCreatorFor(creator_kind)) {
            error = whose + " " + path + " holds no " + creator_kind + " view";
            return false;
        }
        return true;
    }
    // Reached only when no candidate exists. For paths a and b the text ends "is missing: a (nor
    // at b)".
    error = whose + " is missing: " + (candidates.empty() ? std::string("no place to look") : candidates.front());
    for (std::size_t i = 1; i < candidates.size(); ++i)
        error += " (nor at " + candidates[i] + ")";
    return false;
}
