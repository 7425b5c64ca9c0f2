/*
 * Converts between device-independent bitmap bodies (header, masks, colour table, rows) and BMP or
 * PNG files held in memory. Input that is already a bitmap goes through parse_dib, which fills a
 * DibLayout, and then rows_fit, which must pass before a row is read; the PNG reader builds its
 * body from libpng's output instead. Bodies made here are bottom-up, either 24 bpp as B, G, R or
 * 32 bpp as R, G, B, A with masks. Calls share no state: results go into the caller's vector.
 */
#include "clipboard_image_codec.h"
#include "clipboard_protocol.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kLargestHeaderSize = 124;
constexpr uint32_t kFileHeaderSize = HALV_CLIPBOARD_BMP_FILE_HEADER_SIZE;
// Offset 52, where three 4-byte masks behind a 40-byte header end; an alpha mask after them ends
// at 56.
constexpr uint32_t kMasksEnd = kInfoHeaderSize + 12;  // red, green and blue masks
constexpr uint32_t kAlphaMaskEnd = kMasksEnd + 4;
constexpr uint32_t kPlainRgb = 0;
constexpr uint32_t kBitFields = 3;
// The masks this family writes for 32 bpp, with the alpha in the fourth byte.
constexpr uint32_t kRedMask = 0x000000FF, kGreenMask = 0x0000FF00, kBlueMask = 0x00FF0000;

