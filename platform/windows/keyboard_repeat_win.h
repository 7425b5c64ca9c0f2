// The host's key repeat in the units of the system's keyboard settings.
#pragma once

// Delay before the first repeat, in milliseconds, to the system's delay index
// (0 to 3 for 250 to 1000 ms, shorter delays rounded toward 0); -1 for a
// negative delay or 0 ms, which the system has no index for.
int repeat_delay_to_keyboard_delay(int delay_ms);

// Period between repeats, in milliseconds, to the system's speed (0 for
// about 2.5 repeats a second to 31 for about 30).
int repeat_rate_to_keyboard_speed(int period_ms);
