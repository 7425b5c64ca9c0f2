// The seat's clipboard through the compositor's data-control protocol
// (zwlr_data_control_manager_v1), for a process without a window. A link
// runs its Wayland connection on a thread of its own, which reads and
// dispatches the compositor's events and writes this link's content to
// readers' pipes, and connects again when the compositor ends the
// connection; the calls below may be made from any other thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clipboard_mime_types.h"
#include "clipboard_pipe_io.h"

struct halv_clipboard_instance;
struct halv_data_control;

struct halv_data_control_item {
    std::string type;  // a MIME type
    std::shared_ptr<const std::vector<unsigned char>> bytes;
};

// Connects to the compositor WAYLAND_DISPLAY names, gets the seat's data
// device and starts the link's thread; null, with `why` saying what was
// missing, when the compositor lacks what it takes or does not answer.
halv_data_control *halv_data_control_open(halv_clipboard_instance *instance, std::string *why);
uint32_t halv_data_control_version(const halv_data_control *link);
// The types of what is on the clipboard now (none for an offer past the
// bound on its type list, or while the link connects again).
halv_mime_list halv_data_control_types(halv_data_control *link);
// Reads one type of what is on the clipboard now, within the body limit and
// the time limits; a stop ends the read.
halv_pipe_read halv_data_control_read(halv_data_control *link, const char *type, std::vector<unsigned char> *data);
// What this link last put on the clipboard, while it is still there.
std::vector<halv_data_control_item> halv_data_control_content(halv_data_control *link);
// Puts the content on the clipboard in one change (none: empties it);
// false once the link has stopped, or while it connects again.
bool halv_data_control_put(halv_data_control *link, std::vector<halv_data_control_item> content);
// Blocks until another program changed the clipboard (this link's own
// changes do not count; what is there once a lost connection is made again
// does); the number of changes, or 0 once stopped.
int32_t halv_data_control_wait_for_change(halv_data_control *link);
// Ends every wait and read, and the link's thread.
void halv_data_control_stop(halv_data_control *link);
// Disconnects; every thread that used the link has ended.
void halv_data_control_close(halv_data_control *link);
