// The encoders between the desktop's text and images and the channel's
// formats 13, 512 and 8, without a display. Images made here are read back
// with Qt's own readers.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clipboard_image_codec.h"
#include "clipboard_text_codec.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Puts the low byte first, so u"a" becomes 61 00. No terminator is added, which lets the tests
// build input without one or with a NUL in the middle.
Bytes utf16(const std::u16string &text) {
    Bytes out;
    for (char16_t unit : text) {
        out.push_back(static_cast<unsigned char>(unit & 0xFF));
        out.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return out;
}

// Format 13 as a sender puts it: the units and a NUL unit.
Bytes wire16(const std::u16string &text) {
    Bytes out = utf16(text);
    out.push_back(0);
    out.push_back(0);
    return out;
}

Bytes bytes_of(const std::string &text) { return Bytes(text.begin(), text.end()); }

TEST(ClipboardTextCodec, Utf8ToFormat13) {
    // Malformed input gives one U+FFFD per offending byte, not per sequence: "a" E2 82 becomes 61
    // 00 FD FF FD FF 00 00. A line feed gains a CR unless one stands before it, so CR LF is not
    // turned into CR CR LF.
    struct Case {
        const char *name;
        std::string utf8;
        Bytes wire;
    } cases[] = {
        {"line feed becomes CR LF", "a\nb", {0x61, 0, 0x0D, 0, 0x0A, 0, 0x62, 0, 0, 0}},
        {"CR LF stays as it is", "a\r\nb", {0x61, 0, 0x0D, 0, 0x0A, 0, 0x62, 0, 0, 0}},
        {"a lone CR stays", "a\rb", wire16(u"a\rb")},
        {"leading and doubled line feeds", "\n\n", wire16(u"\r\n\r\n")},
        {"two-byte and three-byte characters", "\xC3\xA9\xE2\x82\xAC", wire16(u"\u00E9\u20AC")},
        {"outside the BMP becomes a surrogate pair", "\xF0\x9F\x98\x80", wire16(u"\xD83D\xDE00")},
        {"a stray byte becomes U+FFFD",
         "a\xFF"
         "b",
         wire16(u"a\uFFFDb")},
        {"a cut sequence becomes U+FFFD", "a\xE2\x82", wire16(u"a\uFFFD\uFFFD")},
        {"an overlong form becomes U+FFFD", "\xC0\xAF", wire16(u"\uFFFD\uFFFD")},
        {"an encoded surrogate becomes U+FFFD", "\xED\xA0\x80", wire16(u"\uFFFD\uFFFD\uFFFD")},
        {"empty text is the NUL unit alone", "", {0, 0}},
    };
    for (const auto &c : cases) {
        // For the empty text data() may be null with length 0, and the encoder still has to return
        // the two bytes of the NUL unit.
        const Bytes in = bytes_of(c.utf8);
        EXPECT_EQ(c.wire, halvvchan_clipboard_text_to_wire(in.data(), in.size())) << c.name;
    }
}

TEST(ClipboardTextCodec, Format13ToUtf8) {
    // Decoding ends at the first NUL unit or, without one, at the last whole unit: 61 00 62 holds
    // one unit and yields "a". The string with a NUL inside is built with its length of 7, because
    // a construction from the pointer alone would stop at "abc". An unpaired surrogate costs one
    // U+FFFD and the "b" behind it survives.
    struct Case {
        const char *name;
        Bytes wire;
        std::string utf8;
    } cases[] = {
        {"CR LF becomes LF", wire16(u"a\r\nb"), "a\nb"},
        {"a lone CR stays", wire16(u"a\rb"), "a\rb"},
        {"abc with four NUL units", {0x61, 0, 0x62, 0, 0x63, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "abc"},
        {"zero bytes and more behind the terminator", utf16(std::u16string(u"abc\0xyz", 7)), "abc"},
        {"an odd byte count drops the half unit", {0x61, 0, 0x62}, "a"},
        {"no terminator at all", utf16(u"ab"), "ab"},
        {"a surrogate pair", wire16(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80"},
        {"an unpaired surrogate becomes U+FFFD",
         wire16(u"a\xD83D"
                "b"),
         "a\xEF\xBF\xBD"
         "b"},
        {"non-ASCII", wire16(u"\u00E9\u20AC"), "\xC3\xA9\xE2\x82\xAC"},
        {"nothing", {}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.utf8, halvvchan_clipboard_text_from_wire(c.wire.data(), c.wire.size())) << c.name;
}

TEST(ClipboardTextCodec, Latin1AndRichText) {
    // Latin-1 bytes equal the code points, so E9 becomes C3 A9 and FF becomes C3 BF. On the way
    // back the euro sign has no Latin-1 byte and turns into a question mark.
    const Bytes latin1{'a', 0xE9, 0xFF};
    EXPECT_EQ("a\xC3\xA9\xC3\xBF", halvvchan_clipboard_latin1_to_utf8(latin1.data(), latin1.size()));
    EXPECT_EQ("a\xE9?", halvvchan_clipboard_utf8_to_latin1("a\xC3\xA9\xE2\x82\xAC"));

    const Bytes rtf = bytes_of("{\\rtf1 x}");
    Bytes sent = rtf;
    // Rich text is sent with two zero bytes behind it, but the reader needs no more than one: it
    // stops at the first zero, which drops the junk below, and takes the whole body if there is
    // none.
    sent.insert(sent.end(), {0, 0});
    EXPECT_EQ(sent, halvvchan_clipboard_rtf_to_wire(rtf.data(), rtf.size()));
    Bytes received = rtf;
    received.insert(received.end(), {0, 'j', 'u', 'n', 'k'});
    EXPECT_EQ(rtf, halvvchan_clipboard_rtf_from_wire(received.data(), received.size()));
    EXPECT_EQ(rtf, halvvchan_clipboard_rtf_from_wire(rtf.data(), rtf.size()));
}

// ---- images ----

void put_u32(Bytes &out, uint32_t value) {
    // Least significant byte first, as the bitmap headers want it, whatever the byte order of the
    // machine running the test.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
void put_u16(Bytes &out, uint16_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}
uint32_t u32_at(const Bytes &bytes, size_t at) {
    // The index is not checked, so at + 3 must lie inside the vector. Each byte is widened before
    // the shift; otherwise a byte of 0x80 or more shifted by 24 would run into the sign bit of
    // int.
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The test picture: a colour that differs by position, so that swapped rows,
// columns or channels show.
QColor colour_at(int x, int y) { return QColor(20 + 60 * x, 30 + 70 * y, 200 - 40 * x - 10 * y); }

// The defaults describe the plain 3 x 2 picture at 24 bpp, stored bottom-up, so a test names just
// the fields in which its body differs.
struct DibShape {
    uint32_t header_size = 40;
    // Must not be negative here, since make_dib() converts it to size_t for the stride. Bodies
    // with a bad width are made by patching the bytes of a finished one.
    int32_t width = 3;
    int32_t height = 2;  // negative: top-down
    uint16_t bits = 24;
    // 0 stores the pixels plainly, 3 announces bit fields, whose masks say where the channels lie.
    uint32_t compression = 0;
    std::vector<uint32_t> masks;  // written behind a 40-byte header, or inside a larger one
    std::vector<uint32_t> palette;
    // Written as it stands and not derived from the palette, so a body can claim more colours than
    // it holds.
    uint32_t colours_used = 0;
};

// Writes the rows with `pixel` giving each pixel's bytes at image position
// (x, y); without it the rows are zero.
Bytes make_dib(const DibShape &shape, const std::function<Bytes(int, int)> &pixel) {
    Bytes dib;
    // The 40 bytes of fixed fields are written whatever header_size says, so a false size changes
    // nothing but what the body claims.
    put_u32(dib, shape.header_size);
    put_u32(dib, static_cast<uint32_t>(shape.width));
    put_u32(dib, static_cast<uint32_t>(shape.height));
    put_u16(dib, 1);
    put_u16(dib, shape.bits);
    put_u32(dib, shape.compression);
    const int rows = shape.height < 0 ? -shape.height : shape.height;
    // Rows are padded to a multiple of four bytes: 3 pixels at 24 bpp are 72 bits, (72 + 31) / 32
    // = 3 words, which is 12 bytes for 9 bytes of pixels.
    const size_t stride = (size_t(shape.width) * shape.bits + 31) / 32 * 4;
    put_u32(dib, static_cast<uint32_t>(stride * rows));
    put_u32(dib, 0), put_u32(dib, 0), put_u32(dib, shape.colours_used), put_u32(dib, 0);
    if (shape.header_size > 40) {
        for (uint32_t mask : shape.masks) put_u32(dib, mask);
        // Fills the rest of the larger header with zeros. The masks begin at offset 40 in either
        // layout; here they count as part of the header, so header_size must have room for them or
        // this resize cuts them off.
        dib.resize(shape.header_size, 0);
    } else {
        for (uint32_t mask : shape.masks) put_u32(dib, mask);
    }
    for (uint32_t entry : shape.palette) put_u32(dib, entry);
    if (!pixel) {
        dib.resize(dib.size() + stride * rows, 0);
        return dib;
    }
    // A positive height means that the bottom row is stored first: with 2 rows, stored row 0 is
    // image row 1. A negative height keeps the image order.
    for (int stored = 0; stored < rows; ++stored) {
        const int y = shape.height < 0 ? stored : rows - 1 - stored;
        Bytes row;
        for (int x = 0; x < shape.width; ++x) {
            const Bytes bytes = pixel(x, y);
            row.insert(row.end(), bytes.begin(), bytes.end());
        }
        // Adds the padding, and also fills rows for which `pixel` gives too few bytes, as in the 1
        // bpp body, where it gives none.
        row.resize(stride, 0);
        dib.insert(dib.end(), row.begin(), row.end());
    }
    return dib;
}

Bytes bgr(int x, int y) {
    const QColor c = colour_at(x, y);
    return {static_cast<unsigned char>(c.blue()), static_cast<unsigned char>(c.green()),
            static_cast<unsigned char>(c.red())};
}
// Red comes first, which is what the masks 0xFF, 0xFF00 and 0xFF0000 describe when the pixel is
// read as a little-endian 32-bit value.
Bytes rgba(int x, int y) {
    const QColor c = colour_at(x, y);
    return {static_cast<unsigned char>(c.red()), static_cast<unsigned char>(c.green()),
            static_cast<unsigned char>(c.blue()), 0xFF};
}
Bytes bgrx(int x, int y) {
    Bytes bytes = bgr(x, y);
    // The fourth byte of a plain 32 bpp pixel is 0 here although the picture is opaque, so a
    // conversion that took it for alpha would show as full transparency.
    bytes.push_back(0);
    return bytes;
}

Bytes bmp_file(const Bytes &dib, uint32_t pixel_offset) {
    Bytes file{'B', 'M'};
    // The file header is 14 bytes long: the two letters and three 32-bit fields. The pixel offset
    // counts from the start of the file, so a 40-byte header with nothing behind it gives 54.
    put_u32(file, static_cast<uint32_t>(dib.size() + 14));
    put_u32(file, 0);
    put_u32(file, pixel_offset);
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

QImage read_image(const Bytes &file, const char *format) {
    return QImage::fromData(file.data(), static_cast<int>(file.size()), format);
}

void expect_test_picture(const QImage &image, int width, int height, const char *what) {
    // Checked before any pixel is read; fromData() returns a null image when it cannot decode the
    // data.
    ASSERT_FALSE(image.isNull()) << what;
    ASSERT_EQ(width, image.width()) << what;
    ASSERT_EQ(height, image.height()) << what;
    // Alpha is forced to 0xFF in the comparison below, so this helper judges colours alone.
    // Transparency has its own test, BothRoutesGiveTheSamePixels.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(colour_at(x, y).rgb(), image.pixel(x, y) | 0xFF000000u) << what << " at " << x << "," << y;
}

TEST(ClipboardImageCodec, BmpFilesBecomeTheBitmapBody) {
    const DibShape bottom_up24;
    DibShape top_down24;
    top_down24.height = -2;
    DibShape plain32;
    plain32.bits = 32;
    DibShape v5_fields32;
    v5_fields32.header_size = 124, v5_fields32.bits = 32, v5_fields32.compression = 3;
    // Red, green, blue and alpha for pixels stored as B, G, R, A. They lie inside the 124-byte
    // header, which is why the file's pixel offset is 14 + 124 with nothing added for them.
    v5_fields32.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

    const Bytes expected24 = make_dib(bottom_up24, bgr);
    // The one form 32 bpp files are turned into: a 40-byte header, three masks and R, G, B, A
    // pixels. That makes 52 bytes plus 3 x 4 x 2 = 24, whether the file had plain pixels or a V5
    // header.
    DibShape ours32;
    ours32.bits = 32, ours32.compression = 3, ours32.masks = {0xFF, 0xFF00, 0xFF0000};
    const Bytes expected32 = make_dib(ours32, rgba);
    auto bgra = [](int x, int y) {
        Bytes bytes = bgr(x, y);
        bytes.push_back(0xFF);
        return bytes;
    };
    struct Case {
        const char *name;
        Bytes file;
        Bytes dib;
        size_t size;
    } cases[] = {
        {"24 bpp: a 3-pixel row is 12 bytes", bmp_file(expected24, 54), expected24, 40 + 12 * 2},
        {"a top-down file gives the same body", bmp_file(make_dib(top_down24, bgr), 54), expected24, 40 + 12 * 2},
        {"32 bpp: the pixel bytes + 52", bmp_file(make_dib(plain32, bgrx), 54), expected32, 52 + 24},
        {"V5 header with bit fields", bmp_file(make_dib(v5_fields32, bgra), 14 + 124), expected32, 52 + 24},
    };
    for (const auto &c : cases) {
        Bytes dib;
        uint64_t refused = 0;
        ASSERT_EQ(halv_image_result::ok, halvvchan_clipboard_dib_from_bmp(c.file.data(), c.file.size(), &dib, &refused))
            << c.name;
        EXPECT_EQ(c.size, dib.size()) << c.name;
        EXPECT_EQ(c.dib, dib) << c.name;
    }
    // Checks the builder's own layout against fixed offsets, as the comparisons above would not
    // notice a mistake shared by make_dib() and the converter: compression 3 at 16, the red mask
    // at 40.
    EXPECT_EQ(0x03u, u32_at(expected32, 16));
    EXPECT_EQ(0xFFu, u32_at(expected32, 40));
}

TEST(ClipboardImageCodec, PngFilesBecomeTheBitmapBody) {
    for (const bool alpha : {false, true}) {
        // The pixels are opaque in both rounds. What differs is whether the image has an alpha
        // channel, and that alone decides between the 32 bpp body with masks and the 24 bpp one.
        QImage picture(3, 2, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) picture.setPixel(x, y, colour_at(x, y).rgb());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
        Bytes dib;
        uint64_t refused = 0;
        ASSERT_EQ(halv_image_result::ok,
                  halvvchan_clipboard_dib_from_png(reinterpret_cast<const unsigned char *>(png.constData()),
                                                   static_cast<size_t>(png.size()), &dib, &refused));
        DibShape shape;
        if (alpha) shape.bits = 32, shape.compression = 3, shape.masks = {0xFF, 0xFF00, 0xFF0000};
        EXPECT_EQ(make_dib(shape, alpha ? rgba : bgr), dib) << (alpha ? "with alpha" : "opaque");
    }
}

TEST(ClipboardImageCodec, ImageLimits) {
    // The limit applies to the pixel bytes: 2600 x 2700 x 3 = 21060000 is refused, 2600 x 2688 x 3
    // = 20966400 passes, and the same picture at 4 bytes a pixel needs 27955200. The refused size
    // is handed back without the headers and stays 0 on success.
    struct Case {
        const char *name;
        uint32_t width, height;
        uint16_t bits;
        halv_image_result result;
        uint64_t refused;
    } cases[] = {
        {"2600 x 2700 is three times its area too much", 2600, 2700, 24, halv_image_result::too_large, 21060000},
        {"2600 x 2688 passes", 2600, 2688, 24, halv_image_result::ok, 0},
        {"its pixels at 32 bpp are too many", 2600, 2688, 32, halv_image_result::too_large, 27955200},
    };
    for (const auto &c : cases) {
        DibShape shape;
        shape.width = static_cast<int32_t>(c.width), shape.height = static_cast<int32_t>(c.height), shape.bits = c.bits;
        const size_t stride = (size_t(c.width) * c.bits + 31) / 32 * 4;
        // With no pixel function make_dib() just appends zeros, which spares a call for each of
        // about seven million pixels.
        Bytes file = bmp_file(make_dib(shape, nullptr), 54);
        // Makes sure that the file is complete, so that a refusal comes from the limit and not
        // from missing bytes.
        ASSERT_EQ(14 + 40 + stride * c.height, file.size()) << c.name;
        Bytes dib;
        uint64_t refused = 0;
        EXPECT_EQ(c.result, halvvchan_clipboard_dib_from_bmp(file.data(), file.size(), &dib, &refused)) << c.name;
        EXPECT_EQ(c.refused, refused) << c.name;
        if (c.result == halv_image_result::ok) {
            EXPECT_EQ(40 + stride * c.height, dib.size()) << c.name;
        }
    }
}

// Each body lives in a block of exactly its size, so that AddressSanitizer
// sees any read past it.
std::unique_ptr<unsigned char[]> exact_copy(const Bytes &bytes) {
    auto block = std::make_unique<unsigned char[]>(bytes.size());
    // An empty vector may return null from data(), which memcpy() must not be given even for
    // length 0. The block itself is valid with no elements.
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

TEST(ClipboardImageCodec, MalformedBodiesAreRefusedWithoutReadingPastThem) {
    const DibShape base24;
    const Bytes good = make_dib(base24, bgr);
    // Changes one field of a body that is otherwise good, so a refusal can be put down to that
    // field. The offsets are 0 header size, 4 width, 8 height, 12 planes, 14 bits per pixel and 16
    // compression.
    auto with_u32 = [&good](size_t at, uint32_t value) {
        Bytes bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
        return bytes;
    };
    auto with_u16 = [&good](size_t at, uint16_t value) {
        Bytes bytes = good;
        bytes[at] = static_cast<unsigned char>(value), bytes[at + 1] = static_cast<unsigned char>(value >> 8);
        return bytes;
    };
    DibShape palette8;
    // Claims 200 colours, a table of 800 bytes, in a body of 40 + 4 x 4 + 2 x 4 = 64 bytes.
    palette8.bits = 8, palette8.colours_used = 200, palette8.palette.assign(4, 0);
    DibShape fields32;
    fields32.bits = 32, fields32.compression = 3;  // masks left out
    struct Case {
        const char *name;
        Bytes body;
    } cases[] = {
        {"empty", {}},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 39)},
        {"header size 39", with_u32(0, 39)},
        {"header size 125", with_u32(0, 125)},
        {"header size past the body", with_u32(0, 124)},
        {"width 0", with_u32(4, 0)},
        {"negative width", with_u32(4, 0xFFFFFFFF)},
        {"height 0", with_u32(8, 0)},
        {"height of the lowest int", with_u32(8, 0x80000000)},
        {"two planes", with_u16(12, 2)},
        {"7 bpp", with_u16(14, 7)},
        {"run-length compression", with_u32(16, 1)},
        {"bit fields at 24 bpp", with_u32(16, 3)},
        {"a row short", Bytes(good.begin(), good.end() - 1)},
        {"huge width", with_u32(4, 0x7FFFFFFF)},
        {"huge height", with_u32(8, 0x7FFFFFFF)},
        {"colour table past the body", make_dib(palette8, [](int, int) { return Bytes{0}; })},
        {"more colours than 2^bpp",
         [] {
             DibShape s;
             // Here the table is really present with its three entries, so the fault lies in the
             // count alone: 1 bpp can address two colours.
             s.bits = 1, s.colours_used = 3, s.palette.assign(3, 0);
             return make_dib(s, [](int, int) { return Bytes{}; });
         }()},
        {"bit fields without room for the masks",
         [&] {
             const Bytes whole = make_dib(fields32, bgrx);
             // 44 bytes leave room for the first of the three masks, which would end at 52.
             return Bytes(whole.begin(), whole.begin() + 44);
         }()},
    };
    // Copied into a vector because the array cannot take the cases added by the loop below.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Bit fields put the masks 40 to 52 bytes in, whatever the header size says.
    for (uint32_t header = 41; header <= 51; ++header) {
        DibShape cut = fields32;
        cut.header_size = header;
        Bytes body = make_dib(cut, bgrx);
        // The header now ends exactly with the body, so a check of the header size alone would
        // pass. With 51, for example, the last mask covers bytes 48 to 51 and the body stops one
        // byte before its end.
        body.resize(header);
        all.push_back({"bit fields in a header of 41 to 51 bytes that ends the body", body});
    }
    for (const auto &c : all) {
        // Copied for each case, since the spare capacity of a vector could hide a read past the
        // end.
        const auto block = exact_copy(c.body);
        Bytes out;
        EXPECT_FALSE(halvvchan_clipboard_bmp_from_dib(block.get(), c.body.size(), &out)) << c.name;
        EXPECT_FALSE(halvvchan_clipboard_png_from_dib(block.get(), c.body.size(), &out)) << c.name;
        const Bytes file = bmp_file(c.body, 54);
        const auto file_block = exact_copy(file);
        uint64_t refused = 0;
        // The result has to be malformed for the huge sizes too, not too_large: their pixels are
        // not in the file, whatever the limit says.
        EXPECT_EQ(halv_image_result::malformed,
                  halvvchan_clipboard_dib_from_bmp(file_block.get(), file.size(), &out, &refused))
            << c.name;
    }
    // The PNG signature and the length of a first chunk, which then never comes; a reader that
    // trusts the 13 would run past these 12 bytes.
    const Bytes not_png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    const auto block = exact_copy(not_png);
    Bytes out;
    uint64_t refused = 0;
    EXPECT_EQ(halv_image_result::malformed,
              halvvchan_clipboard_dib_from_png(block.get(), not_png.size(), &out, &refused));
}

TEST(ClipboardImageCodec, ReceivedBodiesBecomeFilesThatReadBack) {
    DibShape fields32;
    fields32.bits = 32, fields32.compression = 3, fields32.masks = {0xFF, 0xFF00, 0xFF0000};
    DibShape top_down24;
    top_down24.height = -2;
    // Four colours, each pixel an index into them.
    DibShape palette8;
    palette8.bits = 8, palette8.colours_used = 6;
    // Entry i holds the colour of column i % 3 and row i / 3, matching the pixel index y * 3 + x
    // used below: index 5 is (2, 1). The mask clears the alpha, as the fourth byte of a table
    // entry is 0.
    for (int i = 0; i < 6; ++i) palette8.palette.push_back(colour_at(i % 3, i / 3).rgb() & 0xFFFFFF);
    struct Case {
        const char *name;
        Bytes dib;
        // What lies in front of the pixels: the 14-byte file header, the 40-byte bitmap header,
        // then 12 bytes of masks or 6 x 4 bytes of colour table. A wrong offset would make Qt read
        // the picture shifted.
        uint32_t pixel_offset;
        // Bodies with a colour table are offered as BMP and refused as PNG; the refusal is
        // asserted as well.
        bool has_png;
    } cases[] = {
        {"24 bpp", make_dib(DibShape{}, bgr), 14 + 40, true},
        {"24 bpp top-down", make_dib(top_down24, bgr), 14 + 40, true},
        {"32 bpp with bit fields", make_dib(fields32, rgba), 14 + 40 + 12, true},
        {"8 bpp with a colour table",
         make_dib(palette8, [](int x, int y) { return Bytes{static_cast<unsigned char>(y * 3 + x)}; }), 14 + 40 + 6 * 4,
         false},
    };
    for (const auto &c : cases) {
        Bytes bmp;
        ASSERT_TRUE(halvvchan_clipboard_bmp_from_dib(c.dib.data(), c.dib.size(), &bmp)) << c.name;
        // The file header keeps the file size at offset 2 and the pixel offset at 10. Reading both
        // directly pins them down even if Qt's reader should be lenient about them.
        EXPECT_EQ(c.dib.size() + 14, u32_at(bmp, 2)) << c.name;
        EXPECT_EQ(c.pixel_offset, u32_at(bmp, 10)) << c.name;
        expect_test_picture(read_image(bmp, "BMP"), 3, 2, c.name);
        Bytes png;
        ASSERT_EQ(c.has_png, halvvchan_clipboard_png_from_dib(c.dib.data(), c.dib.size(), &png)) << c.name;
        if (c.has_png) expect_test_picture(read_image(png, "PNG"), 3, 2, c.name);
    }
}

// What a peer's 32 bpp body shows, read back from the PNG the body makes.
QImage shown(const Bytes &dib) {
    Bytes png;
    // A failed conversion gives a null image, which the caller checks before it reads pixels.
    if (!halvvchan_clipboard_png_from_dib(dib.data(), dib.size(), &png)) return QImage();
    // ARGB32 keeps the colours unmultiplied, so they can be compared exactly even at low alpha; a
    // premultiplied format would round them.
    return read_image(png, "PNG").convertToFormat(QImage::Format_ARGB32);
}

// A body received and offered as image/png and image/bmp comes back the same
// from either file, its transparency included.
TEST(ClipboardImageCodec, BothRoutesGiveTheSamePixels) {
    // Gives 40, 100, 160 in the upper row and 130, 190, 250 in the lower one. The values differ,
    // and none is 0 or 255, so alpha that was lost, forced to opaque or moved to another pixel is
    // noticed.
    auto alpha_at = [](int x, int y) { return static_cast<unsigned char>(40 + 60 * x + 90 * y); };
    auto rgba_translucent = [&](int x, int y) {
        Bytes bytes = rgba(x, y);
        bytes[3] = alpha_at(x, y);
        return bytes;
    };
    auto bgra_translucent = [&](int x, int y) {
        Bytes bytes = bgr(x, y);
        bytes.push_back(alpha_at(x, y));
        return bytes;
    };
    DibShape ours;
    // There is no mask for alpha here, yet the fourth byte is expected to count as alpha; the V5
    // body below names it with a mask of its own.
    ours.bits = 32, ours.compression = 3, ours.masks = {0xFF, 0xFF00, 0xFF0000};
    DibShape v5;
    v5.header_size = 124, v5.bits = 32, v5.compression = 3;
    v5.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    DibShape plain;
    plain.bits = 32;
    struct Case {
        const char *name;
        Bytes dib;
        // False for the plain body, whose fourth bytes are 0 and which has to come out opaque, not
        // invisible.
        bool translucent;
    } cases[] = {
        {"40-byte header with bit fields, alpha in the fourth byte", make_dib(ours, rgba_translucent), true},
        {"V5 header with an alpha mask", make_dib(v5, bgra_translucent), true},
        {"plain 32 bpp", make_dib(plain, bgrx), false},
    };
    for (const auto &c : cases) {
        Bytes png, bmp, from_png, from_bmp;
        uint64_t refused = 0;
        ASSERT_TRUE(halvvchan_clipboard_png_from_dib(c.dib.data(), c.dib.size(), &png)) << c.name;
        ASSERT_TRUE(halvvchan_clipboard_bmp_from_dib(c.dib.data(), c.dib.size(), &bmp)) << c.name;
        // Takes both files back to bodies the way a copied picture goes, so each route is a full
        // round trip: body to file to body. Viewing the two results through shown() puts them on
        // equal terms.
        ASSERT_EQ(halv_image_result::ok, halvvchan_clipboard_dib_from_png(png.data(), png.size(), &from_png, &refused));
        ASSERT_EQ(halv_image_result::ok, halvvchan_clipboard_dib_from_bmp(bmp.data(), bmp.size(), &from_bmp, &refused));
        const QImage by_png = shown(from_png), by_bmp = shown(from_bmp);
        ASSERT_FALSE(by_png.isNull()) << c.name;
        ASSERT_FALSE(by_bmp.isNull()) << c.name;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // The colour without its alpha, joined with the alpha expected for this pixel: at
                // (1, 0) that is 100 for a translucent body and 0xFF for the plain one.
                const QRgb expected = (colour_at(x, y).rgb() & 0xFFFFFFu) |
                                      uint32_t(c.translucent ? alpha_at(x, y) : 0xFF) << 24;
                EXPECT_EQ(expected, by_png.pixel(x, y)) << c.name << " by PNG at " << x << "," << y;
                EXPECT_EQ(expected, by_bmp.pixel(x, y)) << c.name << " by BMP at " << x << "," << y;
            }
    }
}

}  // namespace
