#pragma once
// Writes a target's seeds as files seed-0, seed-1... into a folder, made with
// its parents when missing: the start of a libFuzzer corpus, or inputs to
// look at.

#include <string>
#include <vector>

namespace halv_fuzz {

// Prints how many seeds went where; false (with the reason on standard
// error) when the folder or a file cannot be written.
bool write_seed_files(const std::string& folder, const std::vector<std::string>& seeds);

}  // namespace halv_fuzz
