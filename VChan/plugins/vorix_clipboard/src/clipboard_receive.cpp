#include "clipboard_receive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "clipboard_instance.h"
#include "clipboard_send.h"
#include "monitor_link.h"
#include "platform_clipboard.h"
#include "zlib_codec.h"

namespace {

bool same_message(const sHALV_CLPBD_PACKET_HEADER &a, const sHALV_CLPBD_PACKET_HEADER &b) {
    return a.operation == b.operation && a.compression == b.compression && a.packet_type == b.packet_type &&
           a.format_id == b.format_id;
}

void forget_partial(halv_clipboard_rx_assembly *rx) {
    rx->offset = 0;
    rx->pending = false;
}

// Drops the message in progress because of a bad datagram. When the bad
// datagram may not have been the message's last, the rest of that message is
// dropped too as it arrives, so that no cut body is ever handed on. A
// datagram too short for a header tells nothing of its message: without a
// partial message held, what follows up to the next message start may be
// the rest of it.
void drop_message(halv_clipboard_rx_assembly *rx, const sHALV_CLPBD_PACKET_HEADER *bad) {
    const bool had_partial = rx->pending;
    const sHALV_CLPBD_PACKET_HEADER reference = had_partial ? rx->first : (bad != nullptr ? *bad : rx->first);
    forget_partial(rx);
    const bool message_ended = bad != nullptr && bad->last != 0;
    if (message_ended) return;
    rx->skipping = true;
    rx->skipped_known = had_partial || bad != nullptr;
    rx->skipped = reference;
}

bool is_clip_data(const sHALV_CLPBD_PACKET_HEADER &header) {
    return header.operation == HALV_CLIPBOARD_OP_ADD_FORMAT_TO_CLIPBOARD &&
           header.packet_type == HALV_CLIPBOARD_PACKET_CLIP_DATA;
}

// Only clip data spans datagrams: any other kind starts a message, and so
// does whatever follows the end of one.
bool continues_unknown_message(const sHALV_CLPBD_PACKET_HEADER &header) { return is_clip_data(header); }

bool drop_if_rest_of_dropped_message(halv_clipboard_instance *instance, halv_clipboard_rx_assembly *rx,
                                     const sHALV_CLPBD_PACKET_HEADER &header) {
    if (!rx->skipping) return false;
    const bool rest = rx->skipped_known ? same_message(header, rx->skipped) : continues_unknown_message(header);
    if (rest) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "[RX] Dropped %u bytes more of a dropped message, format %u", header.payload_length,
                                header.format_id);
        if (header.last != 0) rx->skipping = false;
        return true;
    }
    // Every update begins with a Clear: the dropped message's rest is not coming.
    if (!rx->skipped_known || header.operation == HALV_CLIPBOARD_OP_CLEAR_CLIPBOARD) rx->skipping = false;
    return false;
}

// A message may not change its kind half-way: what has been joined so far
// belongs to a message whose rest was lost.
void discard_partial_of_other_message(halv_clipboard_instance *instance, halv_clipboard_rx_assembly *rx,
                                      const sHALV_CLPBD_PACKET_HEADER &header) {
    if (!rx->pending || same_message(header, rx->first)) return;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                            "[RX] Discarded a partial message of %u bytes: operation %u type %u format %u was "
                            "followed by operation %u type %u format %u",
                            rx->offset, rx->first.operation, rx->first.packet_type, rx->first.format_id,
                            header.operation, header.packet_type, header.format_id);
    const sHALV_CLPBD_PACKET_HEADER dropped = rx->first;
    forget_partial(rx);
    if (header.operation != HALV_CLIPBOARD_OP_CLEAR_CLIPBOARD) {
        rx->skipping = true;
        rx->skipped_known = true;
        rx->skipped = dropped;
    }
}

