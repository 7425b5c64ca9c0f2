/*
 * Sends this half's side of the clipboard channel as datagrams built on the stack, each a header
 * followed by its payload, and handed to the host's send callback. A caller passes the gate at the
 * end, which sets an event; the update itself clears the peer, then copies, describes, compresses
 * and sends one format after another. The copied format lives in the instance's shared buffer,
 * whose pointer and size the compression step may swap, so copy, send and release must follow in
 * that order under the buffer mutex. The two handshake messages also move the instance's state.
 */
#include "clipboard_send.h"

#include <cstdlib>
#include <cstring>

#include "clipboard_instance.h"
#include "clipboard_protocol.h"
#include "platform_clipboard.h"
#include "zlib_codec.h"

namespace {

constexpr uint32_t kSendFlags = 0xFFFFFFFFu;

// Builds header and payload in one stack block and returns the host's result, where 0 means sent.
// The block is not bounds-checked here, so payload_length must leave room for the header within
// HALV_CLIPBOARD_MAX_DATAGRAM; send_chunks does this by capping each chunk.
int32_t send_datagram(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                      const void *payload) {
    unsigned char datagram[HALV_CLIPBOARD_MAX_DATAGRAM];
    halvvchan_clipboard_write_header(datagram, header);
    // The clear operation passes a null payload with length 0, and memcpy must not be given a null
    // pointer even for zero bytes.
    if (header.payload_length != 0) std::memcpy(datagram + HALV_CLIPBOARD_HEADER_SIZE, payload, header.payload_length);
    // A host without a send callback looks to the callers like any other failed send.
    if (instance->host.vchan_send == nullptr) return HALV_CLPBD_RESULT_FAILURE;
    return instance->host.vchan_send(instance->channel_handle.load(), datagram,
                                     HALV_CLIPBOARD_HEADER_SIZE + header.payload_length, kSendFlags);
}

// Replaces the buffer with its zlib form when that is smaller: the zlib
// block becomes the buffer and the plain body goes at once, so a large body
// is never copied back nor held beside its zlib form while it is sent.
uint32_t compress_shared_buffer(halv_clipboard_instance *instance) {
    // On a false return the shared buffer and data_size are untouched, so the body can still go
    // out plain under HALV_CLIPBOARD_COMPRESSION_NONE.
    unsigned char *compressed = nullptr;
    uint32_t compressed_size = 0;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[TX] Compressing %u bytes...", instance->data_size);
    // Exit waits only briefly for this thread: the compression of a large
    // body stops as soon as exit clears alive.
    if (!compress_buffer(instance->format_buffer, instance->data_size, &compressed, &compressed_size,
                         instance->data_size, [instance] { return halvvchan_clipboard_is_alive(instance); },
                         &instance->kept_blocks))
        return HALV_CLIPBOARD_COMPRESSION_NONE;
    // Equal size does not count as a gain: 100 bytes that become 100 are sent plain, which spares
    // the peer the unpacking, while 99 would be sent as zlib.
    if (compressed_size < instance->data_size) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[TX] Compressed %u bytes to %u",
                                instance->data_size, compressed_size);
        // The plain block has to be given back before its pointer is overwritten, or nothing would
        // refer to it any more. Pointer, capacity and data_size then change together, because
        // send_chunks takes its length from data_size and reads that far into format_buffer.
        instance->kept_blocks.give(instance->format_buffer);
        instance->format_buffer = compressed;
        instance->capacity = compressed_size;
        instance->data_size = compressed_size;
        return HALV_CLIPBOARD_COMPRESSION_ZLIB;
    }
    instance->kept_blocks.give(compressed);
    return HALV_CLIPBOARD_COMPRESSION_NONE;
}

