// What the two clipboard bodies that name content by MIME type (the
// desktop's offered clipboard and the compositor's data control) do alike:
// which channel formats a type list offers, reading one of them into the
// format buffer, and the form a received format is offered in. Each body
// brings its own way of reading a type and of putting content up.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "clipboard_mime_types.h"

struct halv_clipboard_instance;

// Reads one offered type into `data`, within the body limit; false when it
// could not (the body logs why).
using halv_mime_fetch = std::function<bool(const char *type, std::vector<unsigned char> *data)>;

// A received format as the types it is offered under, all sharing one form.
struct halv_mime_form {
    std::vector<const char *> types;
    std::vector<unsigned char> bytes;
};

// Lists the channel formats the types offer; none where they hold a file list.
void halvvchan_clipboard_mime_list_formats(const halv_mime_list &types, uint32_t *format_ids, uint32_t max_count,
                                           uint32_t *count);
// Reads `format_id` from the offered types into the format buffer.
bool halvvchan_clipboard_mime_copy_format(halv_clipboard_instance *instance, const char *tag,
                                          const halv_mime_list &types, uint32_t format_id,
                                          const halv_mime_fetch &fetch);
// The received format's form, text offered under `text_types`; false (and
// logged) where it cannot be offered.
bool halvvchan_clipboard_mime_received_form(halv_clipboard_instance *instance, const char *tag,
                                            const std::vector<const char *> &text_types, halv_mime_form *form);
