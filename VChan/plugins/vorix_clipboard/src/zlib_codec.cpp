#include "zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t kWindow = 0x40000;      // bytes zlib may write per call
constexpr uint32_t kInputPiece = 0x10000;  // bytes zlib reads per call when compressing
constexpr uint32_t kScratch = 0x4000;      // bytes zlib writes per call when measuring

struct MallocBuffer {
    unsigned char *data = nullptr;
    uint64_t capacity = 0;
    ~MallocBuffer() { std::free(data); }
    bool grow_to(uint64_t wanted) {
        if (wanted <= capacity) return true;
        if (wanted > UINT32_MAX) return false;
        auto *grown = static_cast<unsigned char *>(std::realloc(data, wanted ? wanted : 1));
        if (grown == nullptr) return false;
        data = grown;
        capacity = wanted;
        return true;
    }
    unsigned char *release() {
        unsigned char *out = data;
        data = nullptr;
        return out;
    }
};

// zlib writes straight into the output block; when fewer than a window's
// bytes are free the block grows to twice what is needed.
bool make_room(MallocBuffer &out, uint64_t used) {
    const uint64_t needed = used + kWindow;
    if (needed <= out.capacity) return true;
    if (used >= UINT32_MAX) return false;
    return out.grow_to(std::min<uint64_t>(needed * 2, UINT32_MAX));
}

}  // namespace

bool compress_buffer(const unsigned char *input, uint32_t size, unsigned char **output, uint32_t *output_size,
                     uint32_t give_up_at, const std::function<bool()> &keep_going) {
    MallocBuffer out;
    if (!out.grow_to(std::max<uint32_t>(size, 64))) return false;
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    uint64_t used = 0;
    uint32_t fed = 0;
    int result = Z_OK;
    bool stopped = false;
    while (result != Z_STREAM_END) {
        if (keep_going && !keep_going()) {
            stopped = true;
            break;
        }
        if (stream.avail_in == 0 && fed < size) {
            const uint32_t piece = std::min(kInputPiece, size - fed);
            stream.next_in = const_cast<unsigned char *>(input) + fed;
            stream.avail_in = piece;
            fed += piece;
        }
        if (!make_room(out, used)) break;
        const uint64_t room = std::min<uint64_t>(out.capacity - used, UINT32_MAX);
        stream.next_out = out.data + used;
        stream.avail_out = static_cast<uInt>(room);
        result = deflate(&stream, fed == size ? Z_FINISH : Z_NO_FLUSH);
        used += room - stream.avail_out;
        if (result == Z_STREAM_ERROR || (result != Z_STREAM_END && used >= give_up_at)) break;
        // No progress without more input: the next round feeds the next piece.
        if (result == Z_BUF_ERROR) result = Z_OK;
    }
    deflateEnd(&stream);
    if (stopped || result != Z_STREAM_END || used >= give_up_at) return false;
    *output_size = static_cast<uint32_t>(used);
    *output = out.release();
    return true;
}

namespace {

// The size of the stream's output, read through a small scratch block;
// false for anything but one complete stream whose output fits in limit.
bool measure_inflated(const unsigned char *input, uint32_t size, uint32_t limit, uint32_t *inflated_size) {
    unsigned char scratch[kScratch];
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<unsigned char *>(input);
    stream.avail_in = size;
    uint64_t total = 0;
    int result = Z_OK;
    while (result == Z_OK && total <= limit) {
        stream.next_out = scratch;
        stream.avail_out = kScratch;
        result = inflate(&stream, Z_NO_FLUSH);
        total += kScratch - stream.avail_out;
        // Input used up without the stream's end: the body was cut short.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END || total > limit) return false;
    *inflated_size = static_cast<uint32_t>(total);
    return true;
}

}  // namespace

// Measured first, then inflated once into a block of its exact size: a
// growing block would hold its old and new copies at once while it moves,
// and a body past the limit costs no memory at all.
bool decompress_buffer(const unsigned char *input, uint32_t size, unsigned char **output, uint32_t *output_size,
                       uint32_t limit) {
    uint32_t inflated_size = 0;
    if (!measure_inflated(input, size, limit, &inflated_size)) return false;
    MallocBuffer out;
    if (!out.grow_to(std::max<uint32_t>(inflated_size, 1))) return false;
    if (!decompress_into(input, size, out.data, inflated_size)) return false;
    *output_size = inflated_size;
    *output = out.release();
    return true;
}

bool decompress_into(const unsigned char *input, uint32_t size, unsigned char *output, uint32_t output_size) {
    unsigned char spare = 0;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<unsigned char *>(input);
    stream.avail_in = size;
    stream.next_out = output_size != 0 ? output : &spare;
    stream.avail_out = output_size;
    int result = inflate(&stream, Z_FINISH);
    const bool filled = stream.avail_out == 0;
    // A stream that goes on past the room it was given is not this body.
    if (result == Z_BUF_ERROR && filled) {
        stream.next_out = &spare;
        stream.avail_out = 1;
        result = inflate(&stream, Z_FINISH);
        if (stream.avail_out == 0) result = Z_BUF_ERROR;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && filled;
}