// A plain message is the body itself: it may take the body block.
bool grow_assembly(halv_clipboard_instance *instance, halv_clipboard_rx_assembly *rx, uint32_t needed,
                   uint32_t chunk, bool plain) {
    uint64_t wanted = rx->capacity != 0 ? uint64_t(rx->capacity) * 2 : uint64_t(chunk) * 2;
    if (wanted < needed) wanted = needed;
    if (wanted > HALV_CLIPBOARD_MAX_SIZE) wanted = HALV_CLIPBOARD_MAX_SIZE;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[RX] Resizing buffer: old=%u,new=%u", rx->capacity,
                            static_cast<uint32_t>(wanted));
    unsigned char *grown = nullptr;
    if (wanted >= kHalvClipboardKeptBlock) {
        // A large assembly moves into the largest kept block when that holds
        // what has come so far: the message may be as long as the last one.
        // The body block stays for the body a zlib message inflates to.
        uint64_t capacity = 0;
        grown = instance->kept_blocks.take_largest(needed, &capacity, plain);
        if (grown != nullptr) {
            if (rx->offset != 0) std::memcpy(grown, rx->buffer, rx->offset);
            std::free(rx->buffer);
            wanted = std::min<uint64_t>(capacity, HALV_CLIPBOARD_MAX_SIZE);
            rx->from_store = true;
        }
    }
    if (grown == nullptr) {
        // Past the allocator's mapping threshold a block grows by moving its
        // pages, never held twice. A kept block the message outgrew stays
        // one at its grown size: cut to this message, the next, a little
        // longer, would outgrow it again.
        grown = static_cast<unsigned char *>(std::realloc(rx->buffer, wanted));
        if (grown != nullptr && wanted >= kHalvClipboardKeptBlock) instance->kept_blocks.count_fresh();
    }
    if (grown == nullptr) return false;
    rx->buffer = grown;
    rx->capacity = static_cast<uint32_t>(wanted);
    ++rx->reallocations;
    return true;
}

// A large block leaves the assembly with its message: a plain body becomes
// the format buffer as it is, and no large block stays behind once the
// message is handled. Small blocks stay, for steady small traffic. A block
// the assembly grew itself is cut to the message's size (its tail was never
// written, so that gives back address space without a copy); a kept block
// keeps its size, or the pages of its tail, already in memory, would go
// back and the next transfer's inflate would take them fresh.
unsigned char *take_large_message(halv_clipboard_instance *instance, halv_clipboard_rx_assembly *rx, uint32_t size) {
    unsigned char *message = rx->buffer;
    if (rx->capacity <= kHalvClipboardKeptBlock) return message;
    if (!rx->from_store)
        if (auto *exact = static_cast<unsigned char *>(std::realloc(message, std::max<uint32_t>(size, 1))))
            message = exact;
    rx->buffer = nullptr;
    rx->capacity = 0;
    rx->from_store = false;
    instance->received_message_block = message;
    return message;
}

}  // namespace

void halvvchan_clipboard_rx_release(halv_clipboard_rx_assembly *rx) {
    std::free(rx->buffer);
    *rx = halv_clipboard_rx_assembly{};
}

void halvvchan_clipboard_rx_datagram(halv_clipboard_instance *instance, halv_clipboard_rx_assembly *rx,
                                     const unsigned char *datagram, uint32_t delivered) {
    if (delivered < HALV_CLIPBOARD_HEADER_SIZE) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "[RX] Dropped a datagram of %u bytes, shorter than a header, and %u bytes of its "
                                "message",
                                delivered, rx->offset);
        drop_message(rx, nullptr);
        return;
    }
    const sHALV_CLPBD_PACKET_HEADER header = halvvchan_clipboard_read_header(datagram);
    const uint32_t length = header.payload_length;
    if (length > HALV_CLIPBOARD_MAX_PAYLOAD || length > delivered - HALV_CLIPBOARD_HEADER_SIZE) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "[RX] Dropped a datagram with payload length %u in %u bytes, and %u bytes of its "
                                "message",
                                length, delivered, rx->offset);
        drop_message(rx, &header);
        return;
    }
    if (drop_if_rest_of_dropped_message(instance, rx, header)) return;
    discard_partial_of_other_message(instance, rx, header);

    const uint64_t needed = uint64_t(rx->offset) + length;
    if (needed > HALV_CLIPBOARD_MAX_SIZE) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "[RX] Dropped a message larger than %u bytes, format %u", HALV_CLIPBOARD_MAX_SIZE,
                                header.format_id);
        drop_message(rx, &header);
        return;
    }
    if (needed > rx->capacity &&
        !grow_assembly(instance, rx, static_cast<uint32_t>(needed), length,
                       header.compression != HALV_CLIPBOARD_COMPRESSION_ZLIB)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "[RX] Unable to grow the receive buffer to %u bytes; dropped the message",
                                static_cast<uint32_t>(needed));
        drop_message(rx, &header);
        return;
    }
    if (length != 0) std::memcpy(rx->buffer + rx->offset, datagram + HALV_CLIPBOARD_HEADER_SIZE, length);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[RX] Received %u bytes", length);
    if (!rx->pending) {
        rx->pending = true;
        rx->first = header;
    }
    if (header.last == 0) {
        rx->offset = static_cast<uint32_t>(needed);
        return;
    }
    forget_partial(rx);
    unsigned char *const message = take_large_message(instance, rx, static_cast<uint32_t>(needed));
    if (!process_received_packet(instance, header, message, static_cast<uint32_t>(needed)))
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "[RX] Failed to process received packet");
    // Unless the format buffer took it over.
    instance->kept_blocks.give(instance->received_message_block);
    instance->received_message_block = nullptr;
    // A body block the clipboard did not take over goes: a clipboard that
    // makes forms of its own needs the memory for them. A Clear's is the
    // block the clipboard let go of, for the format that follows.
    if (header.operation != HALV_CLIPBOARD_OP_CLEAR_CLIPBOARD) instance->kept_blocks.release_body();
}

