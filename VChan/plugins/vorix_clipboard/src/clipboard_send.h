// The sending side of the channel: the handshake messages, the send gate and
// one clipboard update.
#pragma once

#include <cstdint>

struct halv_clipboard_instance;

bool send_clear_clipboard_operation(halv_clipboard_instance *instance);
bool send_clipboard_object_attr(halv_clipboard_instance *instance, uint32_t count, uint32_t index,
                                uint32_t format_id, const char16_t *name);
// Sends the format held in the shared buffer; the caller holds the buffer mutex.
bool send_single_clipboard_format(halv_clipboard_instance *instance);
bool send_invite(halv_clipboard_instance *instance);
bool send_invite_ok(halv_clipboard_instance *instance);
// The transmit thread's work in the open state, under the buffer mutex.
void send_clipboard_update(halv_clipboard_instance *instance);
// The send gate: asks the transmit thread to send the local clipboard when
// the channel is open and the direction lets this half send.
void halvvchan_clipboard_send(halv_clipboard_instance *instance);
