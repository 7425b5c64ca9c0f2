#pragma once

#include <functional>

// Whether caps lock is on now. On the xcb platform the X server's keyboard
// indicators are read; elsewhere (offscreen, Wayland) it reads as off.
bool detect_capslock_linux();

// What the sign-in pages ask: the platform's answer, or the probe set here.
// Tests set a probe to play caps lock; an empty one restores the platform's.
bool caps_lock_is_on();
void set_caps_lock_probe(std::function<bool()> probe);