// Cuts the shared buffer into chunks of at most HALV_CLIPBOARD_MAX_PAYLOAD bytes that all carry
// the same format id and compression. With a maximum of P, a body of 2P + 10 bytes goes out as P,
// P and 10. A failure part way returns false at once, with the earlier chunks already sent and no
// closing datagram behind them.
bool send_chunks(halv_clipboard_instance *instance, uint32_t compression) {
    const uint32_t total = instance->data_size;
    uint32_t sent = 0;
    while (sent < total) {
        // Exit clears alive; the rest of the body is not worth sending then.
        if (!halvvchan_clipboard_is_alive(instance)) return false;
        // Comparing the remainder, not sent + HALV_CLIPBOARD_MAX_PAYLOAD, keeps the sum from
        // overflowing; sent never exceeds total, so the subtraction cannot wrap.
        const uint32_t chunk = total - sent < HALV_CLIPBOARD_MAX_PAYLOAD ? total - sent : HALV_CLIPBOARD_MAX_PAYLOAD;
        // Set on the final chunk alone, including a body that fits in a single datagram; a body of
        // exactly 2P bytes has it on the second chunk, with no empty datagram after it.
        const uint32_t last = sent + chunk == total ? 1 : 0;
        const sHALV_CLPBD_PACKET_HEADER header{HALV_CLIPBOARD_OP_ADD_FORMAT_TO_CLIPBOARD, compression,
                                               HALV_CLIPBOARD_PACKET_CLIP_DATA, chunk, instance->format_id, last};
        const int32_t result = send_datagram(instance, header, instance->format_buffer + sent);
        if (result != 0) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                    "[TX] Failed to send datagram: VorixResult=%d", result);
            return false;
        }
        sent += chunk;
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[TX] Sent %u bytes, %u remaining", sent,
                                total - sent);
    }
    return true;
}

}  // namespace

// This header differs from the one in send_invite only in its payload length, 0 here and 4 there,
// so a change to either message must keep that difference.
bool send_clear_clipboard_operation(halv_clipboard_instance *instance) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[TX] Sending the \"clear clipboard\" operation...");
    const sHALV_CLPBD_PACKET_HEADER header{HALV_CLIPBOARD_OP_CLEAR_CLIPBOARD, HALV_CLIPBOARD_COMPRESSION_NONE,
                                           HALV_CLIPBOARD_PACKET_INVITE, 0, 0, 1};
    const int32_t result = send_datagram(instance, header, nullptr);
    if (result != 0) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "[TX] Failed to send datagram: vorix_result=%d", result);
        return false;
    }
    return true;
}

// Describes one format ahead of its body. The payload holds count at byte 0, index at 4, the
// format id at 8 and the name from 12 on, as 16-bit units with the low byte first.
bool send_clipboard_object_attr(halv_clipboard_instance *instance, uint32_t count, uint32_t index,
                                uint32_t format_id, const char16_t *name) {
    unsigned char payload[HALV_CLIPBOARD_OBJECT_ATTR_SIZE] = {};
    halvvchan_clipboard_put_u32(payload, count);
    halvvchan_clipboard_put_u32(payload + 4, index);
    halvvchan_clipboard_put_u32(payload + 8, format_id);
    // The bound stops one unit early and the payload starts zeroed, so even a name that is cut
    // short ends in a zero unit. A null name leaves the whole field zero. The name "AB" fills
    // bytes 12 to 15 with 41 00 42 00.
    for (uint32_t unit = 0; name != nullptr && unit + 1 < HALV_CLIPBOARD_FORMAT_NAME_UNITS && name[unit] != 0; ++unit) {
        payload[12 + unit * 2] = static_cast<unsigned char>(name[unit]);
        payload[13 + unit * 2] = static_cast<unsigned char>(name[unit] >> 8);
    }
    const sHALV_CLPBD_PACKET_HEADER header{HALV_CLIPBOARD_OP_ADD_FORMAT_TO_CLIPBOARD, HALV_CLIPBOARD_COMPRESSION_NONE,
                                           HALV_CLIPBOARD_PACKET_OBJECT_ATTR, HALV_CLIPBOARD_OBJECT_ATTR_SIZE,
                                           format_id, 1};
    const int32_t result = send_datagram(instance, header, payload);
    if (result != 0) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[TX] Failed to send datagram: err=%d", result);
        return false;
    }
    return true;
}

