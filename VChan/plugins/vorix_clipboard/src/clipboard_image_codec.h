// Images between the desktop's files (BMP, PNG) and format 8, a
// device-independent bitmap: a header whose first u32 is its size, optional
// masks and colour table, then rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "clipboard_image_bound.h"

enum class halv_image_result { ok, malformed, too_large };


// A BMP file (40-byte, V4 or V5 header; 24 or 32 bpp; plain or bit fields;
// either row order) or a PNG file to the format-8 body: a 40-byte header,
// rows bottom-up; 24 bpp as B, G, R rows padded to 4 bytes; 32 bpp with bit
// fields R, G, B and the bytes R, G, B, A. `refused_size` receives the figure
// of a too-large image.
halv_image_result halvvchan_clipboard_dib_from_bmp(const unsigned char *file, size_t size,
                                                   std::vector<unsigned char> *dib, uint64_t *refused_size);
halv_image_result halvvchan_clipboard_dib_from_png(const unsigned char *file, size_t size,
                                                   std::vector<unsigned char> *dib, uint64_t *refused_size);

struct halv_dib_facts {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits_per_pixel = 0;
    bool has_png = false;  // only 24 and 32 bpp bodies have one
};

// What a received format-8 body says of itself, once its header, masks,
// colour table and rows are found to lie within it; false when they do not.
bool halvvchan_clipboard_dib_facts(const unsigned char *dib, size_t size, halv_dib_facts *facts);

#define HALV_CLIPBOARD_BMP_FILE_HEADER_SIZE 14u
// The file header a BMP file of the body puts in front of it; false when the
// body does not hold together.
bool halvvchan_clipboard_bmp_file_header(const unsigned char *dib, size_t size,
                                         unsigned char header[HALV_CLIPBOARD_BMP_FILE_HEADER_SIZE]);

// A received format-8 body to a BMP file, after checking that its header,
// masks, colour table and rows lie within the body.
bool halvvchan_clipboard_bmp_from_dib(const unsigned char *dib, size_t size, std::vector<unsigned char> *bmp);
// The same body as a PNG file; only 24 and 32 bpp bodies have one. The rows
// go to the encoder one at a time: no whole copy of the pixels is made.
bool halvvchan_clipboard_png_from_dib(const unsigned char *dib, size_t size, std::vector<unsigned char> *png);
