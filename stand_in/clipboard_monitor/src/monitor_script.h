// The stand-in monitor's script: one step per line, read from the file that
// HALV_CLIPBOARD_MONITOR_SCRIPT names. Blank lines and lines starting with
// '#' are skipped.
//   GO                         wait until the file <script>.go exists
//   CLEAR                      a clear record
//   DATA count index format name payload
//                              a data record and its bytes; name is - for
//                              none, fill:<c> for 128 units of c without a
//                              terminator, else the name with %20 for
//                              each space; payload is
//                              text:<t> (UTF-16LE with a NUL unit),
//                              ansi:<t> (8-bit with a NUL), hex:<bytes>,
//                              fill:<n> (n bytes), empty, or announce:<n>
//                              (the count says n, no bytes follow)
//   LOG level code text        a log record; text fill:<c> gives 256 bytes
//                              of c without a terminator
//   RAW hex                    bytes as they stand, e.g. half a record
//   END                        close the pipe and leave at once
#pragma once

#include <string>
#include <vector>

#include "pipe_record.h"

namespace clipboard_monitor {

struct Step {
    enum class Kind { go, record, raw, end } kind = Kind::record;
    Bytes bytes;  // what goes on the pipe
};

// Steps of the script, or an error text in *error.
std::vector<Step> read_script(const std::string &path, std::string *error);

}  // namespace clipboard_monitor
