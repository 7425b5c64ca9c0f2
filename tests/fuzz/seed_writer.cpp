// In a libFuzzer binary: with HALV_FUZZ_WRITE_SEEDS=DIR in the environment the
// program writes the target's seeds into DIR and ends, so that scripts/fuzz.sh
// can start from them.

#include <cstdlib>

#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/seed_files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = std::getenv("HALV_FUZZ_WRITE_SEEDS");
    if (folder == nullptr || *folder == '\0')
        return 0;
    const bool written = halv_fuzz::write_seed_files(folder, halv_fuzz::seeds());
    std::exit(written ? 0 : 1);
}
