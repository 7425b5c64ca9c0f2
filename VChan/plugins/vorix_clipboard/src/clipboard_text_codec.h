// Text between the desktop's encodings and the channel's: format 13 is
// UTF-16LE with CR LF line ends and a NUL unit, format 512 is RTF bytes with
// zero bytes behind. X11 text is UTF-8 (or Latin-1) with LF line ends.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// UTF-8 to format 13. Invalid sequences become U+FFFD; a line feed without a
// carriage return before it becomes CR LF. The size (NUL unit included) lets
// a caller bound the result before it is made, and the form that writes to
// `out` fills exactly that many bytes.
std::vector<unsigned char> halvvchan_clipboard_text_to_wire(const unsigned char *utf8, size_t size);
size_t halvvchan_clipboard_text_to_wire_size(const unsigned char *utf8, size_t size);
void halvvchan_clipboard_text_to_wire_at(const unsigned char *utf8, size_t size, unsigned char *out);
// Format 13 to UTF-8, ending at the first NUL unit; CR LF becomes LF and
// unpaired surrogates become U+FFFD. A trailing odd byte is ignored.
std::string halvvchan_clipboard_text_from_wire(const unsigned char *utf16le, size_t size);
std::vector<unsigned char> halvvchan_clipboard_text_from_wire_bytes(const unsigned char *utf16le, size_t size);
size_t halvvchan_clipboard_text_from_wire_size(const unsigned char *utf16le, size_t size);

std::string halvvchan_clipboard_latin1_to_utf8(const unsigned char *latin1, size_t size);
// Characters above U+00FF become "?".
std::string halvvchan_clipboard_utf8_to_latin1(const std::string &utf8);
std::vector<unsigned char> halvvchan_clipboard_utf8_to_latin1(const unsigned char *utf8, size_t size);

// Rich text: the bytes and two zero bytes out; the bytes before the first NUL in.
std::vector<unsigned char> halvvchan_clipboard_rtf_to_wire(const unsigned char *rtf, size_t size);
std::vector<unsigned char> halvvchan_clipboard_rtf_from_wire(const unsigned char *body, size_t size);
