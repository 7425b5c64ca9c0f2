// Pictures as 0xffRRGGBB words, read from and written to PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorix_standin {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // row after row, 0xffRRGGBB

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// The longest side a picture may have; larger files are refused unread.
constexpr int kMaxPictureSide = 16384;

// False, with the reason in `error`, for a file that is missing, not a PNG,
// damaged or larger than kMaxPictureSide on a side.
bool read_png(const std::string& path, Picture& picture, std::string& error);
bool write_png(const std::string& path, const Picture& picture, std::string& error);

}  // namespace vorix_standin
