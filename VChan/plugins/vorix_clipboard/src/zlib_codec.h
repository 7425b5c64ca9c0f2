// Whole-buffer zlib routines. The out buffer is allocated with malloc by the
// routine and released with free by the caller. Given a store of kept
// blocks, a routine writes into one of them when one is large enough, and
// hands back to the store a block it does not return.
#pragma once

#include <cstdint>
#include <functional>

class KeptBlocks;

// Gives up (false) once the output reaches give_up_at bytes: a sender has no
// use for a zlib body that is not smaller than the input. The input is taken
// in pieces of a few milliseconds' work; before each, `keep_going` (when
// given) may stop the work (false), so a thread that is asked to end never
// stays long inside zlib.
bool compress_buffer(const unsigned char *input, uint32_t size, unsigned char **output, uint32_t *output_size,
                     uint32_t give_up_at = UINT32_MAX, const std::function<bool()> &keep_going = {},
                     KeptBlocks *kept = nullptr);
// Succeeds only for one complete zlib stream whose output fits in limit bytes.
bool decompress_buffer(const unsigned char *input, uint32_t size, unsigned char **output, uint32_t *output_size,
                       uint32_t limit, KeptBlocks *kept = nullptr);
// Inflates one complete zlib stream into exactly `output_size` bytes at
// `output`; false for any other stream, shorter or longer.
bool decompress_into(const unsigned char *input, uint32_t size, unsigned char *output, uint32_t output_size);
