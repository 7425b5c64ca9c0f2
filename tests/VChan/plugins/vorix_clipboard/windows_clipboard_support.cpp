/*
 * Plays the part of another Windows program using the clipboard, and builds and describes the
 * messages that the tests exchange with the plug-in. Setting, reading and listing the clipboard go
 * through as_user, which runs the work on one long-lived thread with its own window and blocks
 * until it is done. Each such piece of work opens the clipboard, copies what it needs and closes
 * it again. The message builders write little-endian payloads, while describe_messages joins the
 * pieces of each message and turns it into a line of text that a test can compare.
 */
#include "windows_clipboard_support.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

namespace clipboard_test {

namespace {

// Lowest byte first, whatever the machine: 0x01020304 becomes 04 03 02 01.
void put_u32(Bytes &bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Unpacks a zlib stream one 64 KiB window at a time. The loop goes on only while inflate returns
// Z_OK, so it stops at the end of the stream and also at the first error; in that case the result
// holds what was decoded until then.
Bytes inflate_all(const Bytes &input) {
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = const_cast<Bytef *>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    Bytes out;
    unsigned char window[65536];
    int result = Z_OK;
    do {
        stream.next_out = window;
        stream.avail_out = sizeof window;
        result = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), window, window + (sizeof window - stream.avail_out));
    } while (result == Z_OK);
    inflateEnd(&stream);
    return out;
}

std::string ascii_of(const std::u16string &text) {
    std::string out;
    for (char16_t unit : text) out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return out;
}

// Expects the joined payload of a whole message. The wording is what tests compare against, so
// changing it changes their expected strings.
std::string describe(const Header &header, const Bytes &body) {
    if (header.operation == 0)
        return header.type == 0 && body.empty() ? "clear" : "operation 0 of type " + std::to_string(header.type);
    if (header.type == 3) {
        // A full attribute is 268 bytes: three 32-bit numbers (12 bytes) and 128 UTF-16 units (256
        // bytes). The check keeps the fixed offsets below inside the body.
        if (body.size() < 268) return "short attribute";
        std::u16string name;
        for (size_t unit = 0; unit < 128; ++unit) {
            // Units are stored low byte first, so 41 00 gives 'A'. The name ends at the first zero
            // unit, or after 128 units if it fills the field.
            const char16_t code = static_cast<char16_t>(body[12 + unit * 2] | body[13 + unit * 2] << 8);
            if (code == 0) break;
            name.push_back(code);
        }
        // Prints the index, the count, the format and the name, as in: attribute 0 of 2: 13 "".
        // The "under" part appears only if the header carries another format than the body.
        return "attribute " + std::to_string(u32_at(body, 4)) + " of " + std::to_string(u32_at(body, 0)) + ": " +
               std::to_string(u32_at(body, 8)) + " \"" + ascii_of(name) + "\"" +
               (u32_at(body, 8) != header.format ? " under " + std::to_string(header.format) : "");
    }
    if (header.type == 2) {
        const Bytes plain = header.compression == 1 ? inflate_all(body) : body;
        return "data " + std::to_string(header.format) + " " + describe_body(plain);
    }
    return "operation 1 of type " + std::to_string(header.type);
}

}  // namespace

UINT registered(const std::wstring &name) { return RegisterClipboardFormatW(name.c_str()); }

// A named format gets its number from the system when it is registered, so it is looked up by
// name; registering the same name again returns the same number.
UINT format_id_of(const Win32Format &format) { return format.name.empty() ? format.id : registered(format.name); }

namespace {

constexpr UINT kRunWork = WM_APP + 0x32;

// A program of the user's: a thread of its own with a window and a message
// loop, like any program that uses the clipboard. The plug-in's window
// lives on another thread, so only that thread's own loop can hand it the
// changes made here.
class UserProgram {
public:
    UserProgram() {
        // The constructor returns only after pump has set the window and the thread id. Otherwise
        // run could post to id 0 and wait for an answer that never comes.
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([this, ready] { pump(ready); });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }

    // Blocks until the work has run, which is why pointers to the caller's function and to the
    // local pair can be posted. It must not be called from the program's own thread: that thread
    // would wait for a message only it can take.
    void run(const std::function<void()> &work) {
        HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        std::pair<const std::function<void()> *, HANDLE> posted{&work, done};
        PostThreadMessageW(m_id, kRunWork, 0, reinterpret_cast<LPARAM>(&posted));
        WaitForSingleObject(done, INFINITE);
        CloseHandle(done);
    }

    HWND window() const { return m_window; }

private:
    void pump(HANDLE ready) {
        m_window = CreateWindowExW(0, L"STATIC", L"halvane user program", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                   nullptr);
        MSG message;
        // Makes sure the thread has a message queue before its id is announced, since
        // PostThreadMessageW fails for a thread without one.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        m_id = GetCurrentThreadId();
        SetEvent(ready);
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // A thread message has no window, and DispatchMessageW would drop it, leaving run
            // waiting forever. It is therefore handled here.
            if (message.hwnd == nullptr && message.message == kRunWork) {
                auto *posted = reinterpret_cast<std::pair<const std::function<void()> *, HANDLE> *>(message.lParam);
                (*posted->first)();
                SetEvent(posted->second);
                continue;
            }
            DispatchMessageW(&message);
        }
    }

