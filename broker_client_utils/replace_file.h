#pragma once

#include <string>

// Writes `content` beside `path` and moves it over `path` in one step, so a
// crash or a full disk never leaves a cut-off file behind. False when any
// step failed; the file at `path` is then the one it was before.
bool replace_file_contents(std::string const& path, std::string const& content);
