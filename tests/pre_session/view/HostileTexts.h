#pragma once

#include <string>
#include <vector>

namespace hostile_text
{
// Broker texts that ask much of a text layout, by name; "" for an unknown name.
std::string make(const std::string& name);
// Words of the text the view shows, as its markup or plain text holds them.
const char* shownPart(const std::string& name);
// Whether the view shortens the text, with its note.
bool isShortened(const std::string& name);
// What the view must not show of the text: a run past its bound, or a
// break inside a cluster.
std::vector<std::string> absentParts(const std::string& name);
// The characters the note says are not shown, when the row knows them; -1 otherwise.
long notShown(const std::string& name);
}  // namespace hostile_text