    std::thread m_thread;
    DWORD m_id = 0;
    HWND m_window = nullptr;
};

// Lives as long as the test process; its thread ends with it.
UserProgram &user_program() {
    // Never deleted: the thread is not joined, and destroying a joinable std::thread ends the
    // process through std::terminate.
    static UserProgram *program = new UserProgram;
    return *program;
}

// Tries up to 5000 times with a pause of at least about 1 ms, so it gives up after some seconds
// instead of hanging the test.
bool open_clipboard_for(HWND window) {
    // Another program (the plug-in, or Wine's own clipboard manager) may hold
    // it for a moment, and nothing tells when it lets go.
    for (int attempt = 0; attempt < 5000; ++attempt) {
        if (OpenClipboard(window)) return true;
        Sleep(1);
    }
    return false;
}

// Carries the result back from the user's thread; Result needs a default value to start from. The
// work may capture locals by reference because run blocks, but it must not call as_user again,
// which would deadlock.
template <class Result>
Result as_user(const std::function<Result()> &work) {
    Result result{};
    user_program().run([&] { result = work(); });
    return result;
}

}  // namespace

// Opens the clipboard on the calling thread and not on the user program's. On success it stays
// open, and the caller has to close it on that same thread.
bool open_clipboard_without_window() { return open_clipboard_for(nullptr); }

bool set_windows_clipboard(const std::vector<Win32Format> &formats) {
    return as_user<bool>([&] {
        // EmptyClipboard makes the window given to OpenClipboard the owner. With a null window
        // there would be no owner and SetClipboardData would fail.
        if (!open_clipboard_for(user_program().window())) return false;
        bool all_set = EmptyClipboard() != 0;
        for (const Win32Format &format : formats) {
            HGLOBAL memory =
                format.zero_size ? GlobalAlloc(GMEM_FIXED, 4) : GlobalAlloc(GMEM_MOVEABLE, format.data.size());
            if (!format.data.empty()) {
                std::memcpy(GlobalLock(memory), format.data.data(), format.data.size());
                GlobalUnlock(memory);
            }
            // After a successful call the block belongs to the system, so it is not freed here.
            const bool set = SetClipboardData(format_id_of(format), memory) != nullptr;
            // Readers in this process get the very block an owner window
            // handed over, so shrinking it leaves a zero-size object there.
            if (set && format.zero_size) GlobalReAlloc(memory, 0, 0);
            // One failed format does not stop the others from being set; it only turns the result
            // to false.
            all_set = all_set && set;
        }
        // CloseClipboard stands first so that a failed format cannot skip it through the short
        // circuit.
        return CloseClipboard() && all_set;
    });
}

bool empty_windows_clipboard() { return set_windows_clipboard({}); }

// Gives no value if the clipboard cannot be opened, the format is absent or its block cannot be
// locked. GlobalSize may report more than was asked for at allocation, so the bytes can end in
// extra ones.
std::optional<Bytes> read_windows_clipboard(UINT format) {
    return as_user<std::optional<Bytes>>([&]() -> std::optional<Bytes> {
        if (!open_clipboard_for(user_program().window())) return std::nullopt;
        std::optional<Bytes> out;
        HANDLE data = IsClipboardFormatAvailable(format) ? GetClipboardData(format) : nullptr;
        // The handle still belongs to the clipboard: its bytes are copied before the close, and it
        // is not freed.
        if (const auto *bytes = data != nullptr ? static_cast<const uint8_t *>(GlobalLock(data)) : nullptr) {
            out = Bytes(bytes, bytes + GlobalSize(data));
            GlobalUnlock(data);
        }
        CloseClipboard();
        return out;
    });
}

// This format is a GDI handle and not a memory block, so GlobalLock cannot read it. The first
// call, without a buffer, returns the size for the second.
std::optional<Bytes> read_enhanced_metafile_bits() {
    return as_user<std::optional<Bytes>>([&]() -> std::optional<Bytes> {
        if (!open_clipboard_for(user_program().window())) return std::nullopt;
        std::optional<Bytes> out;
        if (auto metafile = static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE))) {
            Bytes bits(GetEnhMetaFileBits(metafile, 0, nullptr));
            GetEnhMetaFileBits(metafile, static_cast<UINT>(bits.size()), bits.data());
            out = bits;
        }
        CloseClipboard();
        return out;
    });
}

std::vector<UINT> windows_clipboard_formats() {
    return as_user<std::vector<UINT>>([&] {
        std::vector<UINT> formats;
        if (!open_clipboard_for(user_program().window())) return formats;
        // Passing 0 asks for the first format and each result leads to the next, until 0 marks the
        // end. The list includes formats that Windows can convert from those set.
        for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
            formats.push_back(format);
        CloseClipboard();
        return formats;
    });
}

