// The local lock keys of the older session windows, and the caps-lock test of
// the sign-in pages.
#pragma once

#include "stand_in/vorix_session/include/vorix_client.h"

// Brings one local lock key (0 Num, 1 Caps, 2 Scroll; any other value does
// nothing) into the given state with an unmarked press: the older windows
// see it as any other lock key.
void set_local_lock_key(bool on, int lock);

// The host's keyboard state on the older path: its lock keys where the report
// carries them (Caps, then Num, then Scroll), then its key repeat through the
// older interceptor.
void apply_host_keyboard_state(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA& state);

// Whether the local Caps Lock is on.
bool detect_capslock_win();
