// Version-1 and pseudo version-2 session tags and the Mireth overlay.
#include <cstring>

#include "base64_alphabet.h"
#include "halv_event.h"
#include "halv_session_tag.h"

namespace {

constexpr size_t kBlockBytes = 33;  // blocks 1 and 2
constexpr size_t kBlockChars = 44;
constexpr size_t kBlock3Bytes = 9;  // 8 random bytes and a zero byte
constexpr size_t kBlock3RandomBytes = 8;
constexpr size_t kBlock3Chars = 12;
constexpr size_t kTypeChars = 4;
// The parts lie at 4, 48 and 92, and the last ends at 104. The block sizes are multiples of three
// bytes, so their base64 form needs no padding.
constexpr size_t kBlock1At = kTypeChars;
constexpr size_t kBlock2At = kBlock1At + kBlockChars;
constexpr size_t kBlock3At = kBlock2At + kBlockChars;
constexpr size_t kHalfValue = HALV_TAG_VALUE_SIZE / 2;
constexpr size_t kValueAt = 16;  // bytes 16..31 of blocks 1 and 2
constexpr size_t kFlagsByte = 32;
constexpr char kTypeMarker[] = "SCS1";
constexpr char kTagPrefix[] = "SCS";
constexpr char kPadding = 'X';

static_assert(kBlock3At + kBlock3Chars == HALV_TAG_V1_LENGTH, "a version-1 tag has 104 characters");
static_assert((HALV_MIRETH_MARKER & ~HALV_MIRETH_MARKER_MASK) == 0, "the marker lies in its reserved bits");

// The last two characters of a 33-byte block encode the low four bits of
// byte 31 (left zero here) and all of byte 32. These two make byte 32 read
// `byte`.
struct BlockTail {
    char first;
    char second;
};
// The first character carries the top two bits of `byte`, the second the low six: 0x85 gives
// alphabet entries 2 and 5. As the shift leaves only two bits, the four bits belonging to byte 31
// are zero.
constexpr BlockTail tail_for(uint8_t byte) {
    return {halv_event_internal::kBase64Alphabet[byte >> 6], halv_event_internal::kBase64Alphabet[byte & 0x3F]};
}
// The low marker byte goes to block 1 and the high one to block 2, the same split read_flags puts
// together again.
constexpr BlockTail kPseudoV2Tail1 = tail_for(static_cast<uint8_t>(HALV_MIRETH_MARKER & 0xFF));
constexpr BlockTail kPseudoV2Tail2 = tail_for(static_cast<uint8_t>(HALV_MIRETH_MARKER >> 8));

struct DecodedBlocks {
    uint8_t block_1[kBlockBytes];
    uint8_t block_2[kBlockBytes];
};

// Compares only the first three characters, so both '1' and '2' are accepted in the fourth. The
// text must have at least 104 characters and may be longer; strnlen stops there.
bool is_tag(const char* tag) {
    return tag != nullptr && strncmp(tag, kTagPrefix, strlen(kTagPrefix)) == 0 &&
           strnlen(tag, HALV_TAG_V1_LENGTH) == HALV_TAG_V1_LENGTH;
}

int decode_blocks(const char* tag, DecodedBlocks* blocks) {
    int result = halv_util_convert_from_base64(tag + kBlock1At, kBlockChars, blocks->block_1, kBlockBytes);
    if (result == HALV_OK)
        result = halv_util_convert_from_base64(tag + kBlock2At, kBlockChars, blocks->block_2, kBlockBytes);
    return result;
}

// Encodes `block_bytes` bytes, of which the first `random_bytes` are random and the others stay
// zero. Block 3 uses this to get its ninth, zero byte. `room` is the space from `at` to the end of
// the tag buffer, not the size of the block.
int encode_random_block(char* at, size_t random_bytes, size_t block_bytes, size_t room) {
    uint8_t bytes[kBlockBytes] = {};
    const int result = halv_util_generate_random_numbers(bytes, random_bytes);
    if (result != HALV_OK) return result;
    return halv_util_convert_to_base64(bytes, block_bytes, at, room);
}

void clear_parse_outputs(uint8_t* block_1, uint8_t* block_2, char* block_3) {
    if (block_1 != nullptr) memset(block_1, 0, HALV_TAG_VALUE_SIZE);
    if (block_2 != nullptr) memset(block_2, 0, HALV_TAG_VALUE_SIZE);
    if (block_3 != nullptr) block_3[0] = '\0';
}

// The halves are crossed: the first half of the value goes to block 2 and the second to block 1.
// Bytes 0 to 15 of both blocks keep their content. read_value must mirror this.
void store_value(DecodedBlocks* blocks, const uint8_t* value) {
    memcpy(blocks->block_1 + kValueAt, value + kHalfValue, kHalfValue);
    memcpy(blocks->block_2 + kValueAt, value, kHalfValue);
}

void read_value(const DecodedBlocks& blocks, uint8_t* value) {
    memcpy(value + kHalfValue, blocks.block_1 + kValueAt, kHalfValue);
    memcpy(value, blocks.block_2 + kValueAt, kHalfValue);
}

int read_session_id(const char* tag, uint64_t* session_id) {
    // Holds the nine decoded bytes; only the first eight form the id.
    uint8_t block_3[kBlock3Bytes];
    const int result = halv_util_convert_from_base64(tag + kBlock3At, kBlock3Chars, block_3, sizeof block_3);
    if (result != HALV_OK) return result;
    // The session library reads the id in the machine's own byte order.
    memcpy(session_id, block_3, sizeof *session_id);
    return HALV_OK;
}

// Checks the marker of a version-1 tag's flags word and hands out the
// caller's flags; -500 when the peer does not speak the scheme.
int read_flags(const char* tag, const DecodedBlocks& blocks, uint16_t* flags) {
    // Block 2 holds the high byte: 0x12 there and 0x34 in block 1 give 0x1234.
    const uint16_t word = static_cast<uint16_t>(blocks.block_2[kFlagsByte] * 256 + blocks.block_1[kFlagsByte]);
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, 0, "parse_mireth_session_tag: session tag flags = 0x%4.4X", word);
    // Only a tag with '1' as its fourth character is checked. Others skip both tests below and
    // still get their flags with the marker bits removed.
    const bool checked = tag[3] == kTypeMarker[3];
    if (checked && (word & HALV_MIRETH_MARKER_MASK) != HALV_MIRETH_MARKER) {
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, HALV_ERR_SUSPICIOUS,
                                "parse_mireth_session_tag: Failed to detect magic "
                                "number! Server is not Mireth "
                                "compatible!");
        *flags = 0;
        return HALV_ERR_FAILURE;
    }
    // Unexpected flags are only logged; the caller still receives them.
    if (checked && (word & HALV_MIRETH_UNEXPECTED_FLAGS_MASK) != 0)
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 2, HALV_ERR_SUSPICIOUS,
                                "parse_mireth_session_tag: Detected unexpected "
                                "session tag flags! This might not "
                                "be an error!");
    *flags = static_cast<uint16_t>(word & ~HALV_MIRETH_MARKER_MASK);
    return HALV_OK;
}

}  // namespace

