// The transmit thread's X connection: it asks the owner of CLIPBOARD for its
// targets and for one target's content, incremental transfers included.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "x11_atoms.h"

enum class halv_x11_read { ok, refused, timed_out, too_slow, too_large, lost };

struct halv_x11_reader {
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = 0;
    halv_x11_atoms atoms;
    int stop_fd = -1;
    unsigned property_index = 0;
    // The targets the owner listed last, for the copies that follow.
    std::vector<xcb_atom_t> targets;
};

// `stop_fd` becomes readable at exit and ends every wait.
bool halv_x11_reader_open(halv_x11_reader *reader, int stop_fd);
void halv_x11_reader_close(halv_x11_reader *reader);

// Asks the owner for `target` and reads its answer, at most `limit` bytes.
halv_x11_read halv_x11_reader_fetch(halv_x11_reader *reader, xcb_atom_t target, uint64_t limit,
                                    std::vector<unsigned char> *data, xcb_atom_t *type);
// Fetches the owner's target list into reader->targets.
halv_x11_read halv_x11_reader_fetch_targets(halv_x11_reader *reader);
const char *halv_x11_read_text(halv_x11_read result);
