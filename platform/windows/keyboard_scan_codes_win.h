// Windows virtual keys to set-1 scan codes (an extended key is 0x100 plus its
// code), for the keys whose scan code the system reports ambiguously or not
// at all.
#pragma once

// The scan code of `virtual_key` with the low-level event's `flags` (bit 0:
// the extended flag), or -1 when the event's own scan code is to be used.
int map_vk_to_scancode(unsigned virtual_key, unsigned flags);
