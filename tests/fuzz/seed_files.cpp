/*
 * Seeds are written one after another in list order, and the first failure ends the work, leaving
 * the files already written in place.
 */
#include "tests/fuzz/seed_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace halv_fuzz {

bool write_seed_files(const std::string& folder, const std::vector<std::string>& seeds)
{
    std::error_code error;
    // The error code is tested rather than the return value, which is also false when the folder
    // already exists.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    int index = 0;
    for (const std::string& seed : seeds) {
        const std::string path = folder + "/seed-" + std::to_string(index++);
        std::ofstream out(path, std::ios::binary);
        out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
    }
    std::printf("%d seeds written to %s\n", index, folder.c_str());
    return true;
}

}  // namespace halv_fuzz
