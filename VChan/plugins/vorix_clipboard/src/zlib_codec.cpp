#include "zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "clipboard_instance.h"
#include "kept_blocks.h"

namespace {

constexpr uint32_t kWindow = 0x40000;      // bytes zlib may write per call
constexpr uint32_t kInputPiece = 0x10000;  // bytes zlib reads per call when compressing

struct MallocBuffer {
    unsigned char *data = nullptr;
    uint64_t capacity = 0;
    KeptBlocks *kept = nullptr;
    ~MallocBuffer() {
        if (kept != nullptr)
            kept->give(data);
        else
            std::free(data);
    }
    // The first block: with a store, its largest block when that holds at
    // least `floor` bytes, else one of `first` bytes through the store.
    bool start(uint64_t first, uint64_t floor) {
        if (kept == nullptr) return grow_to(first);
        uint64_t size = 0;
        unsigned char *block = kept->take_largest(floor, &size);
        if (block == nullptr) block = kept->take(first, &size);
        if (block == nullptr) return false;
        data = block;
        capacity = std::min<uint64_t>(size, UINT32_MAX);
        return true;
    }
    bool grow_to(uint64_t wanted) {
        if (wanted <= capacity) return true;
        if (wanted > UINT32_MAX) return false;
        auto *grown = static_cast<unsigned char *>(std::realloc(data, wanted ? wanted : 1));
        if (grown == nullptr) return false;
        // The grown part is memory the system hands out fresh.
        if (kept != nullptr && wanted >= kHalvClipboardKeptBlock) kept->count_fresh();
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

// The unused tail goes back: in place on the heap, by unmapping past the
// allocator's mapping threshold; either way nothing is copied.
void shrink_to(MallocBuffer &out, uint64_t used) {
    if (used >= out.capacity) return;
    auto *exact = static_cast<unsigned char *>(std::realloc(out.data, std::max<uint64_t>(used, 1)));
    if (exact == nullptr) return;
    out.data = exact;
    out.capacity = std::max<uint64_t>(used, 1);
}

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
                     uint32_t give_up_at, const std::function<bool()> &keep_going, KeptBlocks *kept) {
    MallocBuffer out;
    out.kept = kept;
    // A kept block that holds a few windows grows as zlib needs; most text
    // shrinks to well below its size.
    if (!out.start(std::max<uint32_t>(size, 64), std::min<uint64_t>(size, 4 * uint64_t(kWindow)))) return false;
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
    // A block that goes back to the store keeps its room for the next body;
    // past the small blocks' bound only as much as one doubling would give
    // it: a block the size of the plain body would take the body block's
    // place there, though zlib wrote only its head (the unwritten tail goes
    // back without a copy).
    if (kept == nullptr)
        shrink_to(out, used);
    else if (out.capacity > kKeptBytes)
        shrink_to(out, std::min<uint64_t>(out.capacity, 2 * used + kWindow));
    *output_size = static_cast<uint32_t>(used);
    *output = out.release();
    return true;
}

namespace {

// The first block of an inflate: sixteen times the zlib body, more than text
// and screen images shrink by, so that most bodies fit in it; its unwritten
// tail costs no memory.
constexpr uint64_t kFirstBlockPerInputByte = 16;
constexpr uint64_t kSmallestFirstBlock = 0x10000;

}  // namespace

// Inflated once, into a block of several times the zlib body; a body that
// outgrows it moves once into a block of the limit's size. Pages take memory
// only once written, so the unwritten tail of either block costs none, and
// the body is never inflated twice nor moved more than once (past the
// allocator's mapping threshold glibc moves a block by remapping its pages,
// without a copy). The block lives only until the body reaches the clipboard.
// A body that goes past the limit stops there.
bool decompress_buffer(const unsigned char *input, uint32_t size, unsigned char **output, uint32_t *output_size,
                       uint32_t limit, KeptBlocks *kept) {
    MallocBuffer out;
    out.kept = kept;
    const uint64_t first =
        std::min<uint64_t>(std::max<uint64_t>(uint64_t(size) * kFirstBlockPerInputByte, kSmallestFirstBlock), limit);
    // A kept block as large as the last body inflated here serves a body like
    // it without a fresh page.
    if (!out.start(std::max<uint64_t>(first, 1), std::min<uint64_t>(kSmallestFirstBlock, limit))) return false;
    // Never more room than the limit, whatever block it got.
    out.capacity = std::max<uint64_t>(std::min<uint64_t>(out.capacity, limit), 1);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<unsigned char *>(input);
    stream.avail_in = size;
    uint64_t used = 0;
    int result = Z_OK;
    bool fits = true;
    while (result == Z_OK) {
        if (used == out.capacity) {
            if (out.capacity >= limit) {
                // Full at the limit: the body fits only if its stream ends here.
                unsigned char spare = 0;
                stream.next_out = &spare;
                stream.avail_out = 1;
                result = inflate(&stream, Z_NO_FLUSH);
                fits = stream.avail_out == 1;
                break;
            }
            if (!out.grow_to(limit)) break;
        }
        stream.next_out = out.data + used;
        stream.avail_out = static_cast<uInt>(out.capacity - used);
        result = inflate(&stream, Z_NO_FLUSH);
        used = out.capacity - stream.avail_out;
        // Input used up with room left and no stream end: the body was cut short.
        if (result == Z_BUF_ERROR || (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END || !fits || used > limit) return false;
    // The format buffer takes the block over and is kept or released by its
    // size: the unused tail goes now.
    shrink_to(out, used);
    *output_size = static_cast<uint32_t>(used);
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