extern "C" {

// `out` must have room for HALV_TAG_BUFFER_SIZE characters. The parts are written front to back,
// and the first failing block stops the work, leaving an incomplete tag behind.
int halv_util_generate_version_1_scrambling_tag(char* out) {
    if (out == nullptr) return HALV_ERR_NULL_POINTER;
    memcpy(out, kTypeMarker, kTypeChars);
    int result = encode_random_block(out + kBlock1At, kBlockBytes, kBlockBytes, HALV_TAG_BUFFER_SIZE - kBlock1At);
    if (result == HALV_OK)
        result = encode_random_block(out + kBlock2At, kBlockBytes, kBlockBytes, HALV_TAG_BUFFER_SIZE - kBlock2At);
    if (result == HALV_OK)
        result =
            encode_random_block(out + kBlock3At, kBlock3RandomBytes, kBlock3Bytes, HALV_TAG_BUFFER_SIZE - kBlock3At);
    return result;
}

// Starts from a version-1 tag, then changes the type character, plants the marker and pads the
// end. A null `out` is caught by the first call.
int halv_util_generate_pseudo_version_2_tag(char* out) {
    const int result = halv_util_generate_version_1_scrambling_tag(out);
    if (result != HALV_OK) return result;
    out[3] = '2';
    // Overwrites characters 46 and 47, the end of block 1, and below 90 and 91, the end of block
    // 2. The marker is thus set without decoding and encoding the blocks again.
    out[kBlock2At - 2] = kPseudoV2Tail1.first;
    out[kBlock2At - 1] = kPseudoV2Tail1.second;
    out[kBlock3At - 2] = kPseudoV2Tail2.first;
    out[kBlock3At - 1] = kPseudoV2Tail2.second;
    memset(out + HALV_TAG_V1_LENGTH, kPadding, HALV_TAG_PSEUDO_V2_LENGTH - HALV_TAG_V1_LENGTH);
    out[HALV_TAG_PSEUDO_V2_LENGTH] = '\0';
    return HALV_OK;
}

// Outputs may be null and are then skipped. The first two receive decoded bytes, while block 3 is
// handed out as its 12 base64 characters plus a terminator, so its buffer needs 13.
int halv_util_parse_version_1_tag(const char* tag, uint8_t* block_1, uint8_t* block_2, char* block_3) {
    if (!is_tag(tag)) {
        // Text that is not a tag leaves zeroed outputs rather than old content.
        clear_parse_outputs(block_1, block_2, block_3);
        return HALV_ERR_INVALID_PARAM;
    }
    DecodedBlocks blocks{};
    const int result = decode_blocks(tag, &blocks);
    if (result != HALV_OK) return result;
    if (block_1 != nullptr) memcpy(block_1, blocks.block_1, HALV_TAG_VALUE_SIZE);
    if (block_2 != nullptr) memcpy(block_2, blocks.block_2, HALV_TAG_VALUE_SIZE);
    if (block_3 != nullptr) {
        memcpy(block_3, tag + kBlock3At, kBlock3Chars);
        block_3[kBlock3Chars] = '\0';
    }
    return HALV_OK;
}

// Replaces part of the random content of blocks 1 and 2 with `value` and the flags, keeping block
// 3. The tag is rewritten in place, so its buffer must have HALV_TAG_BUFFER_SIZE characters.
int halv_util_overlay_mireth_session_tag(char* tag, const uint8_t* value, uint16_t flags) {
    // Flags must stay out of the marker's bits; otherwise the OR below would mix the two and the
    // reader could not separate them.
    if ((flags & HALV_MIRETH_MARKER_MASK) != 0) {
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 1, HALV_ERR_INVALID_PARAM,
                                "halv_util_overlay_mireth_session_tag: flags_value "
                                "includes portions of magic "
                                "number: 0x%04x",
                                flags);
        return HALV_ERR_INVALID_PARAM;
    }
    if (value == nullptr) return HALV_ERR_NULL_POINTER;
    DecodedBlocks blocks{};
    // Text that is no tag, a null tag included, or whose blocks do not decode is left unchanged
    // and reported as success.
    if (!is_tag(tag) || decode_blocks(tag, &blocks) != HALV_OK) return HALV_OK;
    char block_3[kBlock3Chars + 1];
    memcpy(block_3, tag + kBlock3At, kBlock3Chars);
    block_3[kBlock3Chars] = '\0';
    uint8_t block_3_bytes[kBlock3Bytes];
    // The decoded bytes are not used; the call only tests that block 3 is valid before the tag is
    // modified.
    int result = halv_util_convert_from_base64(block_3, kBlock3Chars, block_3_bytes, sizeof block_3_bytes);
    if (result != HALV_OK) return result;

    store_value(&blocks, value);
    const uint16_t word = static_cast<uint16_t>(flags | HALV_MIRETH_MARKER);
    blocks.block_1[kFlagsByte] = static_cast<uint8_t>(word & 0xFF);
    blocks.block_2[kFlagsByte] = static_cast<uint8_t>(word >> 8);

    result =
        halv_util_convert_to_base64(blocks.block_1, kBlockBytes, tag + kBlock1At, HALV_TAG_BUFFER_SIZE - kBlock1At);
    if (result == HALV_OK)
        result =
            halv_util_convert_to_base64(blocks.block_2, kBlockBytes, tag + kBlock2At, HALV_TAG_BUFFER_SIZE - kBlock2At);
    if (result != HALV_OK) return result;
    // Puts block 3 back from the copy after the blocks before it were encoded with room reaching
    // over it, and ends the tag after character 104.
    memcpy(tag + kBlock3At, block_3, kBlock3Chars + 1);
    return HALV_OK;
}

// Null outputs are skipped. The value and the id are written before the flags are checked, so they
// may be filled even when the result is an error.
int halv_util_parse_mireth_session_tag(const char* tag, uint64_t* session_id, uint8_t* value, uint16_t* flags) {
    if (!is_tag(tag)) return HALV_ERR_INVALID_PARAM;
    DecodedBlocks blocks{};
    int result = decode_blocks(tag, &blocks);
    if (result != HALV_OK) return result;
    if (value != nullptr) read_value(blocks, value);
    if (session_id != nullptr) {
        result = read_session_id(tag, session_id);
        if (result != HALV_OK) return result;
    }
    if (flags != nullptr) return read_flags(tag, blocks, flags);
    return HALV_OK;
}

}  // extern "C"
