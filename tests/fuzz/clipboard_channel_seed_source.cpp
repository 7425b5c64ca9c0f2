// The clipboard channel target's seeds under the name the libFuzzer seed
// writer asks for, so that scripts/fuzz.sh starts from them.
#include "tests/fuzz/clipboard_fuzz_seeds.h"
#include "tests/fuzz/fuzz_target.h"

std::vector<std::string> halv_fuzz::seeds() { return clipboard_fuzz_seeds(); }
