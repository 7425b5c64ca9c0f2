// In a libFuzzer binary: with HALV_FUZZ_WRITE_SEEDS=DIR in the environment the
// program writes the target's seeds into DIR and ends, so that scripts/fuzz.sh
// can start from them.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = std::getenv("HALV_FUZZ_WRITE_SEEDS");
    if (folder == nullptr || *folder == '\0')
        return 0;
    int index = 0;
    for (const std::string& seed : halv_fuzz::seeds()) {
        std::ofstream out(std::string(folder) + "/seed-" + std::to_string(index++), std::ios::binary);
        out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
    }
    std::printf("%d seeds written to %s\n", index, folder);
    std::exit(0);
}
