// The clipboard plug-in's readers of images and text: what a peer sends as
// format 8, 13 or 512, and the BMP and PNG files another application puts on
// the desktop's clipboard. The first byte chooses the reader, the rest is
// its input.

#include <stdexcept>

#include "clipboard_image_codec.h"
#include "clipboard_text_codec.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian, whatever the machine's byte order: 36 00 00 00 reads as 54. The caller must make
// sure that four bytes exist from `at` on.
uint32_t u32_at(const Bytes &bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void received_bitmap(const unsigned char *body, size_t size) {
    Bytes file;
    if (halvvchan_clipboard_bmp_from_dib(body, size, &file)) {
        // The file is the body behind a 14-byte file header, whose field at offset 10 says where
        // the pixels start: at 54 or later, past a 40-byte info header, and at most at the file's
        // end. The size is compared first, which guarantees the bytes that u32_at then reads.
        if (file.size() != size + 14 || u32_at(file, 10) < 14 + 40 || u32_at(file, 10) > file.size())
            throw std::logic_error("a BMP file that does not hold together");
    }
    Bytes png;
    // The result is not looked at: either answer is fine, and the call is here for what a
    // sanitizer may find in it.
    halvvchan_clipboard_png_from_dib(body, size, &png);
}

void desktop_image(const unsigned char *file, size_t size, bool png) {
    Bytes dib;
    uint64_t refused = 0;
    const halv_image_result result = png ? halvvchan_clipboard_dib_from_png(file, size, &dib, &refused)
                                         : halvvchan_clipboard_dib_from_bmp(file, size, &dib, &refused);
    // Refusing a foreign file is a valid outcome; only a body that was made goes on to the check.
    if (result != halv_image_result::ok) return;
    // What we send must be what we accept.
    Bytes back;
    if (!halvvchan_clipboard_bmp_from_dib(dib.data(), dib.size(), &back))
        throw std::logic_error("a body we made that we refuse");
}

void received_text(const unsigned char *body, size_t size) {
    const std::string utf8 = halvvchan_clipboard_text_from_wire(body, size);
    // A two-byte unit becomes at most three bytes of UTF-8, and a surrogate pair turns four bytes
    // into four, hence the factor 3/2; the 3 leaves room for one more character. A body of 14
    // bytes may give up to 24.
    if (utf8.size() > size * 3 / 2 + 3) throw std::logic_error("text grew beyond its units");
    halvvchan_clipboard_utf8_to_latin1(utf8);
    halvvchan_clipboard_rtf_from_wire(body, size);
}

void desktop_text(const unsigned char *utf8, size_t size) {
    const Bytes wire = halvvchan_clipboard_text_to_wire(utf8, size);
    // This holds for empty input too. The length test comes first because the last two bytes are
    // indexed after it.
    if (wire.size() < 2 || wire.size() % 2 != 0 || wire[wire.size() - 1] != 0 || wire[wire.size() - 2] != 0)
        throw std::logic_error("format 13 without its NUL unit");
}

// Builds a 40-byte info header, then `extra` (masks or palette), then two rows of two pixels. A
// negative height means that the rows run from the top down, so callers pass 2 or -2.
Bytes dib_seed(uint16_t bits, uint32_t compression, const Bytes &extra, int32_t height) {
    Bytes dib;
    auto u32 = [&dib](uint32_t v) {
        for (int i = 0; i < 4; ++i) dib.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // Rows are padded to whole 32-bit words: two pixels of 24 bits are 48 bits, so 8 bytes; two of
    // 8 bits are 16, so 4 bytes.
    const uint32_t stride = (2 * bits + 31) / 32 * 4;
    // The fourth word packs two 16-bit fields, one plane in the low half and the bit depth in the
    // high half.
    u32(40), u32(2), u32(static_cast<uint32_t>(height)), u32(1u | uint32_t(bits) << 16), u32(compression);
    u32(stride * 2), u32(0), u32(0), u32(bits <= 8 ? 2 : 0), u32(0);
    dib.insert(dib.end(), extra.begin(), extra.end());
    for (uint32_t i = 0; i < stride * 2; ++i) dib.push_back(static_cast<unsigned char>(i * 37));
    return dib;
}

std::string with_kind(char kind, const Bytes &bytes) {
    return std::string(1, kind) + std::string(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const unsigned char *input = data + 1;
    const size_t length = size - 1;
    // The remainder gives every first byte a reader. The kinds that the seeds put in front, 0 to
    // 4, must stay in step with these cases.
    switch (data[0] % 5) {
    case 0:
        received_bitmap(input, length);
        break;
    case 1:
        desktop_image(input, length, false);
        break;
    case 2:
        desktop_image(input, length, true);
        break;
    case 3:
        received_text(input, length);
        break;
    default:
        desktop_text(input, length);
        break;
    }
    return 0;
}

std::vector<std::string> halv_fuzz::seeds() {
    const Bytes masks{0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0};
    const Bytes palette{1, 2, 3, 0, 4, 5, 6, 0};
    // Compression 3 means bit fields, so the three masks follow the header; the 8-bit image has
    // the two palette entries that its header announces.
    const Bytes dib24 = dib_seed(24, 0, {}, 2), dib32 = dib_seed(32, 3, masks, -2), dib8 = dib_seed(8, 0, palette, 2);
    std::vector<std::string> seeds;
    for (const Bytes &dib : {dib24, dib32, dib8}) {
        seeds.push_back(with_kind(0, dib));
        Bytes file;
        halvvchan_clipboard_bmp_from_dib(dib.data(), dib.size(), &file);
        seeds.push_back(with_kind(1, file));
        Bytes png;
        if (halvvchan_clipboard_png_from_dib(dib.data(), dib.size(), &png)) seeds.push_back(with_kind(2, png));
    }
    // Bit fields in a header of 44 bytes that ends the body: the masks lie past it.
    Bytes cut = dib32;
    cut[0] = 44;
    cut.resize(44);
    seeds.push_back(with_kind(0, cut));
    // Holds a CR LF pair, a surrogate pair (D83D DE00) and a NUL unit with an 'x' behind it, so
    // text after the terminator is tried as well.
    const Bytes wire{'a', 0, '\r', 0, '\n', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 'x', 0};
    seeds.push_back(with_kind(3, wire));
    // Mixes a lone LF with a CR LF, adds two-byte and four-byte characters, and ends in FF, which
    // is never valid in UTF-8.
    seeds.push_back(std::string(1, 4) + "a\nb\r\nc \xC3\xA9 \xF0\x9F\x98\x80 \xFF");
    return seeds;
}
