#pragma once

// X servers on Linux number keys as the kernel's input codes plus 8. This
// turns such an X keycode into the USB usage the kernel made that input code
// from, so that X keys follow the same path to set-1 codes as USB keys.
namespace XKeycodeToUsb
{
// The usage, or 0 for a keycode no USB keyboard usage produces.
unsigned usageForXKeycode(unsigned keycode);
}  // namespace XKeycodeToUsb
