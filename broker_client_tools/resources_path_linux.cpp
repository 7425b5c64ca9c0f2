/*
 * Locates the resource folder from the running program's own path, not from the working directory.
 * Candidate folders are tried in order and the one that contains the zone table is taken, that
 * file standing for the whole set of resources. Folder strings end with a slash, because file
 * names are appended directly and the walk up to a build tree relies on it.
 */
#include "broker_client_tools/resources_path.h"

#include "broker_client_utils/broker_log.h"

#include <climits>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder of the running program, ending with "/"; empty on failure.
std::string program_folder()
{
    char path[PATH_MAX + 1];
    // readlink adds no NUL, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0)
        return std::string();
    const std::string program(path, size_t(length));
    const auto slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

bool is_file(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const char* const kZoneTable = "windows_zones.xml";

// The resources folder of the build tree the program was run from, or empty:
// the nearest folder above it that CMake configured.
std::string build_tree_resources(const std::string& program_folder)
{
    std::string folder = program_folder;
    while (!folder.empty()) {
        if (is_file(folder + "CMakeCache.txt"))
            return folder + "resources/";
        // Dropping the final slash and cutting after the one before it moves up a folder: /a/b/
        // becomes /a/, then /, then empty, which ends the loop.
        folder.pop_back();
        const auto slash = folder.rfind('/');
        folder.resize(slash == std::string::npos ? 0 : slash + 1);
    }
    return std::string();
}

} // namespace

std::string first_folder_holding(const std::string& file,
                                 const std::initializer_list<std::string>& candidates)
{
    for (const std::string& folder : candidates)
        if (!folder.empty() && is_file(folder + file))
            return folder;
    // With no match, WindowsZoneTable::load gets this folder and names it in its log as the one
    // lacking the file.
    return candidates.size() == 0 ? std::string() : *candidates.begin();
}

std::string vorix_client_get_resources_path()
{
    const std::string program = program_folder();
    if (program.empty()) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_OK,
                           "%s: Error converting string.", "vorix_client_get_resources_path");
        return std::string();
    }
    return resources_folder_for(program);
}

std::string resources_folder_for(const std::string& program_folder)
{
    // The list is built before the search, so the walk up to a build tree happens even when an
    // earlier folder matches; an empty result from it is skipped.
    return first_folder_holding(kZoneTable, {program_folder, program_folder + "../share/vorix_client/",
                                             build_tree_resources(program_folder)});
}
