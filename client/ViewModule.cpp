#include "client/ViewModule.h"

#include "session_base/view/ViewFactory.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

std::vector<std::string> view_module_candidates(const std::string& program_folder)
{
    const std::filesystem::path folder(program_folder);
    return {(folder / HALV_VIEW_MODULE_FROM_PROGRAM / HALV_VIEW_MODULE_NAME).lexically_normal().string(),
            (folder / HALV_VIEW_MODULE_NAME).string()};
}

std::string running_program_folder()
{
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string(".") : program.parent_path().string();
}

bool load_view_module(const std::vector<std::string>& candidates, std::string& error)
{
    for (const std::string& path : candidates) {
        std::error_code failed;
        if (!std::filesystem::exists(path, failed))
            continue;
        // Every symbol bound now: a module that does not fit the program is
        // refused here, not when a page first calls into it. Never closed:
        // the view factory holds its creator to the end.
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
            const char* reason = dlerror();
            error = "the qml view's module " + path + " cannot be loaded: " + (reason != nullptr ? reason : "");
            return false;
        }
        if (!ViewFactory::hasCreatorFor(ViewFactory::kQmlKind)) {
            error = "the qml view's module " + path + " holds no qml view";
            return false;
        }
        return true;
    }
    error = "the qml view's module is missing: " + (candidates.empty() ? std::string("no place to look")
                                                                        : candidates.front());
    for (std::size_t i = 1; i < candidates.size(); ++i)
        error += " (nor at " + candidates[i] + ")";
    return false;
}