uint32_t u32_at(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16_at(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put_u32(std::vector<unsigned char> &out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}
void put_u16(std::vector<unsigned char> &out, uint16_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// What parse_dib learned of a body. Offsets count from the body's start, not from a file's.
// masks[3] stays 0 unless the body uses bit fields and its header is long enough to hold an alpha
// mask.
struct DibLayout {
    uint32_t header_size = 0;
    uint32_t width = 0;
    uint32_t rows = 0;
    bool top_down = false;
    uint16_t bits_per_pixel = 0;
    uint32_t compression = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    uint64_t table_offset = 0;
    uint64_t pixel_offset = 0;  // from the start of the body, header + masks + table
    uint64_t stride = 0;
};

bool known_depth(uint16_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// For bodies without bit fields: 32 bpp keeps blue in the lowest byte, 16 bpp gives each channel
// five bits. Other depths keep zero masks, since no pixel of theirs is read through a mask here.
void default_masks(DibLayout *layout) {
    if (layout->bits_per_pixel == 32) {
        layout->masks[0] = 0x00FF0000, layout->masks[1] = 0x0000FF00, layout->masks[2] = 0x000000FF;
    } else if (layout->bits_per_pixel == 16) {
        layout->masks[0] = 0x7C00, layout->masks[1] = 0x03E0, layout->masks[2] = 0x001F;
    }
}

// Reads what the header says and checks that header, masks and colour table
// lie within the body; the rows are checked against the offset in use.
bool parse_dib(const unsigned char *dib, size_t size, DibLayout *layout) {
    if (dib == nullptr || size < kInfoHeaderSize) return false;
    layout->header_size = u32_at(dib);
    if (layout->header_size < kInfoHeaderSize || layout->header_size > kLargestHeaderSize || layout->header_size > size)
        return false;
    const auto width = static_cast<int32_t>(u32_at(dib + 4));
    const auto height = static_cast<int32_t>(u32_at(dib + 8));
    const uint16_t planes = u16_at(dib + 12);
    layout->bits_per_pixel = u16_at(dib + 14);
    layout->compression = u32_at(dib + 16);
    const uint32_t colours_used = u32_at(dib + 32);
    // Refusing INT32_MIN keeps the row count at 2^31 - 1 or less, which the multiplication in
    // rows_fit relies on.
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1) return false;
    if (!known_depth(layout->bits_per_pixel)) return false;
    const bool bit_fields = layout->compression == kBitFields;
    // Run-length and embedded forms are refused: their rows have no fixed stride, so source_row
    // could not find them.
    if (layout->compression != kPlainRgb &&
        !(bit_fields && (layout->bits_per_pixel == 16 || layout->bits_per_pixel == 32)))
        return false;
    layout->width = static_cast<uint32_t>(width);
    layout->rows = static_cast<uint32_t>(height < 0 ? -int64_t(height) : height);
    layout->top_down = height < 0;
    uint64_t after_header = layout->header_size;
    if (bit_fields) {
        // A 40-byte header keeps its three masks behind it, larger ones
        // inside; either way they end 52 bytes in, and what follows them
        // starts no earlier. The alpha mask is inside a header of 56 or more.
        after_header = std::max<uint64_t>(after_header, kMasksEnd);
        // Must precede the mask reads. A 40-byte header in a 48-byte body has passed every check
        // so far, yet its masks would run to offset 52.
        if (after_header > size) return false;
        for (int i = 0; i < 3; ++i) layout->masks[i] = u32_at(dib + kInfoHeaderSize + 4 * i);
        if (layout->header_size >= kAlphaMaskEnd) layout->masks[3] = u32_at(dib + kMasksEnd);
    } else {
        default_masks(layout);
    }
    // A palette cannot have more entries than the depth has values, and a count of 0 means a full
    // one at 8 bpp or less. An 8 bpp body with a 40-byte header and count 0 has 256 entries of 4
    // bytes, so its pixels start at 40 + 1024 = 1064. Deeper images may still carry a table, which
    // has to be skipped.
    const uint64_t table_limit = layout->bits_per_pixel >= 32 ? UINT32_MAX : uint64_t(1) << layout->bits_per_pixel;
    const uint64_t entries = colours_used != 0 ? colours_used : (layout->bits_per_pixel <= 8 ? table_limit : 0);
    if (entries > table_limit) return false;
    layout->table_offset = after_header;
    layout->pixel_offset = after_header + entries * 4;
    // Rows are padded to 4 bytes: 5 pixels at 24 bpp are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes for 15 used.
    layout->stride = (uint64_t(layout->width) * layout->bits_per_pixel + 31) / 32 * 4;
    return layout->pixel_offset <= size;
}

bool rows_fit(const DibLayout &layout, uint64_t pixel_offset, size_t size) {
    // The offset is compared first so that the subtraction cannot wrap. The product fits in 64
    // bits because parse_dib keeps width and rows below 2^31 and the depth at 32 or less.
    return pixel_offset <= size && layout.stride * layout.rows <= size - pixel_offset;
}

uint64_t out_stride(uint32_t width, uint32_t bits) { return (uint64_t(width) * bits + 31) / 32 * 4; }

// Writes 40 bytes for 24 bpp, or 52 for 32 bpp with the three masks behind the header. The
// positive height declares the rows bottom-up, so callers must append them in that order. Callers
// check the image bound first, which keeps the size field within 32 bits.
void write_dib_header(std::vector<unsigned char> &out, uint32_t width, uint32_t rows, uint16_t bits) {
    put_u32(out, kInfoHeaderSize);
    put_u32(out, width);
    put_u32(out, rows);
    put_u16(out, 1);
    put_u16(out, bits);
    put_u32(out, bits == 32 ? kBitFields : kPlainRgb);
    put_u32(out, static_cast<uint32_t>(out_stride(width, bits) * rows));
    for (int i = 0; i < 4; ++i) put_u32(out, 0);
    if (bits == 32) {
        put_u32(out, kRedMask);
        put_u32(out, kGreenMask);
        put_u32(out, kBlueMask);
    }
}

// A channel scaled to 8 bits; a missing mask reads as `absent`.
unsigned char channel(uint32_t pixel, uint32_t mask, unsigned char absent) {
    // Without this exit the search for the mask's lowest set bit would shift past the width of the
    // type.
    if (mask == 0) return absent;
    unsigned shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const uint32_t field = mask >> shift;
    unsigned bits = 0;
    while (bits < 32 && ((field >> bits) & 1u) != 0) ++bits;
    const uint32_t value = (pixel & mask) >> shift;
    // Wide fields keep their top eight bits; narrow ones are stretched so that the full value
    // becomes 255. With the five-bit mask 0x7C00, a field of 31 gives 255 and one of 16 gives 16 *
    // 255 / 31 = 131.
    if (bits >= 8) return static_cast<unsigned char>(value >> (bits - 8));
    return static_cast<unsigned char>(value * 255u / ((1u << bits) - 1u));
}

// The source row that holds image row `y` (0 at the top).
const unsigned char *source_row(const unsigned char *pixels, const DibLayout &layout, uint32_t y) {
    // In a bottom-up image of 3 rows, image row 0 is stored row 2.
    const uint32_t stored = layout.top_down ? y : layout.rows - 1 - y;
    return pixels + layout.stride * stored;
}

// The alpha mask a 32 bpp body carries. A 40-byte header has no room for one,
// but this family's own masks put the alpha in the fourth byte.
uint32_t alpha_mask_of(const DibLayout &layout) {
    // An explicit mask wins. A result of 0 means the fourth byte carries no alpha, and callers
    // then treat the image as opaque.
    if (layout.masks[3] != 0) return layout.masks[3];
    if (layout.compression == kBitFields && layout.header_size == kInfoHeaderSize && layout.masks[0] == kRedMask &&
        layout.masks[1] == kGreenMask && layout.masks[2] == kBlueMask)
        return 0xFF000000u;
    return 0;
}

}  // namespace

halv_image_result halvvchan_clipboard_dib_from_bmp(const unsigned char *file, size_t size,
                                                   std::vector<unsigned char> *dib, uint64_t *refused_size) {
    if (file == nullptr || size < kFileHeaderSize || file[0] != 'B' || file[1] != 'M')
        return halv_image_result::malformed;
    const unsigned char *body = file + kFileHeaderSize;
    const size_t body_size = size - kFileHeaderSize;
    DibLayout layout;
    if (!parse_dib(body, body_size, &layout)) return halv_image_result::malformed;
    const uint32_t header = layout.header_size;
    // Narrower than parse_dib, which also accepts other header sizes and the depths of 1, 4, 8 and
    // 16 bits.
    if ((header != kInfoHeaderSize && header != 108 && header != 124) ||
        (layout.bits_per_pixel != 24 && layout.bits_per_pixel != 32))
        return halv_image_result::malformed;
    // Files may leave a gap before the rows; the file header says where they are.
    const uint32_t offset_in_file = u32_at(file + 10);
    uint64_t pixel_offset = layout.pixel_offset;
    // The file's own offset is taken only if it lies at or beyond the computed start and all rows
    // fit behind it; otherwise the computed start stands and is checked below. The first
    // comparison also keeps the subtraction from wrapping.
    if (offset_in_file >= kFileHeaderSize + layout.pixel_offset &&
        rows_fit(layout, offset_in_file - kFileHeaderSize, body_size))
        pixel_offset = offset_in_file - kFileHeaderSize;
    if (!rows_fit(layout, pixel_offset, body_size)) return halv_image_result::malformed;
    const uint16_t bits = layout.bits_per_pixel;
    // Comes before the output is sized, so an oversized image costs no allocation. Every refusal
    // up to here leaves *dib as it was; refused_size is written only for too_large.
    if (!halvvchan_clipboard_image_within_limits(layout.width, layout.rows, bits, refused_size))
        return halv_image_result::too_large;

    const unsigned char *pixels = body + pixel_offset;
    const uint64_t stride = out_stride(layout.width, bits);
    dib->clear();
    dib->reserve(kInfoHeaderSize + 12 + stride * layout.rows);
    write_dib_header(*dib, layout.width, layout.rows, bits);
    const size_t rows_start = dib->size();
    // Zero fill settles the padding bytes, which the row copies below do not touch.
    dib->resize(rows_start + stride * layout.rows, 0);
    const uint32_t alpha = bits == 32 ? alpha_mask_of(layout) : 0;
    for (uint32_t k = 0; k < layout.rows; ++k) {
        // Output row k counts from the bottom, while source_row counts from the top: with 3 rows,
        // k = 0 asks for image row 2. A top-down source is thereby turned over.
        const unsigned char *in = source_row(pixels, layout, layout.rows - 1 - k);
        unsigned char *out = dib->data() + rows_start + stride * k;
        if (bits == 24) {
            std::memcpy(out, in, size_t(layout.width) * 3);
            continue;
        }
        // Rewrites each pixel to the R, G, B, A byte order that the header's masks declare,
        // whatever masks the source had. If the source has no alpha mask, the fourth byte becomes
        // 0xFF, fully opaque.
        for (uint32_t x = 0; x < layout.width; ++x, in += 4, out += 4) {
            const uint32_t pixel = u32_at(in);
            out[0] = channel(pixel, layout.masks[0], 0);
            out[1] = channel(pixel, layout.masks[1], 0);
            out[2] = channel(pixel, layout.masks[2], 0);
            out[3] = channel(pixel, alpha, 0xFF);
        }
    }
    return halv_image_result::ok;
}

halv_image_result halvvchan_clipboard_dib_from_png(const unsigned char *file, size_t size,
                                                   std::vector<unsigned char> *dib, uint64_t *refused_size) {
    png_image image;
    // libpng's simplified reader requires a zeroed structure with its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (file == nullptr || !png_image_begin_read_from_memory(&image, file, size)) return halv_image_result::malformed;
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const uint16_t bits = alpha ? 32 : 24;
    // The dimensions come from the PNG header alone, so a small file that declares a huge image is
    // turned away before its pixel buffer is allocated.
    if (image.width == 0 || image.height == 0 ||
        !halvvchan_clipboard_image_within_limits(image.width, image.height, bits, refused_size)) {
        // Leaving before png_image_finish_read means the reader's state has to be released here.
        // Width and height remain readable afterwards.
        png_image_free(&image);
        return image.width == 0 || image.height == 0 ? halv_image_result::malformed : halv_image_result::too_large;
    }
    // Setting the format between the two libpng calls asks for conversion, so palette, grey and
    // 16-bit files also arrive as 8-bit colour. The orders match what write_dib_header declares
    // for each depth.
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_BGR;
    const size_t channels = alpha ? 4 : 3;
    std::vector<unsigned char> decoded(size_t(image.width) * image.height * channels);
    // A negative stride puts the bottom row first, as the body wants it.
    const auto row_bytes = static_cast<png_int_32>(image.width * channels);
    // No background colour is needed, since BGR is requested only when the file has no alpha to
    // remove.
    if (!png_image_finish_read(&image, nullptr, decoded.data(), -row_bytes, nullptr)) {
        png_image_free(&image);
        return halv_image_result::malformed;
    }
    const uint64_t stride = out_stride(image.width, bits);
    dib->clear();
    write_dib_header(*dib, image.width, image.height, bits);
    const size_t rows_start = dib->size();
    dib->resize(rows_start + stride * image.height, 0);
    // Decoded rows are packed without padding, so each is copied to its padded place: a 5-pixel
    // row without alpha moves from multiples of 15 to multiples of 16.
    for (uint32_t k = 0; k < image.height; ++k)
        std::memcpy(dib->data() + rows_start + stride * k, decoded.data() + size_t(row_bytes) * k, size_t(row_bytes));
    return halv_image_result::ok;
}

// Succeeds only if all rows lie within the body, and leaves *facts untouched otherwise. Depths
// other than 24 and 32 still succeed, with has_png false, matching what
// halvvchan_clipboard_png_from_dib accepts.
bool halvvchan_clipboard_dib_facts(const unsigned char *dib, size_t size, halv_dib_facts *facts) {
    DibLayout layout;
    if (!parse_dib(dib, size, &layout) || !rows_fit(layout, layout.pixel_offset, size)) return false;
    facts->width = layout.width;
    facts->height = layout.rows;
    facts->bits_per_pixel = layout.bits_per_pixel;
    facts->has_png = layout.bits_per_pixel == 24 || layout.bits_per_pixel == 32;
    return true;
}

bool halvvchan_clipboard_bmp_file_header(const unsigned char *dib, size_t size,
                                         unsigned char header[HALV_CLIPBOARD_BMP_FILE_HEADER_SIZE]) {
    DibLayout layout;
    if (!parse_dib(dib, size, &layout) || !rows_fit(layout, layout.pixel_offset, size)) return false;
    // The file size field has 32 bits and counts the file header as well as the body.
    if (size > UINT32_MAX - kFileHeaderSize) return false;
    std::memset(header, 0, kFileHeaderSize);
    header[0] = 'B';
    header[1] = 'M';
    halvvchan_clipboard_put_u32(header + 2, static_cast<uint32_t>(size + kFileHeaderSize));
    // Past the masks and the colour table too, or readers take them for pixels.
    halvvchan_clipboard_put_u32(header + 10, static_cast<uint32_t>(kFileHeaderSize + layout.pixel_offset));
    return true;
}

bool halvvchan_clipboard_bmp_from_dib(const unsigned char *dib, size_t size, std::vector<unsigned char> *bmp) {
    unsigned char header[kFileHeaderSize];
    // The body is validated before *bmp is cleared, so a refusal keeps the old contents. After
    // that the whole body is copied unchanged, so dib must not point into *bmp.
    if (!halvvchan_clipboard_bmp_file_header(dib, size, header)) return false;
    bmp->clear();
    bmp->reserve(size + kFileHeaderSize);
    bmp->insert(bmp->end(), header, header + kFileHeaderSize);
    bmp->insert(bmp->end(), dib, dib + size);
    return true;
}

namespace {

// Called by libpng, which is C code that a C++ exception must not pass through. A failed
// allocation is turned into png_error, which jumps back to the setjmp in write_png and makes it
// return false.
void append_to_png(png_structp writer, png_bytep data, png_size_t length) {
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(writer));
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc &) {
        png_error(writer, "out of memory");
    }
}

// Nothing to flush in memory, but a null here would select libpng's default, which takes the io
// pointer for a FILE.
void flush_png(png_structp) {}

// Image row `y` as R, G, B (and A) bytes.
void png_row(const DibLayout &layout, const unsigned char *pixels, uint32_t alpha, uint32_t y, unsigned char *out) {
    const unsigned char *in = source_row(pixels, layout, y);
    for (uint32_t x = 0; x < layout.width; ++x) {
        // 24 bpp pixels are stored B, G, R and PNG wants R, G, B, so the bytes are swapped without
        // using masks.
        if (layout.bits_per_pixel == 24) {
            *out++ = in[2], *out++ = in[1], *out++ = in[0];
            in += 3;
            continue;
        }
        const uint32_t pixel = u32_at(in);
        *out++ = channel(pixel, layout.masks[0], 0);
        *out++ = channel(pixel, layout.masks[1], 0);
        *out++ = channel(pixel, layout.masks[2], 0);
        // The fourth byte is written only with an alpha mask, in step with the row size and colour
        // type that write_png picks from the same value.
        if (alpha != 0) *out++ = channel(pixel, alpha, 0xFF);
        in += 4;
    }
}

// Row by row into libpng: besides the body and the file, one row is held.
bool write_png(const DibLayout &layout, const unsigned char *pixels, std::vector<unsigned char> *png) {
    // volatile: it lives across the setjmp below, which an optimised build
    // may otherwise keep in a register that libpng's longjmp restores.
    const volatile uint32_t alpha = layout.bits_per_pixel == 32 ? alpha_mask_of(layout) : 0;
    // Built before the setjmp, so a jump back from libpng skips no destructor and the buffer is
    // still freed on return.
    std::vector<unsigned char> row(size_t(layout.width) * (alpha != 0 ? 4 : 3));
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer == nullptr) return false;
    png_infop info = png_create_info_struct(writer);
    // With no error callbacks given, a libpng error lands here with a nonzero result. writer and
    // info are not changed after this point, so both still hold their values for the cleanup.
    // After such a failure *png may hold part of a file.
    if (info == nullptr || setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        return false;
    }
    png->clear();
    png_set_write_fn(writer, png, append_to_png, flush_png);
    png_set_IHDR(writer, info, layout.width, layout.rows, 8, alpha != 0 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    // PNG rows run from the top down; png_row finds each one through source_row, so either storage
    // order works.
    for (uint32_t y = 0; y < layout.rows; ++y) {
        png_row(layout, pixels, alpha, y, row.data());
        png_write_row(writer, row.data());
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return true;
}

}  // namespace

bool halvvchan_clipboard_png_from_dib(const unsigned char *dib, size_t size, std::vector<unsigned char> *png) {
    DibLayout layout;
    if (!parse_dib(dib, size, &layout) || !rows_fit(layout, layout.pixel_offset, size)) return false;
    // png_row reads every pixel as 3 or 4 bytes, so palette and 16 bpp bodies stop here.
    if (layout.bits_per_pixel != 24 && layout.bits_per_pixel != 32) return false;
    return write_png(layout, dib + layout.pixel_offset, png);
}
