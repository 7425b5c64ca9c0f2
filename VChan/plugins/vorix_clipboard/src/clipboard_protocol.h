// What crosses the channel: the datagram header, the message kinds, the
// limits and the handshake states.
#pragma once

#include <cstdint>
#include <cstring>

// Fixes the framing and the numbers both halves must agree on. A message travels as one or more
// datagrams, each a 24-byte header and up to 3072 payload bytes, which together make the 3096-byte
// maximum. The receiver decodes the header, checks its length against what was delivered, and
// joins payloads until `last` is set. Clipboard content is handled only in the OPEN state, reached
// through the invite exchange.
#define HALV_CLIPBOARD_MAX_PAYLOAD 3072u
#define HALV_CLIPBOARD_MAX_DATAGRAM 3096u
// 20 MiB (20971520 bytes), which the receiver applies to the joined message as it crossed;
// inflated data has a limit of its own.
#define HALV_CLIPBOARD_MAX_SIZE 0x1400000u
#define HALV_CLIPBOARD_PROTOCOL_VERSION 2u
#define HALV_CLIPBOARD_HEADER_SIZE 24u
#define HALV_CLIPBOARD_OBJECT_ATTR_SIZE 268u
#define HALV_CLIPBOARD_FORMAT_NAME_UNITS 128u
#define HALV_CLIPBOARD_MAX_FORMATS 256u

#define HALV_CLIPBOARD_OP_CLEAR_CLIPBOARD 0u
#define HALV_CLIPBOARD_OP_ADD_FORMAT_TO_CLIPBOARD 1u

#define HALV_CLIPBOARD_COMPRESSION_NONE 0u
#define HALV_CLIPBOARD_COMPRESSION_ZLIB 1u

// For clip data the receiver looks at the operation as well as this type; a Clear is recognised by
// its operation alone.
#define HALV_CLIPBOARD_PACKET_INVITE 0u
#define HALV_CLIPBOARD_PACKET_INVITE_OK 1u
#define HALV_CLIPBOARD_PACKET_CLIP_DATA 2u
#define HALV_CLIPBOARD_PACKET_OBJECT_ATTR 3u

#define HALV_CLIPBOARD_DIRECTION_DISABLED 0u
#define HALV_CLIPBOARD_DIRECTION_BOTH 1u
#define HALV_CLIPBOARD_DIRECTION_CLIENT_TO_AGENT 2u
#define HALV_CLIPBOARD_DIRECTION_AGENT_TO_CLIENT 3u

#define HALV_CLIPBOARD_FORMAT_RTF 512u

#define HALV_CLIPBOARD_STATE_INIT 0u
#define HALV_CLIPBOARD_STATE_SEND_INVITE 1u
#define HALV_CLIPBOARD_STATE_WAITING_FOR_INVITE_OK 2u
#define HALV_CLIPBOARD_STATE_WAITING_FOR_INVITE 3u
#define HALV_CLIPBOARD_STATE_SEND_INVITE_OK 4u
#define HALV_CLIPBOARD_STATE_OPEN 5u
#define HALV_CLIPBOARD_STATE_UNSUPPORTED 6u

// The header as this side holds it; on the wire it is six u32 little-endian
// fields in this order.
struct sHALV_CLPBD_PACKET_HEADER {
    uint32_t operation;
    uint32_t compression;
    uint32_t packet_type;
    // Counts the bytes after the header, in this datagram only.
    uint32_t payload_length;
    uint32_t format_id;
    // Nonzero ends the message; until then, later datagrams must repeat the operation,
    // compression, type and format.
    uint32_t last;
};

// Assembled byte by byte, so neither host order nor alignment matters: 01 02 00 00 gives 513.
// Widening first keeps the shift by 24 out of signed int.
inline uint32_t halvvchan_clipboard_get_u32(const unsigned char *bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline void halvvchan_clipboard_put_u32(unsigned char *bytes, uint32_t value) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

// Reads 24 bytes unchecked, so the caller must first make sure that many arrived. The braces fill
// the fields by position: reordering the struct would change the wire meaning.
inline sHALV_CLPBD_PACKET_HEADER halvvchan_clipboard_read_header(const unsigned char *datagram) {
    return {halvvchan_clipboard_get_u32(datagram), halvvchan_clipboard_get_u32(datagram + 4),
            halvvchan_clipboard_get_u32(datagram + 8), halvvchan_clipboard_get_u32(datagram + 12),
            halvvchan_clipboard_get_u32(datagram + 16), halvvchan_clipboard_get_u32(datagram + 20)};
}

inline void halvvchan_clipboard_write_header(unsigned char *datagram, const sHALV_CLPBD_PACKET_HEADER &header) {
    halvvchan_clipboard_put_u32(datagram, header.operation);
    halvvchan_clipboard_put_u32(datagram + 4, header.compression);
    halvvchan_clipboard_put_u32(datagram + 8, header.packet_type);
    halvvchan_clipboard_put_u32(datagram + 12, header.payload_length);
    halvvchan_clipboard_put_u32(datagram + 16, header.format_id);
    halvvchan_clipboard_put_u32(datagram + 20, header.last);
}

// Which half may send clipboard content under a redirect direction. Values
// beyond the four known ones restrict nobody, as at the send gate.
inline bool halvvchan_clipboard_direction_lets_send(uint32_t direction, bool server_half) {
    if (direction == HALV_CLIPBOARD_DIRECTION_DISABLED) return false;
    // Direction 2 stops the server half and 3 the client half. A receiver passes its peer's half
    // here to judge incoming content.
    if (server_half) return direction != HALV_CLIPBOARD_DIRECTION_CLIENT_TO_AGENT;
    return direction != HALV_CLIPBOARD_DIRECTION_AGENT_TO_CLIENT;
}
