#pragma once

namespace Security {

// Certificate security mode handed from the options to the transport. Settings
// and the command line store the numbers, so the values are fixed.
enum Modes : int {
    MODE_NO_VERIFY = -2,
    MODE_UNSET = -1,
    MODE_PERMISSIVE = 0,
    MODE_WARN = 1,
    MODE_STRICT = 2,
};

}  // namespace Security