// Compression may replace the buffer and shrink data_size, so the size limit is tested after it: a
// body above the limit still goes out when its zlib form fits. Both the test and the chunks use
// the size as it will be sent.
bool send_single_clipboard_format(halv_clipboard_instance *instance) {
    const uint32_t compression = compress_shared_buffer(instance);
    if (instance->data_size > HALV_CLIPBOARD_MAX_SIZE) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "[TX] Clipboard size is larger than maximum allowed. Not Sending. %u > %u",
                                instance->data_size, HALV_CLIPBOARD_MAX_SIZE);
        return false;
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[TX] Preparing to send %u bytes...",
                            instance->data_size);
    // An empty body counts as sent although no data datagram leaves, so the peer gets no closing
    // chunk for this format.
    if (instance->data_size == 0) return true;
    const bool sent = send_chunks(instance, compression);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[TX] Sent %u bytes...", instance->data_size);
    return sent;
}

bool send_invite(halv_clipboard_instance *instance) {
    unsigned char payload[4];
    halvvchan_clipboard_put_u32(payload, HALV_CLIPBOARD_PROTOCOL_VERSION);
    const sHALV_CLPBD_PACKET_HEADER header{HALV_CLIPBOARD_OP_CLEAR_CLIPBOARD, HALV_CLIPBOARD_COMPRESSION_NONE,
                                           HALV_CLIPBOARD_PACKET_INVITE, 4, 0, 1};
    // The state changes before the datagram leaves, since the peer's answer is handled by state on
    // the receive thread and could arrive before this call returns. It stays changed when the send
    // fails.
    instance->state = HALV_CLIPBOARD_STATE_WAITING_FOR_INVITE_OK;
    const int32_t result = send_datagram(instance, header, payload);
    if (result != 0) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, HALV_CLPBD_RESULT_FAILURE,
                                "[TX] Failed to send INVITE: vorix_result=%d", result);
        return false;
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[TX] Sent INVITE");
    return true;
}

bool send_invite_ok(halv_clipboard_instance *instance) {
    // Read once, so that the direction told to the peer and the one in the log are the same even
    // if another thread changes it meanwhile.
    const uint32_t direction = instance->direction.load();
    unsigned char payload[8];
    halvvchan_clipboard_put_u32(payload, HALV_CLIPBOARD_PROTOCOL_VERSION);
    halvvchan_clipboard_put_u32(payload + 4, direction);
    const sHALV_CLPBD_PACKET_HEADER header{HALV_CLIPBOARD_OP_CLEAR_CLIPBOARD, HALV_CLIPBOARD_COMPRESSION_NONE,
                                           HALV_CLIPBOARD_PACKET_INVITE_OK, 8, 0, 1};
    // Opened before the answer is sent, so that whatever the peer sends on receiving it already
    // finds this half open. A failed send returns false but does not take the state back.
    instance->state = HALV_CLIPBOARD_STATE_OPEN;
    const int32_t result = send_datagram(instance, header, payload);
    if (result != 0) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, 0, "[TX] Failed to send INVITE_OK: vorix_result=%d",
                                result);
        return false;
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[TX] Sent INVITE_OK direction %u", direction);
    return true;
}

