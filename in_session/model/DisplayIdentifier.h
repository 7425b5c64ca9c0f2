#pragma once

#include <cstdint>

// Where a display stood in the host's layout when it was made: its origin.
struct DisplayIdentifier
{
    int32_t x = 0;
    int32_t y = 0;

    // x in the low 32 bits, y in the high 32 bits.
    uint64_t uniqueId() const { return uint64_t(uint32_t(x)) | (uint64_t(uint32_t(y)) << 32); }
    static DisplayIdentifier fromUniqueId(uint64_t id)
    {
        return DisplayIdentifier{int32_t(uint32_t(id)), int32_t(uint32_t(id >> 32))};
    }
};
