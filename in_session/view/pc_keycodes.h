#pragma once

// The two set-1 codes the session's hot keys look for.
namespace pc_keycodes
{
inline bool isF12Key(unsigned code)
{
    return code == 0x58;
}
inline bool isEnterKey(unsigned code)
{
    return code == 0x1C || code == 0x11C;
}
}  // namespace pc_keycodes
