/*
 * Converts between PNG files and Picture words through libpng's simplified API, using one pixel
 * format for both directions. Reading parses the header, checks the size, then decodes into a
 * local picture, so the caller's picture changes only on success. Failures return false with the
 * path and the reason in `error`.
 */
#include "stand_in/vorix_session/pattern_check/png_image.h"

#include <png.h>

namespace vorix_standin {
namespace {

// On a little-endian machine BGRA bytes are the words 0xAARRGGBB.
constexpr png_uint_32 kFormat = PNG_FORMAT_BGRA;

}  // namespace

bool read_png(const std::string& path, Picture& picture, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    // The header already gives the size, so this runs before the pixel buffer is allocated; at the
    // limit that buffer takes 1 GiB.
    if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
        error = path + ": " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                " is not a picture size this checker reads";
        // The begin call has allocated read state, which must be released when the read is not
        // finished.
        png_image_free(&image);
        return false;
    }
    image.format = kFormat;
    Picture read;
    read.width = static_cast<int>(image.width);
    read.height = static_cast<int>(image.height);
    read.pixels.resize(static_cast<size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, read.pixels.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    // Makes each pixel opaque, so comparing whole words depends on colour alone: 0x00123456
    // becomes 0xff123456.
    for (uint32_t& pixel : read.pixels) pixel |= 0xff000000u;
    picture = std::move(read);
    return true;
}

bool write_png(const std::string& path, const Picture& picture, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = kFormat;
    // Row stride 0 means tightly packed rows, so `pixels` must hold width * height words.
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        return false;
    }
    return true;
}

}  // namespace vorix_standin