void send_clipboard_update(halv_clipboard_instance *instance) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Beginning to send clipboard data");
    uint32_t count = 0;
    SupportedFormatsOnClipboard(instance, nullptr, 0, &count);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Number of formats available = %u", count);
    // Tested before the clear operation, so a local clipboard with nothing to offer leaves the
    // peer's content alone.
    if (count == 0) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[TX] No supported formats on the clipboard");
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Finished sending clipboard data");
        return;
    }
    // The clear must come before the first format, or it would wipe what this update has just
    // delivered. Without it the update is abandoned, as new formats would join the old content.
    if (!send_clear_clipboard_operation(instance)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "[TX] Failed to send clear clipboard operation");
        return;
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Cleared clipboard content");
    uint32_t formats[HALV_CLIPBOARD_MAX_FORMATS];
    // This call fills the list and overwrites count, so the loop follows the newer number if the
    // clipboard changed since the first call. The reported count can exceed the list's size and
    // must be capped before it is used as a bound on formats.
    SupportedFormatsOnClipboard(instance, formats, HALV_CLIPBOARD_MAX_FORMATS, &count);
    if (count > HALV_CLIPBOARD_MAX_FORMATS) {
        // The update carries as many formats as one list holds; the peer
        // still gets a whole update of the first ones.
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[TX] Skipped %u clipboard formats beyond the first %u",
                                count - HALV_CLIPBOARD_MAX_FORMATS, HALV_CLIPBOARD_MAX_FORMATS);
        count = HALV_CLIPBOARD_MAX_FORMATS;
    }
    for (uint32_t index = 0; index < count && halvvchan_clipboard_is_alive(instance); ++index) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Processing clipboard idx %u", index);
        // One format that cannot be copied does not end the update. The peer then sees a gap in
        // the indexes, because count and index refer to the list and not to the formats actually
        // sent.
        if (!CopyClipboardFormat(instance, formats[index])) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[TX] CopyClipboardFormat failed idx:[%u]", index);
            continue;
        }
        // Exit may have begun during the copy, and then neither attributes nor body should be
        // started.
        if (!halvvchan_clipboard_is_alive(instance)) break;
        const uint32_t format_id = instance->format_id;
        // The result is ignored on purpose of the flow: the body is still sent when its
        // description could not be.
        if (ClipboardSendsObjectAttributes())
            send_clipboard_object_attr(instance, count, index, format_id, instance->format_name);
        const bool sent = send_single_clipboard_format(instance);
        // Runs after success and failure alike, before the next copy, so one format's large block
        // is not carried into the next round. The id for the log lines was saved earlier for this
        // reason.
        halvvchan_clipboard_release_large_buffer(instance);
        if (sent)
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Successfully sent clipboard format [%u]",
                                    format_id);
        else
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                    "Failed to send clipboard format [%u]", format_id);
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Finished sending clipboard data");
}

// Sends nothing itself: it checks the channel and the direction, then wakes the transmit thread,
// so callers do not wait for the transfer. With the direction set to client to agent, the server
// half is refused and the client half passes; a direction that is neither disabled nor opposed to
// this half passes on both.
void halvvchan_clipboard_send(halv_clipboard_instance *instance) {
    const uint32_t channel_state = instance->channel_state.load();
    const uint32_t direction = instance->direction.load();
    const bool server = instance->server_flag != 0;
    if (channel_state != VORIX_VCHAN_CHANNEL_STATE_OPEN) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "Error when trying to send datagram while clipboard was not open: channel state = %d",
                                static_cast<int>(channel_state));
    } else if (direction == HALV_CLIPBOARD_DIRECTION_DISABLED) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Could not send datagram; clipboard is disabled");
    } else if (server && direction == HALV_CLIPBOARD_DIRECTION_CLIENT_TO_AGENT) {
        halvvchan_clipboard_log(
            instance, HALV_CLPBD_LOG_INFO, 0,
            "Could not send datagram; clipboard is on the server side and direction is client to agent only");
    } else if (!server && direction == HALV_CLIPBOARD_DIRECTION_AGENT_TO_CLIENT) {
        halvvchan_clipboard_log(
            instance, HALV_CLPBD_LOG_INFO, 0,
            "Could not send datagram; clipboard is on the client side and direction is agent to client only");
    } else {
        vorix_os_event_set(&instance->tx_event);
    }
}
