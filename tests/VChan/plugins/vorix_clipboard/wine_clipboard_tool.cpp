// The user of the Windows clipboard in the interop test, run under Wine
// beside the relay that carries the Windows client half:
//   wine_clipboard_tool set-text TEXT
//   wine_clipboard_tool set-dib WIDTH HEIGHT        a 24-bit bitmap of pattern()
//   wine_clipboard_tool wait-text TEXT              until the clipboard holds it
//   wine_clipboard_tool wait-dib WIDTH HEIGHT       until it holds pattern() at that size
// Waits give up after a minute, so that a broken test ends with status 1.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The colour of pixel (x, y), the same on both sides of the test.
void pattern(int x, int y, uint8_t *red, uint8_t *green, uint8_t *blue) {
    *red = static_cast<uint8_t>(40 * x + 7);
    *green = static_cast<uint8_t>(60 * y + 11);
    *blue = static_cast<uint8_t>(13 * (x + y) + 3);
}

bool open_clipboard() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(20);
    }
    return false;
}

bool place(UINT format, const void *bytes, size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory == nullptr) return false;
    std::memcpy(GlobalLock(memory), bytes, size);
    GlobalUnlock(memory);
    if (!open_clipboard()) return false;
    EmptyClipboard();
    const bool placed = SetClipboardData(format, memory) != nullptr;
    CloseClipboard();
    return placed;
}

std::vector<uint8_t> read_format(UINT format) {
    std::vector<uint8_t> bytes;
    if (!open_clipboard()) return bytes;
    HANDLE data = GetClipboardData(format);
    if (data != nullptr) {
        const auto *locked = static_cast<const uint8_t *>(GlobalLock(data));
        if (locked != nullptr) bytes.assign(locked, locked + GlobalSize(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return bytes;
}

std::wstring wide(const std::string &text) {
    std::wstring out(text.size() + 1, L'\0');
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], static_cast<int>(out.size()));
    out.resize(units > 0 ? units - 1 : 0);
    return out;
}

std::vector<uint8_t> make_dib(int width, int height) {
    const int row = (width * 3 + 3) & ~3;
    std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + row * height, 0);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = row * height;
    std::memcpy(dib.data(), &header, sizeof header);
    for (int y = 0; y < height; ++y) {
        uint8_t *line = dib.data() + sizeof header + row * (height - 1 - y);  // bottom row first
        for (int x = 0; x < width; ++x) pattern(x, y, &line[3 * x + 2], &line[3 * x + 1], &line[3 * x]);
    }
    return dib;
}

// Reads 24- and 32-bit DIBs, either row order; false when the bitmap is not
// the pattern at this size.
bool is_pattern(const std::vector<uint8_t> &dib, int width, int height) {
    if (dib.size() < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib.data(), sizeof header);
    const int bytes_per_pixel = header.biBitCount / 8;
    if (header.biWidth != width || std::abs(header.biHeight) != height || (bytes_per_pixel != 3 && bytes_per_pixel != 4))
        return false;
    size_t offset = header.biSize;
    if (header.biCompression == BI_BITFIELDS && header.biSize == sizeof(BITMAPINFOHEADER)) offset += 12;
    const int row = (width * bytes_per_pixel + 3) & ~3;
    if (dib.size() < offset + size_t(row) * height) return false;
    for (int y = 0; y < height; ++y) {
        const int stored = header.biHeight > 0 ? height - 1 - y : y;
        const uint8_t *line = dib.data() + offset + size_t(row) * stored;
        for (int x = 0; x < width; ++x) {
            uint8_t red, green, blue;
            pattern(x, y, &red, &green, &blue);
            const uint8_t *pixel = line + bytes_per_pixel * x;
            if (pixel[0] != blue || pixel[1] != green || pixel[2] != red) return false;
        }
    }
    return true;
}

template <class Check>
int wait_until(Check check) {
    for (int look = 0; look < 3000; ++look) {
        if (check()) return 0;
        Sleep(20);
    }
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "set-text" && argc == 3) {
        const std::wstring text = wide(argv[2]);
        return place(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t)) ? 0 : 1;
    }
    if (command == "set-dib" && argc == 4) {
        const std::vector<uint8_t> dib = make_dib(std::atoi(argv[2]), std::atoi(argv[3]));
        return place(CF_DIB, dib.data(), dib.size()) ? 0 : 1;
    }
    if (command == "wait-text" && argc == 3) {
        const std::wstring expected = wide(argv[2]);
        return wait_until([&] {
            const std::vector<uint8_t> bytes = read_format(CF_UNICODETEXT);
            const std::wstring text(reinterpret_cast<const wchar_t *>(bytes.data()), bytes.size() / sizeof(wchar_t));
            return std::wstring(text.c_str()) == expected;
        });
    }
    if (command == "wait-dib" && argc == 4) {
        const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
        return wait_until([&] { return is_pattern(read_format(CF_DIB), width, height); });
    }
    std::fprintf(stderr, "usage: wine_clipboard_tool set-text|wait-text TEXT | set-dib|wait-dib WIDTH HEIGHT\n");
    return 2;
}
