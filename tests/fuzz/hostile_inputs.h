#pragma once
// Inputs an attacker would try first, and a reproducible mutator, shared by
// the replay driver of every fuzz target.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace halv_fuzz {

// Deep nesting, long runs, NULs, character references to NUL and bytes that
// are not UTF-8, each alone and planted inside every seed.
std::vector<std::string> hostile_inputs(const std::vector<std::string>& seeds);

// One mutation of a seed: flipped, inserted, removed, repeated or spliced
// bytes, or a planted hostile fragment. Reproducible for a given generator.
std::string mutate(const std::vector<std::string>& seeds, std::mt19937& random);

}  // namespace halv_fuzz