bool receive_packet_waiting_for_invite(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                                       const unsigned char *body, uint32_t size) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "receive_packet_waiting_for_invite");
    if (header.packet_type != HALV_CLIPBOARD_PACKET_INVITE || size < 4) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0,
                                "[RX] Invalid packet received when expecting INVITE. Type: %u Size: %u",
                                header.packet_type, size);
        return true;
    }
    const uint32_t version = halvvchan_clipboard_get_u32(body);
    instance->peer_version = version;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Clipboard client protocol version [%d]",
                            static_cast<int>(version));
    if (version == 0) {
        instance->state = HALV_CLIPBOARD_STATE_UNSUPPORTED;
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, 0,
                                "[RX] Unsupported protocol version specified in INVITE: %u", version);
        return true;
    }
    instance->state = HALV_CLIPBOARD_STATE_SEND_INVITE_OK;
    vorix_os_event_set(&instance->tx_event);
    return true;
}

bool receive_packet_waiting_for_invite_ok(halv_clipboard_instance *instance,
                                          const sHALV_CLPBD_PACKET_HEADER &header, const unsigned char *body,
                                          uint32_t size) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "receive_packet_waiting_for_invite_ok");
    if (header.packet_type != HALV_CLIPBOARD_PACKET_INVITE_OK || size < 4) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, 0,
                                "[RX] Invalid packet received when expecting INVITE_OK. Type: %u Size: %u",
                                header.packet_type, size);
        return true;
    }
    const uint32_t version = halvvchan_clipboard_get_u32(body);
    if (size >= 8) {
        instance->peer_version = version;
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Clipboard server protocol version [%d]",
                                static_cast<int>(version));
    }
    if (version == 0) {
        instance->state = HALV_CLIPBOARD_STATE_UNSUPPORTED;
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, 0,
                                "[RX] Unsupported protocol version specified in INVITE_OK: %u", version);
        return true;
    }
    if (size >= 8) {
        instance->direction = halvvchan_clipboard_get_u32(body + 4);
        instance->state = HALV_CLIPBOARD_STATE_OPEN;
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[RX] Clipboard redirect direction: [%u]",
                                instance->direction.load());
        halvvchan_clipboard_send(instance);
        return true;
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_INVALID_FIELD,
                            "[RX] No redirect direction in INVITE_OK packet!");
    instance->direction = HALV_CLIPBOARD_DIRECTION_BOTH;
    instance->state = HALV_CLIPBOARD_STATE_OPEN;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[RX] Clipboard redirect direction: [%u]",
                            instance->direction.load());
    vorix_os_event_set(&instance->tx_event);
    return true;
}

