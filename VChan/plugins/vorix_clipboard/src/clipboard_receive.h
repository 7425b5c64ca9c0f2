// The receiving side: joining datagrams into messages and handling each
// message by the handshake state.
#pragma once

#include <cstdint>

#include "clipboard_protocol.h"

struct halv_clipboard_instance;

// What the receive thread keeps between datagrams and between wake-ups.
struct halv_clipboard_rx_assembly {
    unsigned char *buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t offset = 0;
    bool pending = false;                     // a message has begun
    sHALV_CLPBD_PACKET_HEADER first{};        // its first datagram's header
    bool skipping = false;                    // the rest of a dropped message is still coming
    bool skipped_known = false;               // whether that message's header is known
    sHALV_CLPBD_PACKET_HEADER skipped{};      // the dropped message's first header
    uint32_t reallocations = 0;
    bool from_store = false;                  // the buffer is a kept block (or grew from one): kept at its size
};

void halvvchan_clipboard_rx_release(halv_clipboard_rx_assembly *rx);
// Handles one datagram of delivered bytes as the host handed it over.
void halvvchan_clipboard_rx_datagram(halv_clipboard_instance *instance, halv_clipboard_rx_assembly *rx,
                                     const unsigned char *datagram, uint32_t delivered);

bool process_received_packet(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                             const unsigned char *body, uint32_t size);
bool receive_packet_waiting_for_invite(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                                       const unsigned char *body, uint32_t size);
bool receive_packet_waiting_for_invite_ok(halv_clipboard_instance *instance,
                                          const sHALV_CLPBD_PACKET_HEADER &header, const unsigned char *body,
                                          uint32_t size);