// A wchar_t is 16 bits on Windows, so two bytes hold each unit: L"A" with its terminator gives 41
// 00 00 00.
Bytes utf16(const std::wstring &text, bool terminated) {
    Bytes bytes;
    for (wchar_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (terminated) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

Bytes ascii(const std::string &text) { return Bytes(text.begin(), text.end()); }

// A 40-byte BITMAPINFOHEADER followed by 4 bytes a pixel: 2 by 2 gives 40 + 16 = 56 bytes. Neither
// size may be negative, as the products are unsigned.
Bytes device_independent_bitmap(int32_t width, int32_t height) {
    Bytes bitmap;
    put_u32(bitmap, 40);
    put_u32(bitmap, static_cast<uint32_t>(width));
    put_u32(bitmap, static_cast<uint32_t>(height));
    // Two 16-bit fields, low byte first: 1 plane and 32 bits a pixel. Rows of 4-byte pixels need
    // no padding.
    bitmap.insert(bitmap.end(), {1, 0, 32, 0});
    put_u32(bitmap, BI_RGB);
    put_u32(bitmap, static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4);
    for (int i = 0; i < 4; ++i) put_u32(bitmap, 0);
    bitmap.resize(bitmap.size() + size_t(width) * size_t(height) * 4, 0x5a);
    return bitmap;
}

Bytes enhanced_metafile_bits() {
    HDC context = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    Rectangle(context, 1, 2, 30, 40);
    // Closing the context yields the metafile handle, which this function owns and deletes once
    // the bits are copied.
    HENHMETAFILE metafile = CloseEnhMetaFile(context);
    Bytes bits(GetEnhMetaFileBits(metafile, 0, nullptr));
    GetEnhMetaFileBits(metafile, static_cast<UINT>(bits.size()), bits.data());
    DeleteEnhMetaFile(metafile);
    return bits;
}

// Shows printable ASCII as text and anything else as size and hash. "abc" with one zero byte gives
// "abc" and 1 NUL. UTF-16 text of two or more letters has zero bytes inside and is hashed, as is
// an empty body.
std::string describe_body(const Bytes &body) {
    size_t text_end = body.size();
    while (text_end > 0 && body[text_end - 1] == 0) --text_end;
    bool printable = text_end > 0;
    for (size_t i = 0; i < text_end; ++i) printable = printable && body[i] >= 0x20 && body[i] < 0x7f;
    if (printable) {
        std::string out = "\"" + std::string(body.begin(), body.begin() + text_end) + "\"";
        if (text_end != body.size()) out += " and " + std::to_string(body.size() - text_end) + " NUL";
        return out;
    }
    // 32-bit FNV-1a; the multiplication wraps by design. It keeps the expected strings short while
    // a changed byte still shows.
    uint32_t hash = 2166136261u;
    for (uint8_t byte : body) hash = (hash ^ byte) * 16777619u;
    char text[64];
    std::snprintf(text, sizeof text, "%zu bytes %08x", body.size(), hash);
    return text;
}

// Joins payloads until a datagram is marked as last, then describes the whole with that datagram's
// header. Pieces after the final mark produce no line.
std::vector<std::string> describe_messages(const std::vector<Datagram> &datagrams) {
    std::vector<std::string> messages;
    Bytes joined;
    for (const Datagram &datagram : datagrams) {
        const Header header = header_of(datagram);
        const Bytes payload = payload_of(datagram);
        joined.insert(joined.end(), payload.begin(), payload.end());
        if (header.last == 0) continue;
        messages.push_back(describe(header, joined));
        joined.clear();
    }
    return messages;
}

Datagram invite_ok(uint32_t version, uint32_t direction) {
    Bytes payload;
    put_u32(payload, version);
    put_u32(payload, direction);
    return make_datagram(Header{0, 0, 1, 8, 0, 1}, payload);
}

Datagram clear_message() { return make_datagram(Header{0, 0, 0, 0, 0, 1}, {}); }

// Pads the name with zeros to the full 268 bytes: 4 letters fill 12 + 8 = 20 bytes and 248 zeros
// follow. A name over 128 units is cut and has no terminator.
Datagram object_attribute(uint32_t count, uint32_t index, uint32_t format, const std::wstring &name) {
    Bytes payload;
    put_u32(payload, count);
    put_u32(payload, index);
    put_u32(payload, format);
    const Bytes units = utf16(name, false);
    payload.insert(payload.end(), units.begin(), units.end());
    payload.resize(268, 0);
    return make_datagram(Header{1, 0, 3, 268, format, 1}, payload);
}

// Lets a test pick the units and the payload size freely. The resize pads or cuts to that size, so
// the name can lack a terminator or the body can fall under the 268 bytes that describe requires.
Datagram raw_object_attribute(uint32_t format, const std::vector<char16_t> &units, uint32_t size) {
    Bytes payload;
    put_u32(payload, 1);
    put_u32(payload, 0);
    put_u32(payload, format);
    for (char16_t unit : units) {
        payload.push_back(static_cast<uint8_t>(unit));
        payload.push_back(static_cast<uint8_t>(unit >> 8));
    }
    payload.resize(size, 0);
    return make_datagram(Header{1, 0, 3, size, format, 1}, payload);
}

}  // namespace clipboard_test
