#pragma once

#include <string>

// Writes `content` beside `path` and moves it over `path` in one step, so a
// crash or a full disk never leaves a cut-off file in place of the one that
// was there: a file that is replaced gets its new contents onto the disk
// first. A file that was not there is moved into place without waiting for
// the disk; a crash soon after may leave it empty. False when any step
// failed; the file at `path` is then the one it was before.
bool replace_file_contents(std::string const& path, std::string const& content);
