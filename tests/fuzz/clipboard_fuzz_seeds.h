// The clipboard channel's fuzz target and the valid inputs it starts from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Valid message runs for both halves in every handshake state, made when the
// program runs.
std::vector<std::string> clipboard_fuzz_seeds();