namespace {

const char *message_name(const sHALV_CLPBD_PACKET_HEADER &header) {
    if (header.operation == HALV_CLIPBOARD_OP_CLEAR_CLIPBOARD) return "Clear";
    if (header.packet_type == HALV_CLIPBOARD_PACKET_CLIP_DATA) return "clip data";
    if (header.packet_type == HALV_CLIPBOARD_PACKET_OBJECT_ATTR) return "object attribute";
    return nullptr;
}

// The sender's gate keeps a half from sending against the direction; a
// receiver must not rely on its peer having one.
bool peer_may_send(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header) {
    const char *name = message_name(header);
    const bool peer_is_server = instance->server_flag == 0;
    const uint32_t direction = instance->direction.load();
    if (name == nullptr || halvvchan_clipboard_direction_lets_send(direction, peer_is_server)) return true;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                            "[RX] Dropped %s from the %s: direction %u does not let it send", name,
                            peer_is_server ? "server" : "client", direction);
    return false;
}

bool process_open_message(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                          const unsigned char *body, uint32_t size) {
    if (!peer_may_send(instance, header)) return true;
    instance->received_message = body;
    instance->received_message_size = size;
    instance->received_message_zlib = header.compression == HALV_CLIPBOARD_COMPRESSION_ZLIB;
    unsigned char *inflated = nullptr;
    if (header.compression == HALV_CLIPBOARD_COMPRESSION_ZLIB) {
        uint32_t inflated_size = 0;
        if (!decompress_buffer(body, size, &inflated, &inflated_size, g_halv_clipboard_decompressed_limit.load(),
                               &instance->kept_blocks)) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, 0,
                                    "[RX] Error decompressing clipoard format, compression=%d",
                                    static_cast<int>(header.compression));
            instance->received_message = nullptr;
            return false;
        }
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[RX] Decompressed %u bytes to %u", size,
                                inflated_size);
        body = inflated;
        size = inflated_size;
        instance->received_block = inflated;
    } else if (header.compression != HALV_CLIPBOARD_COMPRESSION_NONE) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, 0, "[RX] Unknown compression format: %d",
                                static_cast<int>(header.compression));
        instance->received_message = nullptr;
        return false;
    }
    bool handled = true;
    const bool monitor = halvvchan_clipboard_monitor_serves(instance);
    if (header.operation == HALV_CLIPBOARD_OP_CLEAR_CLIPBOARD) {
        handled = monitor ? halvvchan_clipboard_monitor_forward_clear(instance) : ReceiveClearClipboard(instance);
    } else if (header.operation == HALV_CLIPBOARD_OP_ADD_FORMAT_TO_CLIPBOARD) {
        handled = monitor ? halvvchan_clipboard_monitor_forward_format(instance, header, body, size)
                          : ReceiveClipboardFormat(instance, header, body, size);
    } else {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[RX] Unknown clipboard operation: %d",
                                static_cast<int>(header.operation));
        handled = false;
    }
    // Unless the format buffer took it over.
    instance->kept_blocks.give(instance->received_block);
    instance->received_block = nullptr;
    instance->received_message = nullptr;
    instance->received_message_size = 0;
    return handled;
}

}  // namespace

bool process_received_packet(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                             const unsigned char *body, uint32_t size) {
    const uint32_t state = instance->state.load();
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[RX] got packet %u bytes state [%d]", size,
                            static_cast<int>(state));
    switch (state) {
    case HALV_CLIPBOARD_STATE_WAITING_FOR_INVITE_OK:
        return receive_packet_waiting_for_invite_ok(instance, header, body, size);
    case HALV_CLIPBOARD_STATE_WAITING_FOR_INVITE:
        return receive_packet_waiting_for_invite(instance, header, body, size);
    case HALV_CLIPBOARD_STATE_OPEN:
        return process_open_message(instance, header, body, size);
    default:
        return true;
    }
}

bool halvvchan_clipboard_clear_local(halv_clipboard_instance *instance) {
    const int32_t counter = ++instance->self_change_counter;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[RX] CLEAR_CLIPBOARD [%d]", static_cast<int>(counter));
    ClearClipboard(instance);
    return true;
}

bool halvvchan_clipboard_add_local(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                                   const unsigned char *body, uint32_t size) {
    if (header.packet_type != HALV_CLIPBOARD_PACKET_CLIP_DATA) return true;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[RX] ADD_FORMAT_TO_CLIPBOARD [%d]",
                            static_cast<int>(header.format_id));
    if (!copy_one_format_to_clipboard(instance, header.format_id, body, size))
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE, "Failed to add format [%d]",
                                static_cast<int>(header.format_id));
    return true;
}
