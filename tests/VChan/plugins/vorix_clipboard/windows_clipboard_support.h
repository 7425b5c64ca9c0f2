// The Windows clipboard as another application sees it, and the client
// half's datagrams read back as the messages a peer would handle.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "clipboard_fixture.h"

namespace clipboard_test {

// One format a test puts on the clipboard: a standard id, or a registered
// name. A zero-size object is one that its program shrank to nothing after
// handing it over, which the clipboard keeps as it is.
struct Win32Format {
    UINT id = 0;
    std::wstring name;
    Bytes data;
    bool zero_size = false;
};

UINT format_id_of(const Win32Format &format);
UINT registered(const std::wstring &name);

// The clipboard calls below run on a thread of their own with a window and
// a message loop, as a user's program would; only the clipboard holder of the
// retry tests opens it without a window, from a thread of its own.
bool open_clipboard_without_window();
bool set_windows_clipboard(const std::vector<Win32Format> &formats);
bool empty_windows_clipboard();
// The bytes of one format as a reader gets them; nothing when absent.
std::optional<Bytes> read_windows_clipboard(UINT format);
std::optional<Bytes> read_enhanced_metafile_bits();
std::vector<UINT> windows_clipboard_formats();

Bytes utf16(const std::wstring &text, bool terminated = true);
Bytes ascii(const std::string &text);
// A device-independent bitmap of 32 bits per pixel.
Bytes device_independent_bitmap(int32_t width, int32_t height);
// The bits of a small enhanced metafile with one rectangle.
Bytes enhanced_metafile_bits();

// A message as the peer joins it from the datagrams, described in one line:
// "clear", "attribute 1 of 2: 512 \"Rich Text Format\"", "data 512 <body>".
// A body shows as quoted ASCII when it is text, else as its size and sum.
std::vector<std::string> describe_messages(const std::vector<Datagram> &datagrams);
std::string describe_body(const Bytes &body);

// Datagrams a peer sends.
Datagram invite_ok(uint32_t version, uint32_t direction);
Datagram clear_message();
Datagram object_attribute(uint32_t count, uint32_t index, uint32_t format, const std::wstring &name);
// An attribute body of `size` bytes whose name field holds `units` as given,
// terminated or not.
Datagram raw_object_attribute(uint32_t format, const std::vector<char16_t> &units, uint32_t size);

}  // namespace clipboard_test
