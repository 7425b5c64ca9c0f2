#pragma once

// USB keyboard usages (page 7) to the PC set-1 scan codes every part of the
// client carries; extended keys are 0x100 plus their code.
namespace KeyboardMapperUSB
{
// The set-1 code of a usage, or -1 for a key the host has no code for.
int mapToPCKeycode(unsigned usage);
}  // namespace KeyboardMapperUSB
