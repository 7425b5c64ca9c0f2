#pragma once
// One fuzz target per parser of outside input. Each target file defines the
// libFuzzer entry point and the seeds it starts from; the same file builds a
// libFuzzer binary (clang, -DHALV_FUZZ=ON) or a replay test for CI.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace halv_fuzz {

// Well-formed inputs of the target's parser, made when the program runs.
std::vector<std::string> seeds();

inline std::string as_text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace halv_fuzz
